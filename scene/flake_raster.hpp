// The flakes' drawing within one tick, private to the animation step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "scene/canvas.hpp"

namespace velmora::scene {

// The few small functions of the flakes' inner loop, inlined wherever they are called.
#if defined(__GNUC__)
#define VELMORA_HOT [[gnu::always_inline]] inline
#else
#define VELMORA_HOT inline
#endif

// The flakes' drawing within one tick: the same pixels that LineExtent, PSet and Point give,
// with the scale and the raster held for the tick and the changed area gathered and marked
// once when the tick is done. On a whole-number scale the pixel below t / s is the whole
// number below t divided by s, found by a multiplication; other scales divide as the Canvas
// does. With a clip selected every operation goes to the Canvas.
class FlakeRaster {
  public:
    using Box = PixelBox;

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
            // Below -2 pixels or beyond the far edge: held there, still outside. The two ends
            // give -2 and the far pixel themselves, so t is clamped to them rather than tested:
            // a flake's y lies above the top for a while after its spawn, and a branch on it
            // mispredicts. The first select takes low_ for a NaN too.
            const float above = t > low_ ? t : low_;
            const float held = above < high_ ? above : high_;
            // n + 2 pixels, n the whole number below t: never negative here, so the whole
            // number below the sum, which double holds exactly, is the one toward zero.
            const auto biased = static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<double>(held) + biasTwips_));
            // n / perPixel rounded down, by the reciprocal 2^32 / perPixel rounded up.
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
        std::int32_t far_ = 0;
        double biasTwips_ = 0;  // two pixels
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
