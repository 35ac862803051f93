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
    // Chebyshev fits in r^2 on |r| <= pi/4 + 0.001: cos r and sin r / r within 2^-44.
    double c;
    if ((n & 1) == 0) {
        c = -0x1.23c3155e8af50p-22;
        c = c * z + 0x1.a00e87ab8ccd5p-16;
        c = c * z - 0x1.6c16b2b75aff2p-10;
        c = c * z + 0x1.555555444a2dcp-5;
        c = c * z - 0x1.ffffffffe318dp-2;
        c = c * z + 0x1.ffffffffffe04p-1;
    } else {
        c = -0x1.a94d33fc8fea9p-26;
        c = c * z + 0x1.71d72853ba785p-19;
        c = c * z - 0x1.a019f8906f9d5p-13;
        c = c * z + 0x1.1111110bd0c84p-7;
        c = c * z - 0x1.5555555550e17p-3;
        c = c * z + 0x1.fffffffffffd9p-1;
        c = -(c * r);
    }
    return (n & 2) == 0 ? c : -c;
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
