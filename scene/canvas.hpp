// The Canvas: a window's persistent backing image addressed in twips, with the raster
// operations the scene and the window shaping draw with.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/platform.hpp"

namespace velmora::scene {

// red + 256 * green + 65536 * blue; -1 is no colour.
using Colour = std::int32_t;
constexpr Colour kNoColour = -1;

constexpr platform::Pixel toPixel(Colour c) {
    const auto v = static_cast<std::uint32_t>(c);
    return platform::kOpaque | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}
constexpr Colour toColour(platform::Pixel p) {
    return static_cast<Colour>(((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16));
}

struct SourceRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class Canvas {
  public:
    Canvas(platform::Surface& surface, const platform::ScreenScale& scale)
        : surface_(surface), scale_(scale) {}

    // The window's size in twips.
    float Width() const { return static_cast<float>(surface_.width()) * scale_.twipsPerPixelX; }
    float Height() const { return static_cast<float>(surface_.height()) * scale_.twipsPerPixelY; }
    const platform::ScreenScale& scale() const { return scale_; }
    platform::Surface& surface() { return surface_; }
    const platform::Surface& surface() const { return surface_; }

    Colour BackColor() const { return backColor_; }
    // Setting the background colour also fills the Canvas with it.
    void SetBackColor(Colour colour);
    void Cls();

    // Filled box with both corners included.
    void Line(float x1, float y1, float x2, float y2, Colour colour);
    // Filled box from a corner and an extent.
    void LineExtent(float x, float y, float w, float h, Colour colour) {
        if (w == h && w >= 0 && !surface_.clip() && colour >= 0 && colour <= 0xFFFFFF) {
            squareBox(x, y, w, toPixel(colour));
            return;
        }
        Line(x, y, x + w, y + h, colour);
    }
    void PSet(float x, float y, Colour colour) { PSetAt(column(x), row(y), colour); }
    Colour Point(float x, float y) const { return PointAt(column(x), row(y)); }
    // The same at a column and row already found, for callers that reuse them.
    void PSetAt(std::int32_t c, std::int32_t r, Colour colour) {
        if (colour < 0 || colour > 0xFFFFFF || !inside(c, r)) {
            return;  // outside, or not a colour
        }
        if (const auto& clip = surface_.clip(); clip && !clip->contains(c, r)) {
            return;
        }
        surface_.data()[static_cast<std::ptrdiff_t>(r) * surface_.width() + c] = toPixel(colour);
        surface_.markDirty({c, r, c + 1, r + 1});
    }
    Colour PointAt(std::int32_t c, std::int32_t r) const {
        if (!inside(c, r)) {
            return kNoColour;
        }
        return toColour(surface_.data()[static_cast<std::ptrdiff_t>(r) * surface_.width() + c]);
    }

    // Plain copy of a picture; a destination size, where given, equals the source size.
    void PaintPicture(const platform::ImageView& picture, float x, float y,
                      std::optional<float> width = std::nullopt,
                      std::optional<float> height = std::nullopt,
                      std::optional<SourceRect> source = std::nullopt);

    // The pixel column or row that a twips coordinate selects.
    std::int32_t column(float x) const { return pixelIndex(x, scale_.twipsPerPixelX); }
    std::int32_t row(float y) const { return pixelIndex(y, scale_.twipsPerPixelY); }

  private:
    // One rule for every operation: the pixel below the position (rounding down), by hand,
    // since a call into the maths library costs more than the rest of a flake's drawing.
    // Positions far outside are held at -1 or 2^20, beyond every Canvas; NaN is held at -1.
    static std::int32_t pixelIndex(float twips, float twipsPerPixel) {
        float p = twips / twipsPerPixel;
        if (!(p >= -1.0f)) {
            p = -1.0f;
        } else if (p > 1048576.0f) {
            p = 1048576.0f;
        }
        const auto i = static_cast<std::int32_t>(p);  // toward zero
        return i - (static_cast<float>(i) > p);
    }
    bool inside(std::int32_t c, std::int32_t r) const {
        return c >= 0 && r >= 0 && c < surface_.width() && r < surface_.height();
    }

    // The flakes' square boxes, the same as Line gives them, on a short path.
    void squareBox(float x, float y, float extent, platform::Pixel pixel) {
        const float tx = scale_.twipsPerPixelX, ty = scale_.twipsPerPixelY;
        const std::int32_t c1 = pixelIndex(x, tx), r1 = pixelIndex(y, ty);
        const std::int32_t c2 = extent == 0 ? c1 : pixelIndex(x + extent, tx);
        const std::int32_t r2 = extent == 0 ? r1 : pixelIndex(y + extent, ty);
        const std::int32_t left = c1 < 0 ? 0 : c1, top = r1 < 0 ? 0 : r1;
        const std::int32_t right = c2 < surface_.width() ? c2 + 1 : surface_.width();
        const std::int32_t bottom = r2 < surface_.height() ? r2 + 1 : surface_.height();
        if (left < right && top < bottom) {
            fillInside(left, top, right, bottom, pixel);
        }
    }
    // A box cut to the Canvas and the clip.
    void fillPixels(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    platform::Pixel pixel);
    // A box that lies inside the Canvas and the clip; inline, for the flakes' tiny boxes.
    void fillInside(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    platform::Pixel pixel) {
        const std::int32_t stride = surface_.width();
        platform::Pixel* line = surface_.data() + static_cast<std::ptrdiff_t>(top) * stride;
        for (std::int32_t y = top; y < bottom; ++y, line += stride) {
            for (std::int32_t x = left; x < right; ++x) {
                line[x] = pixel;
            }
        }
        surface_.markDirty({left, top, right, bottom});
    }

    platform::Surface& surface_;
    const platform::ScreenScale& scale_;
    Colour backColor_ = 0;
};

}  // namespace velmora::scene
