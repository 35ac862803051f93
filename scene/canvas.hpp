// The Canvas: a window's persistent backing image addressed in twips, with the raster
// operations the scene and the window shaping draw with.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/geometry.hpp"
#include "platform/surface.hpp"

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

// The columns and rows of a box, both ends included.
struct PixelBox {
    std::int32_t left, top, right, bottom;
};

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
    void Line(double x1, double y1, double x2, double y2, Colour colour);
    // Filled box from a corner and an extent.
    void LineExtent(float x, float y, float w, float h, Colour colour) {
        if (w >= 0 && h >= 0 && !surface_.clip() && colour >= 0 && colour <= 0xFFFFFF) {
            const PixelSpan columns = columnsOf(x, w), rows = rowsOf(y, h);
            FillSpans(columns, rows, toPixel(colour));
            return;
        }
        Line(x, y, static_cast<double>(x) + w, static_cast<double>(y) + h, colour);
    }
    void PSet(double x, double y, Colour colour) { PSetAt(column(x), row(y), colour); }
    Colour Point(double x, double y) const { return PointAt(column(x), row(y)); }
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

    // The columns (or rows) of a coordinate and of the coordinate plus an extent.
    struct PixelSpan {
        std::int32_t first, last;
    };
    PixelSpan columnsOf(float x, float extent) const {
        return span(x, extent, scale_.twipsPerPixelX);
    }
    PixelSpan rowsOf(float y, float extent) const { return span(y, extent, scale_.twipsPerPixelY); }
    // Fills the pixels from the first to the last column and row, both included, cut to the
    // Canvas; no clip may be selected.
    void FillSpans(PixelSpan columns, PixelSpan rows, platform::Pixel pixel) {
        const std::int32_t left = columns.first < 0 ? 0 : columns.first;
        const std::int32_t top = rows.first < 0 ? 0 : rows.first;
        const std::int32_t right =
            columns.last < surface_.width() ? columns.last + 1 : surface_.width();
        const std::int32_t bottom =
            rows.last < surface_.height() ? rows.last + 1 : surface_.height();
        if (left < right && top < bottom) {
            fillInside(left, top, right, bottom, pixel);
        }
    }

    // Plain copy of a picture; a destination size, where given, equals the source size.
    void PaintPicture(const platform::ImageView& picture, float x, float y,
                      std::optional<float> width = std::nullopt,
                      std::optional<float> height = std::nullopt,
                      std::optional<SourceRect> source = std::nullopt);

    // Plain copy at whole pixels: `width` x `height` pixels from (sourceX, sourceY) of the
    // picture to (x, y) of the Canvas, cut to both.
    void PaintPicturePixels(const platform::ImageView& picture, std::int64_t x, std::int64_t y,
                            std::int64_t width, std::int64_t height, std::int64_t sourceX,
                            std::int64_t sourceY);

    // The pixel column or row that a twips coordinate selects.
    std::int32_t column(double x) const { return pixelIndex(x / scale_.twipsPerPixelX); }
    std::int32_t row(double y) const { return pixelIndex(y / scale_.twipsPerPixelY); }

  private:
    friend class FlakeRaster;  // the step's own drawing, scene/flake_raster.hpp

    // One rule for every operation: the pixel below the position (rounding down). The
    // quotient is taken in double: of two floats it never rounds up onto a whole number that
    // the exact quotient lies just below, as a float quotient can (14.999999 / 15 gives 1).
    // Far positions are held at -2 or 2^20 + 1, beyond every Canvas, and so is NaN, so that
    // the next pixel of either is still outside.
    static std::int32_t pixelIndex(double quotient) {
        if (!(quotient >= -2.0)) {
            return -2;
        }
        if (quotient > 1048577.0) {
            return 1048577;
        }
        const auto i = static_cast<std::int32_t>(quotient);  // toward zero
        return i - (static_cast<double>(i) > quotient);
    }
    // Adding one pixel's worth of twips on a whole-number scale selects exactly the next
    // pixel; other extents are added in double, where the sum of two floats is exact.
    static PixelSpan span(float t, float extent, float twipsPerPixel) {
        const std::int32_t first = pixelIndex(static_cast<double>(t) / twipsPerPixel);
        if (extent == 0) {
            return {first, first};
        }
        if (extent == twipsPerPixel) {
            return {first, first + 1};
        }
        return {first, pixelIndex((static_cast<double>(t) + extent) / twipsPerPixel)};
    }
    bool inside(std::int32_t c, std::int32_t r) const {
        return c >= 0 && r >= 0 && c < surface_.width() && r < surface_.height();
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
