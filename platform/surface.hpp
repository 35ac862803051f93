// Pixel buffers: the persistent backing image of a window and the pictures drawn onto it.
#pragma once

#include <cstddef>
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

// Memory for a Surface's pixels that a backend provides, such as a segment it shares with the
// display server, so that a frame is shown without copying it first.
class PixelMemory {
  public:
    virtual ~PixelMemory() = default;
    // Room for `count` pixels that stays valid until released, or null when there is none.
    virtual Pixel* acquire(std::size_t count) = 0;
    virtual void release(Pixel* pixels) = 0;
};

// The window's backing image. Drawing code marks what it changed in `dirty` so that a backend
// repaints only that part; a selected clip restricts drawing while it is set. Every pixel it
// holds is opaque: the Canvas draws nothing else, and backends show the pixels as they are.
class Surface {
  public:
    Surface() = default;
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    Pixel* data() { return pixels_; }
    const Pixel* data() const { return pixels_; }
    ImageView view() const { return {pixels_, width_, height_, width_}; }

    // New pixels are opaque black; the ones that still fit keep their place.
    void resize(std::int32_t width, std::int32_t height);

    // Keeps the pixels in `memory` from now on (none: in memory of its own), moved there as
    // they are, and takes new blocks from it on every resize; where it has no room they go to
    // memory of its own. `memory` must outlive its use here.
    void setMemory(PixelMemory* memory);
    // Whether the pixels lie in a block of the memory set.
    bool inMemory() const { return owner_ != nullptr; }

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
    // Puts the pixels into a block of width x height, from `memory_` where it has room; the
    // pixels that fit keep their place, new ones are opaque black.
    void reallocate(std::int32_t width, std::int32_t height);

    Pixel* pixels_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<Pixel> own_;  // the pixels, unless they lie in a block of owner_
    PixelMemory* memory_ = nullptr;
    PixelMemory* owner_ = nullptr;
    std::optional<RectRegion> clip_;
    PixelRect dirty_{};
};

}  // namespace velmora::platform
