// The short path of the sway, inline for the scene's own sources, which are all built with
// floating-point contraction off; everything else calls SwayedX.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "scene/sway.hpp"

#if defined(__GNUC__)
#define VELMORA_SWAY_INLINE [[gnu::always_inline]] inline
#else
#define VELMORA_SWAY_INLINE inline
#endif

namespace velmora::scene {
namespace detail {

// x + k Cosine(phase) in whole numbers: the long path.
float SwayedXLong(float x, float k, float phase);

inline std::uint64_t doubleToBits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
inline double bitsToDouble(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// cos(phase) within 2^-43 for |phase| below 60: |phase| = n pi/2 + r, with n pi/2 in two
// parts, the first of 33 bits, so that n times it and the difference from |phase| are exact.
VELMORA_SWAY_INLINE double approximateCosine(float phase) {
    const double ax = std::fabs(static_cast<double>(phase));
    const auto n = static_cast<std::int32_t>(ax * 0x1.45f306dc9c883p-1 + 0.5);
    const double nd = static_cast<double>(n);
    const double r = (ax - nd * 0x1.921fb544p+0) - nd * 0x1.0b4611a626331p-34;
    const double z = r * r;
    // Chebyshev fits in r^2 on |r| <= pi/4 + 0.001: cos r and sin r / r within 2^-44, and
    // cos(n pi/2 + r) is cos r, -sin r, -cos r, sin r. The quadrant picks its row of a table
    // rather than a branch: from one flake to the next n is odd or even about equally often,
    // so a branch on it mispredicts half the time. A row with every coefficient negated gives
    // the negated sum exactly, rounding to nearest being symmetric; the sine rows end with the
    // factor r, the cosine rows with 1, which leaves the sum as it is.
    static constexpr double kFit[4][6] = {
        {-0x1.23c3155e8af50p-22, 0x1.a00e87ab8ccd5p-16, -0x1.6c16b2b75aff2p-10,
         0x1.555555444a2dcp-5, -0x1.ffffffffe318dp-2, 0x1.ffffffffffe04p-1},
        {0x1.a94d33fc8fea9p-26, -0x1.71d72853ba785p-19, 0x1.a019f8906f9d5p-13,
         -0x1.1111110bd0c84p-7, 0x1.5555555550e17p-3, -0x1.fffffffffffd9p-1},
        {0x1.23c3155e8af50p-22, -0x1.a00e87ab8ccd5p-16, 0x1.6c16b2b75aff2p-10,
         -0x1.555555444a2dcp-5, 0x1.ffffffffe318dp-2, -0x1.ffffffffffe04p-1},
        {-0x1.a94d33fc8fea9p-26, 0x1.71d72853ba785p-19, -0x1.a019f8906f9d5p-13,
         0x1.1111110bd0c84p-7, -0x1.5555555550e17p-3, 0x1.fffffffffffd9p-1},
    };
    static constexpr double kOne[2] = {1.0, 0.0}, kByR[2] = {0.0, 1.0};
    const std::uint32_t quadrant = static_cast<std::uint32_t>(n) & 3;
    const double* fit = kFit[quadrant];
    double c = fit[0];
    c = c * z + fit[1];
    c = c * z + fit[2];
    c = c * z + fit[3];
    c = c * z + fit[4];
    c = c * z + fit[5];
    // 1 or r, exactly: 1 + 0 r, or 0 + 1 r.
    const std::uint32_t odd = quadrant & 1;
    return c * (kByR[odd] * r + kOne[odd]);
}

// x + k c in double, c the approximate cosine. It lies from x + k cos(phase) correctly rounded
// by less than k (2^-43 + 2^-54) for the cosine and 2^-53 (|k c| + |sum|) for the roundings of
// the product and the sum, |k c| being at most k: by less than (k + |sum|) 2^-41. Unless twice
// that reaches the middle between two floats, the float nearest to the sum is the nearest to
// the exact value. A whole k of at least 1 keeps sums too small for a normal float off the
// short path; with k = 0 the sum is x itself.
template <bool kReport>
VELMORA_SWAY_INLINE float swayed(float x, float k, float phase, bool* shortPath) {
    const double kd = static_cast<double>(k);
    const double sum = static_cast<double>(x) + kd * approximateCosine(phase);
    const double size = std::fabs(sum);
    const double twiceBound = (kd + size) * 0x1p-40;
    // The middle between the two floats around the sum, in its binade.
    const double middle = bitsToDouble((doubleToBits(sum) & ~((std::uint64_t{1} << 29) - 1)) |
                                       (std::uint64_t{1} << 28));
    const bool decided = std::fabs(sum - middle) > twiceBound;
    if constexpr (kReport) {
        *shortPath = decided;
    }
    if (decided) {
        return static_cast<float>(sum);
    }
    return detail::SwayedXLong(x, k, phase);
}

}  // namespace detail
}  // namespace velmora::scene
