/*
 * Draws filled boxes and opaque picture copies into a Surface's pixels, turning twips into pixel
 * indices on the way in. Boxes pass from Line or Cls to fillPixels, which cuts them to the Canvas
 * and the clip before fillInside writes them. Pictures pass from PaintPicture to
 * PaintPicturePixels, which cuts the copy to picture, Canvas and clip. Both paths mark what they
 * wrote as dirty on the Surface. Input that selects no pixel or is not a colour draws nothing, and
 * the caller is not told.
 */
#include "scene/canvas.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scene/units.hpp"

namespace velmora::scene {
namespace {

bool isColour(Colour c) {
    return c >= 0 && c <= 0xFFFFFF;
}

// The same rule as for every other operation, without holding far positions at the edge: a
// picture placed off the Canvas keeps its offset. None when there is no such pixel.
std::optional<std::int64_t> offsetIndex(float twips, float twipsPerPixel) {
    // Floor rather than a plain cast, which would pull -1 twip at 15 per pixel to pixel 0 instead
    // of -1.
    const double p = std::floor(static_cast<double>(twips / twipsPerPixel));
    // Written as a negated test so that NaN, which fails the comparison, also ends here. The bound
    // keeps the cast defined and leaves room for the 64-bit sums made later.
    if (!(std::fabs(p) < 1e15)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(p);
}

// A row of a picture onto the Canvas, made opaque: four pixels at a time where the target
// has SSE2, as the backdrop is copied over the whole window on every tick.
void copyOpaque(const platform::Pixel* from, platform::Pixel* to, std::int64_t count) {
    // The loops share this index, each taking over where the one before stopped: 21 pixels go as
    // 16, then 4, then 1. Without SSE2 the last loop does them all.
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(platform::kOpaque));
    // Eight at a time first: the loop's own count and test are a third of its work at four.
    for (; i + 8 <= count; i += 8) {
        // Unaligned loads and stores, because a row may start at any pixel of either image.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(first, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4), _mm_or_si128(second, opaque));
    }
    for (; i + 4 <= count; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(four, opaque));
    }
#endif
    for (; i < count; ++i) {
        to[i] = from[i] | platform::kOpaque;
    }
}

}  // namespace

// Right and bottom are exclusive here, unlike the corners given to Line.
void Canvas::fillPixels(std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom, platform::Pixel pixel) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, surface_.width());
    bottom = std::min(bottom, surface_.height());
    if (left >= right || top >= bottom) {
        return;
    }
    const auto& clip = surface_.clip();
    if (!clip) {
        fillInside(left, top, right, bottom, pixel);
        return;
    }
    // The box is already cut to the Canvas, so a clip rectangle reaching past the edge cannot lead
    // to a write outside the pixels.
    for (const platform::PixelRect& c : clip->rects()) {
        const std::int32_t l = std::max(left, c.left), t = std::max(top, c.top);
        const std::int32_t r = std::min(right, c.right), b = std::min(bottom, c.bottom);
        if (l < r && t < b) {
            fillInside(l, t, r, b, pixel);
        }
    }
}

// A value that is not a colour is still stored, but Cls then leaves the image as it was.
void Canvas::SetBackColor(Colour colour) {
    backColor_ = colour;
    Cls();
}

void Canvas::Cls() {
    if (isColour(backColor_)) {
        fillPixels(0, 0, surface_.width(), surface_.height(), toPixel(backColor_));
    }
}

void Canvas::Line(double x1, double y1, double x2, double y2, Colour colour) {
    if (!isColour(colour)) {
        return;
    }
    // A flake of size 0 has both corners on one pixel: one division per axis is enough.
    std::int32_t c1 = column(x1), c2 = x2 == x1 ? c1 : column(x2);
    std::int32_t r1 = row(y1), r2 = y2 == y1 ? r1 : row(y2);
    // Swapped after conversion, so the corners may come in either order.
    if (c1 > c2) {
        std::swap(c1, c2);
    }
    if (r1 > r2) {
        std::swap(r1, r2);
    }
    // Both corners are included.
    const auto right =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{c2} + 1, surface_.width()));
    const auto bottom =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{r2} + 1, surface_.height()));
    // At 15 twips per pixel, x from 30 to 60 selects columns 2 to 4 and passes a right of 5. A
    // negative left or top is left for fillPixels to cut.
    fillPixels(c1, r1, right, bottom, toPixel(colour));
}

