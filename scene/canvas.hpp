// The Canvas: a window's persistent backing image addressed in twips, with the raster
// operations the scene and the window shaping draw with.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/platform.hpp"

namespace velmora::scene {

// The few small functions of the flakes' inner loop, inlined wherever they are called.
#if defined(__GNUC__)
#define VELMORA_HOT [[gnu::always_inline]] inline
#else
#define VELMORA_HOT inline
#endif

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
    friend class FlakeRaster;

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

// The flakes' drawing within one tick: the same pixels that LineExtent, PSet and Point give,
// with the scale and the raster held for the tick and the changed area gathered and marked
// once when the tick is done. On a whole-number scale the pixel below t / s is the whole
// number below t divided by s, found by a multiplication; other scales divide as the Canvas
// does. With a clip selected every operation goes to the Canvas.
class FlakeRaster {
  public:
    // Columns and rows of a box, both ends included.
    struct Box {
        std::int32_t left, top, right, bottom;
    };

    explicit FlakeRaster(Canvas& canvas);
    FlakeRaster(const FlakeRaster&) = delete;
    FlakeRaster& operator=(const FlakeRaster&) = delete;
    ~FlakeRaster();

    // The pixels of (x, y) and of (x + w, y + h).
    VELMORA_HOT Box boxOf(float x, float y, float w, float h) const {
        const std::int32_t left = x_.index(x), top = y_.index(y);
        return {left, top, x_.next(left, x, w), y_.next(top, y, h)};
    }

    VELMORA_HOT Colour Point(std::int32_t c, std::int32_t r) const {
        if (!inside(c, r)) {
            return kNoColour;
        }
        return colourOf(pixels_[r * width_ + c]);
    }
    VELMORA_HOT void PSet(std::int32_t c, std::int32_t r, Colour colour) {
        if (!isColour(colour) || !inside(c, r)) {
            return;
        }
        if (clipped_) {
            canvas_.PSetAt(c, r, colour);
            return;
        }
        pixels_[r * width_ + c] = pixelOf(colour);
        changed(c, r, c, r);
    }
    // The four corners of a box: top left, top right, bottom left, bottom right.
    struct Corners {
        Colour topLeft, topRight, bottomLeft, bottomRight;
    };
    // Whether a box is of one or two pixels each way and inside the raster, which the four
    // operations below take on a short path; they accept the answer where it is known.
    VELMORA_HOT bool Small(const Box& box) const {
        return box.left >= 0 && box.top >= 0 && box.right < width_ && box.bottom < height_ &&
               box.right - box.left <= 1 && box.bottom - box.top <= 1;
    }

    VELMORA_HOT Corners Point4(const Box& box) const { return Point4(box, Small(box)); }
    VELMORA_HOT Corners Point4(const Box& box, bool isSmall) const {
        if (isSmall) {
            const platform::Pixel* top = pixels_ + box.top * width_;
            const platform::Pixel* bottom = pixels_ + box.bottom * width_;
            return {colourOf(top[box.left]), colourOf(top[box.right]), colourOf(bottom[box.left]),
                    colourOf(bottom[box.right])};
        }
        return {Point(box.left, box.top), Point(box.right, box.top), Point(box.left, box.bottom),
                Point(box.right, box.bottom)};
    }
    // PSet at the four corners, in that order.
    VELMORA_HOT void PSet4(const Box& box, const Corners& c) { PSet4(box, Small(box), c); }
    VELMORA_HOT void PSet4(const Box& box, bool isSmall, const Corners& c) {
        if (isSmall && !clipped_ && isColour(c.topLeft) && isColour(c.topRight) &&
            isColour(c.bottomLeft) && isColour(c.bottomRight)) {
            platform::Pixel* top = pixels_ + box.top * width_;
            platform::Pixel* bottom = pixels_ + box.bottom * width_;
            top[box.left] = pixelOf(c.topLeft);
            top[box.right] = pixelOf(c.topRight);
            bottom[box.left] = pixelOf(c.bottomLeft);
            bottom[box.right] = pixelOf(c.bottomRight);
            changed(box.left, box.top, box.right, box.bottom);
            return;
        }
        PSet(box.left, box.top, c.topLeft);
        PSet(box.right, box.top, c.topRight);
        PSet(box.left, box.bottom, c.bottomLeft);
        PSet(box.right, box.bottom, c.bottomRight);
    }
    // The filled box of a corner and an extent, whose pixels `boxOf` gave; `colour` is one.
    VELMORA_HOT void Fill(const Box& box, float x, float y, float w, float h, Colour colour) {
        Fill(box, Small(box), x, y, w, h, colour);
    }
    VELMORA_HOT void Fill(const Box& box, bool isSmall, float x, float y, float w, float h,
                          Colour colour) {
        if (clipped_ || w < 0 || h < 0) {
            canvas_.LineExtent(x, y, w, h, colour);
            return;
        }
        const platform::Pixel pixel = pixelOf(colour);
        if (isSmall) {
            platform::Pixel* line = pixels_ + box.top * width_;
            line[box.left] = pixel;
            line[box.right] = pixel;
            line += (box.bottom - box.top) * width_;
            line[box.left] = pixel;
            line[box.right] = pixel;
            changed(box.left, box.top, box.right, box.bottom);
            return;
        }
        const std::ptrdiff_t left = box.left < 0 ? 0 : box.left;
        const std::ptrdiff_t top = box.top < 0 ? 0 : box.top;
        const std::ptrdiff_t right = box.right < width_ ? box.right : width_ - 1;
        const std::ptrdiff_t bottom = box.bottom < height_ ? box.bottom : height_ - 1;
        if (left > right || top > bottom) {
            return;
        }
        platform::Pixel* line = pixels_ + top * width_;
        for (std::ptrdiff_t row = top; row <= bottom; ++row, line += width_) {
            for (std::ptrdiff_t column = left; column <= right; ++column) {
                line[column] = pixel;
            }
        }
        changed(left, top, right, bottom);
    }

