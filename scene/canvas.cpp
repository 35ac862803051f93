#include "scene/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "scene/units.hpp"

namespace velmora::scene {
namespace {

bool isColour(Colour c) {
    return c >= 0 && c <= 0xFFFFFF;
}

constexpr std::int32_t kOutside = std::numeric_limits<std::int32_t>::min();

}  // namespace

// One rule for every operation: the pixel below the position (rounding down).
std::int32_t Canvas::pixelIndex(float twips, float twipsPerPixel) {
    const float p = std::floor(twips / twipsPerPixel);
    if (!(p > -2147483648.0f && p < 2147483648.0f)) {
        return kOutside;
    }
    return static_cast<std::int32_t>(p);
}

void Canvas::fillPixels(std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom, platform::Pixel pixel) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, surface_.width());
    bottom = std::min(bottom, surface_.height());
    if (left >= right || top >= bottom) {
        return;
    }
    const std::int32_t stride = surface_.width();
    platform::Pixel* data = surface_.data();
    auto fill = [&](std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        for (std::int32_t y = t; y < b; ++y) {
            std::fill(data + static_cast<std::ptrdiff_t>(y) * stride + l,
                      data + static_cast<std::ptrdiff_t>(y) * stride + r, pixel);
        }
        surface_.markDirty({l, t, r, b});
    };
    if (const auto& clip = surface_.clip()) {
        for (const platform::PixelRect& c : clip->rects()) {
            const std::int32_t l = std::max(left, c.left), t = std::max(top, c.top);
            const std::int32_t r = std::min(right, c.right), b = std::min(bottom, c.bottom);
            if (l < r && t < b) {
                fill(l, t, r, b);
            }
        }
        return;
    }
    fill(left, top, right, bottom);
}

void Canvas::SetBackColor(Colour colour) {
    backColor_ = colour;
    Cls();
}

void Canvas::Cls() {
    if (isColour(backColor_)) {
        fillPixels(0, 0, surface_.width(), surface_.height(), toPixel(backColor_));
    }
}

void Canvas::Line(float x1, float y1, float x2, float y2, Colour colour) {
    if (!isColour(colour)) {
        return;
    }
    std::int32_t c1 = column(x1), c2 = column(x2);
    std::int32_t r1 = row(y1), r2 = row(y2);
    if (c1 == kOutside || c2 == kOutside || r1 == kOutside || r2 == kOutside) {
        return;
    }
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
    fillPixels(c1, r1, right, bottom, toPixel(colour));
}

void Canvas::PSet(float x, float y, Colour colour) {
    if (!isColour(colour)) {
        return;
    }
    const std::int32_t c = column(x), r = row(y);
    if (c < 0 || r < 0 || c >= surface_.width() || r >= surface_.height()) {
        return;
    }
    if (const auto& clip = surface_.clip(); clip && !clip->contains(c, r)) {
        return;
    }
    surface_.data()[static_cast<std::ptrdiff_t>(r) * surface_.width() + c] = toPixel(colour);
    surface_.markDirty({c, r, c + 1, r + 1});
}

Colour Canvas::Point(float x, float y) const {
    const std::int32_t c = column(x), r = row(y);
    if (c < 0 || r < 0 || c >= surface_.width() || r >= surface_.height()) {
        return kNoColour;
    }
    return toColour(surface_.data()[static_cast<std::ptrdiff_t>(r) * surface_.width() + c]);
}

void Canvas::PaintPicture(const platform::ImageView& picture, float x, float y,
                          std::optional<float> width, std::optional<float> height,
                          std::optional<SourceRect> source) {
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0) {
        return;
    }
    const float tppX = scale_.twipsPerPixelX, tppY = scale_.twipsPerPixelY;
    std::int32_t srcX = 0, srcY = 0, w = picture.width, h = picture.height;
    if (source) {
        srcX = column(source->x);
        srcY = row(source->y);
        w = roundHalfEven(source->width / tppX);
        h = roundHalfEven(source->height / tppY);
    } else if (width && height) {
        w = roundHalfEven(*width / tppX);
        h = roundHalfEven(*height / tppY);
    }
    const std::int32_t dstX = column(x), dstY = row(y);
    if (srcX == kOutside || srcY == kOutside || dstX == kOutside || dstY == kOutside) {
        return;
    }
    // Cut the copy to what both the picture and the Canvas hold, in 64 bits so no
    // coordinate can overflow.
    std::int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, cw = w, ch = h;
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
    if (cw <= 0 || ch <= 0) {
        return;
    }
    const std::int32_t stride = surface_.width();
    platform::Pixel* data = surface_.data();
    auto copy = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        for (std::int64_t row = t; row < b; ++row) {
            const platform::Pixel* from =
                picture.pixels + (sy + row - dy) * picture.stride + (sx + l - dx);
            std::transform(from, from + (r - l), data + row * stride + l,
                           [](platform::Pixel p) { return p | platform::kOpaque; });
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
        return;
    }
    copy(dx, dy, right, bottom);
}

}  // namespace velmora::scene
