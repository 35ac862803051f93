// Pixel geometry shared by every layer: rectangles in the platform's RECT layout, and the
// screen's scale between pixels and twips.
#pragma once

#include <cstdint>

namespace velmora::platform {

// left/top inclusive, right/bottom exclusive, in pixels; the layout of the Windows RECT.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    bool contains(std::int32_t x, std::int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    // The smallest rectangle that holds both; an empty one adds nothing.
    PixelRect united(const PixelRect& other) const {
        if (other.empty()) {
            return *this;
        }
        if (empty()) {
            return other;
        }
        return {left < other.left ? left : other.left, top < other.top ? top : other.top,
                right > other.right ? right : other.right,
                bottom > other.bottom ? bottom : other.bottom};
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
static_assert(sizeof(PixelRect) == 16);

struct PixelPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The screen's scale: 1440 twips to the logical inch. The backend keeps this current, so
// code that holds a reference reads the scale in force at every use.
struct ScreenScale {
    float twipsPerPixelX = 15.0f;
    float twipsPerPixelY = 15.0f;
};

}  // namespace velmora::platform
