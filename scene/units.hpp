// Twips, pixels and the conversions between them, with the program's rounding rules.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/geometry.hpp"

namespace velmora::scene {

// Nearest whole number, halves to the even neighbour; saturates at the 32-bit limits and
// takes NaN to 0, so no input can make the conversion undefined.
inline std::int32_t roundHalfEven(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(std::rint(value));  // the default rounding: halves to even
}

// Twips to a whole number of pixels: both operands rounded, then truncating division.
inline std::int32_t twipsToPixels(float twips, float twipsPerPixel) {
    const std::int32_t t = roundHalfEven(twips);
    const std::int32_t d = roundHalfEven(twipsPerPixel);
    if (d == 0) {
        return 0;
    }
    if (d == -1 && t == std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return t / d;
}

inline std::int32_t pixelsToTwips(std::int32_t pixels, float twipsPerPixel) {
    return roundHalfEven(static_cast<float>(pixels) * twipsPerPixel);
}

inline std::int32_t TwipsToPixelsX(const platform::ScreenScale& s, float t) {
    return twipsToPixels(t, s.twipsPerPixelX);
}
inline std::int32_t TwipsToPixelsY(const platform::ScreenScale& s, float t) {
    return twipsToPixels(t, s.twipsPerPixelY);
}
inline std::int32_t PixelsToTwipsX(const platform::ScreenScale& s, std::int32_t n) {
    return pixelsToTwips(n, s.twipsPerPixelX);
}
inline std::int32_t PixelsToTwipsY(const platform::ScreenScale& s, std::int32_t n) {
    return pixelsToTwips(n, s.twipsPerPixelY);
}

}  // namespace velmora::scene