  private:
    static bool isColour(Colour c) { return static_cast<std::uint32_t>(c) <= 0xFFFFFFu; }
    // The colour conversions of the Canvas by byte swaps; `c` is a colour.
    static platform::Pixel pixelOf(Colour c) {
#if defined(__GNUC__)
        return platform::kOpaque | (__builtin_bswap32(static_cast<std::uint32_t>(c)) >> 8);
#else
        return toPixel(c);
#endif
    }
    static Colour colourOf(platform::Pixel p) {
#if defined(__GNUC__)
        return static_cast<Colour>(__builtin_bswap32(p) >> 8);
#else
        return toColour(p);
#endif
    }
    // One axis: the pixel below t / perPixel, exactly as the Canvas finds it.
    class Axis {
      public:
        Axis(float perPixel, std::int32_t pixels);
        VELMORA_HOT std::int32_t index(float t) const {
            if (!whole_) {
                return indexByDivision(t);
            }
            // Below -2 pixels or beyond the far edge: held there, still outside.
            if (!(t >= low_)) {
                return -2;
            }
            if (t > high_) {
                return far_;
            }
            auto n = static_cast<std::int32_t>(t);  // toward zero, then down
            n -= static_cast<float>(n) > t;
            // n / perPixel rounded down, by the reciprocal 2^32 / perPixel rounded up, on
            // n + 2 pixels, never negative here.
            const auto biased = static_cast<std::uint64_t>(n + bias_);
            return static_cast<std::int32_t>((biased * reciprocal_) >> 32) - 2;
        }
        // The pixel of t + extent, where `first` is that of t.
        VELMORA_HOT std::int32_t next(std::int32_t first, float t, float extent) const {
            if (extent == 0) {
                return first;
            }
            if (extent == perPixel_) {
                return first + 1;
            }
            return indexOfSum(t, extent);
        }

      private:
        std::int32_t indexByDivision(float t) const;
        std::int32_t indexOfSum(float t, float extent) const;

        float perPixel_;
        bool whole_ = false;
        float low_ = 0, high_ = 0;
        std::int32_t far_ = 0, bias_ = 0;
        std::uint64_t reciprocal_ = 0;
    };

    VELMORA_HOT bool inside(std::int32_t c, std::int32_t r) const {
        return static_cast<std::uint32_t>(c) < static_cast<std::uint32_t>(width_) &&
               static_cast<std::uint32_t>(r) < static_cast<std::uint32_t>(height_);
    }
    VELMORA_HOT void changed(std::ptrdiff_t left, std::ptrdiff_t top, std::ptrdiff_t right,
                             std::ptrdiff_t bottom) {
        changedLeft_ = left < changedLeft_ ? left : changedLeft_;
        changedTop_ = top < changedTop_ ? top : changedTop_;
        changedRight_ = right > changedRight_ ? right : changedRight_;
        changedBottom_ = bottom > changedBottom_ ? bottom : changedBottom_;
    }

    Canvas& canvas_;
    // Sizes and bounds of a type that the pixel stores cannot alias, so they stay in registers.
    platform::Pixel* pixels_;
    std::ptrdiff_t width_, height_;
    bool clipped_;
    Axis x_, y_;
    std::ptrdiff_t changedLeft_ = std::numeric_limits<std::ptrdiff_t>::max();
    std::ptrdiff_t changedTop_ = std::numeric_limits<std::ptrdiff_t>::max();
    std::ptrdiff_t changedRight_ = std::numeric_limits<std::ptrdiff_t>::min();
    std::ptrdiff_t changedBottom_ = std::numeric_limits<std::ptrdiff_t>::min();
};

}  // namespace velmora::scene
