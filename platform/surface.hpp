// Pixel buffers: the persistent backing image of a window and the pictures drawn onto it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/region.hpp"

namespace velmora::platform {

// Pixels are 0xAARRGGBB in native byte order: what QImage::Format_ARGB32 and a 32-bit
// Windows DIB both hold, so backends present the buffer without converting it.
using Pixel = std::uint32_t;

constexpr Pixel kOpaque = 0xFF000000u;

// A read-only picture: top row first, `stride` pixels from one row to the next.
struct ImageView {
    const Pixel* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;

    Pixel at(std::int32_t x, std::int32_t y) const { return pixels[y * stride + x]; }
};

// An owned picture.
struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Pixel> pixels;

    Image() = default;
    Image(std::int32_t w, std::int32_t h, Pixel fill = kOpaque)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    ImageView view() const { return {pixels.data(), width, height, width}; }
    Pixel& at(std::int32_t x, std::int32_t y) { return pixels[y * width + x]; }
    Pixel at(std::int32_t x, std::int32_t y) const { return pixels[y * width + x]; }
};

// The window's backing image. Drawing code marks what it changed in `dirty` so that a backend
// repaints only that part; a selected clip restricts drawing while it is set.
class Surface {
  public:
    std::int32_t width() const { return image_.width; }
    std::int32_t height() const { return image_.height; }
    Pixel* data() { return image_.pixels.data(); }
    const Pixel* data() const { return image_.pixels.data(); }
    ImageView view() const { return image_.view(); }

    // New pixels are opaque black; the ones that still fit keep their place.
    void resize(std::int32_t width, std::int32_t height);

    const std::optional<RectRegion>& clip() const { return clip_; }
    void setClip(std::optional<RectRegion> clip) { clip_ = std::move(clip); }

    // The bounding box of what changed since the backend last took it.
    void markDirty(const PixelRect& rect) {
        if (dirty_.empty()) {
            dirty_ = clipped(rect);
        } else if (!(rect.left >= dirty_.left && rect.top >= dirty_.top &&
                     rect.right <= dirty_.right && rect.bottom <= dirty_.bottom)) {
            grow(rect);
        }
    }
    void markAllDirty() { markDirty({0, 0, width(), height()}); }
    PixelRect takeDirty();
    const PixelRect& dirty() const { return dirty_; }

  private:
    PixelRect clipped(const PixelRect& rect) const;
    void grow(const PixelRect& rect);

    Image image_;
    std::optional<RectRegion> clip_;
    PixelRect dirty_{};
};

}  // namespace velmora::platform