void Canvas::PaintPicture(const platform::ImageView& picture, float x, float y,
                          std::optional<float> width, std::optional<float> height,
                          std::optional<SourceRect> source) {
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
        return;
    }
    const float tppX = scale_.twipsPerPixelX, tppY = scale_.twipsPerPixelY;
    std::optional<std::int64_t> srcX = 0, srcY = 0;
    std::int32_t w = picture.width, h = picture.height;
    // The source's size wins over width and height, and one of those two given alone is ignored.
    // Nothing is scaled: the size only says how many pixels to copy.
    if (source) {
        srcX = offsetIndex(source->x, tppX);
        srcY = offsetIndex(source->y, tppY);
        w = roundHalfEven(source->width / tppX);
        h = roundHalfEven(source->height / tppY);
    } else if (width && height) {
        w = roundHalfEven(*width / tppX);
        h = roundHalfEven(*height / tppY);
    }
    const std::optional<std::int64_t> dstX = offsetIndex(x, tppX), dstY = offsetIndex(y, tppY);
    if (!srcX || !srcY || !dstX || !dstY) {
        return;
    }
    PaintPicturePixels(picture, *dstX, *dstY, w, h, *srcX, *srcY);
}

void Canvas::PaintPicturePixels(const platform::ImageView& picture, std::int64_t x, std::int64_t y,
                                std::int64_t width, std::int64_t height, std::int64_t sourceX,
                                std::int64_t sourceY) {
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
        return;
    }
    // Cut the copy to what both the picture and the Canvas hold, in 64 bits so no
    // coordinate can overflow.
    std::int64_t sx = sourceX, sy = sourceY, dx = x, dy = y, cw = width, ch = height;
    // Moves source and destination together so the remaining pixels keep their pairing: 10 pixels
    // from source 0 to destination -3 become 7 from source 3 to 0. The source goes first because
    // that raises d; the second step only raises s, so neither ends up negative.
    auto cut = [](std::int64_t& s, std::int64_t& d, std::int64_t& extent, std::int64_t sLimit,
                  std::int64_t dLimit) {
        if (s < 0) {
            d -= s;
            extent += s;
            s = 0;
        }
        if (d < 0) {
            s -= d;
            extent += d;
            d = 0;
        }
        extent = std::min({extent, sLimit - s, dLimit - d});
    };
    cut(sx, dx, cw, picture.width, surface_.width());
    cut(sy, dy, ch, picture.height, surface_.height());
    // The extent turns negative when the copy starts beyond a limit: at 120 on a Canvas 100 wide
    // it is at most -20.
    if (cw <= 0 || ch <= 0) {
        return;
    }
    const std::int32_t stride = surface_.width();
    platform::Pixel* data = surface_.data();
    auto copy = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        for (std::int64_t row = t; row < b; ++row) {
            // Takes a Canvas position back to the picture: with dy 4 and sy 1, Canvas row 6 reads
            // picture row 3. The picture steps by its own stride, the Canvas by its width.
            const platform::Pixel* from =
                picture.pixels + (sy + row - dy) * picture.stride + (sx + l - dx);
            copyOpaque(from, data + row * stride + l, r - l);
        }
        surface_.markDirty({static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                            static_cast<std::int32_t>(r), static_cast<std::int32_t>(b)});
    };
    const std::int64_t right = dx + cw, bottom = dy + ch;
    if (const auto& clip = surface_.clip()) {
        for (const platform::PixelRect& c : clip->rects()) {
            const std::int64_t l = std::max<std::int64_t>(dx, c.left);
            const std::int64_t t = std::max<std::int64_t>(dy, c.top);
            const std::int64_t r = std::min<std::int64_t>(right, c.right);
            const std::int64_t b = std::min<std::int64_t>(bottom, c.bottom);
            if (l < r && t < b) {
                copy(l, t, r, b);
            }
        }
        // A clip that misses the picture must end here too, or the unclipped copy below would run.
        return;
    }
    copy(dx, dy, right, bottom);
}

}  // namespace velmora::scene
