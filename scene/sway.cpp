// Built with floating-point contraction off, as the whole scene is (see CMakeLists.txt):
// every double operation here is one IEEE operation, rounded once, on every compiler and
// target.
#include "scene/sway.hpp"
#include "scene/sway_inline.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "the sway needs SSE2 arithmetic in double, not the x87 unit's"
#endif

namespace velmora::scene {
namespace {

using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

u64 bitsOf(double d) {
    u64 b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}
double doubleOf(u64 b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// The high half of a product of two words.
u64 mulhi(u64 a, u64 b) {
    return static_cast<u64>((u128{a} * b) >> 64);
}
u128 mulhi(u128 a, u128 b) {
    const u64 a1 = static_cast<u64>(a >> 64), a0 = static_cast<u64>(a);
    const u64 b1 = static_cast<u64>(b >> 64), b0 = static_cast<u64>(b);
    const u128 p00 = u128{a0} * b0, p01 = u128{a0} * b1, p10 = u128{a1} * b0;
    const u128 p11 = u128{a1} * b1;
    const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
}

int leadingZeros(u64 v) {
    return __builtin_clzll(v);
}
int leadingZeros(u128 v) {
    const auto hi = static_cast<u64>(v >> 64);
    return hi != 0 ? __builtin_clzll(hi) : 64 + __builtin_clzll(static_cast<u64>(v));
}

// 1 / n! as a fraction of 2^W, W the width of U: floor((2^W - 1) / n!), by nested whole-number
// divisions, which give the floor of the quotient by the product exactly.
template <typename U>
constexpr U inverseFactorial(int n) {
    U c = ~U{0};
    for (int m = 2; m <= n; ++m) {
        c /= static_cast<U>(m);
    }
    return c;
}

// The two series on |r| < 0.8 (r^2 < 0.64), to the width of U: Taylor terms up to the first
// one below a sixteenth of a unit.
template <typename U>
struct Series {
    static constexpr int kTerms = sizeof(U) == 8 ? 9 : 17;
    U cosine[kTerms];  // 1/(2k)!, k = 1..kTerms
    U sine[kTerms];    // 1/(2k+1)!
    constexpr Series() : cosine(), sine() {
        for (int k = 1; k <= kTerms; ++k) {
            cosine[k - 1] = inverseFactorial<U>(2 * k);
            sine[k - 1] = inverseFactorial<U>(2 * k + 1);
        }
    }
};
constexpr Series<u64> kSeries64;
constexpr Series<u128> kSeries128;
template <typename U>
const Series<U>& seriesOf() {
    if constexpr (sizeof(U) == 8) {
        return kSeries64;
    } else {
        return kSeries128;
    }
}

// sum over k of (-1)^(k+1) z^(k-1) c_k, by Horner's rule; every partial sum is positive.
template <typename U>
U horner(const U (&c)[Series<U>::kTerms], U z) {
    U s = c[Series<U>::kTerms - 1];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 20
#endif
    for (int k = Series<U>::kTerms - 2; k >= 0; --k) {
        s = c[k] - mulhi(z, s);
    }
    return s;
}

// pi/2 x 2^121 in two words, and the 64 bits that follow.
constexpr u128 kHalfPi = (u128{0x03243f6a8885a308ULL} << 64) | 0xd313198a2e037073ULL;
constexpr u64 kHalfPiNext = 0x44a4093822299f31ULL;

// A reduced argument: |x| = n pi/2 + r, |r| below 0.8, r = a x 2^-121 with `negative` its sign.
struct Reduced {
    u64 n;
    u128 a;
    bool negative;
};
Reduced reduce(double ax) {
    // |x| x 2^57 is a whole number below 2^63 for every float in (2^-27, 60), and n pi/2
    // below 2^127 in the units of the reduction.
    const auto n = static_cast<u64>(ax * 0x1.45f306dc9c883p-1 + 0.5);
    const u128 xs = u128{static_cast<u64>(static_cast<i64>(ax * 0x1p57))} << 64;
    const u128 nPi = u128{n} * kHalfPi + ((u128{n} * kHalfPiNext) >> 64);
    const i128 r = static_cast<i128>(xs) - static_cast<i128>(nPi);
    return {n, r < 0 ? static_cast<u128>(-r) : static_cast<u128>(r), r < 0};
}

// Rounds y x 2^-W x 2^-shift to a double, y with its top bit set, unless y lies within
// `error` units of the middle between two doubles; then `decided` is false.
template <typename U>
double roundToDouble(U y, U error, int shift, bool& decided) {
    constexpr int kWidth = 8 * sizeof(U);
    constexpr U kHalf = U{1} << (kWidth - 54);
    const U low = y & ((kHalf << 1) - 1);
    const U distance = low > kHalf ? low - kHalf : kHalf - low;
    decided = distance > error;
    const u64 m = static_cast<u64>(y >> (kWidth - 53)) + (low > kHalf ? 1 : 0);  // up to 2^53
    return static_cast<double>(m) * doubleOf(static_cast<u64>(1023 - 53 - shift) << 52);
}

// cos r or sin r, |r| = A x 2^-W x 2^-t with A's top bit set; the error bounds, in units of
// the last place of the W-bit result, were found by summing the truncations and the
// coefficients' errors through the evaluation, and doubled.
template <typename U>
double evaluate(bool sine, U a, int t, U baseError, bool& decided) {
    constexpr int kWidth = 8 * sizeof(U);
    const Series<U>& series = seriesOf<U>();
    const U z = 2 * t >= kWidth ? U{0} : mulhi(a, a) >> (2 * t);
    if (!sine) {
        if (z == 0) {
            decided = true;  // r^2 / 2 below 2^-W: cos r rounds to 1
            return 1.0;
        }
        return roundToDouble<U>(U{0} - mulhi(z, horner(series.cosine, z)), baseError, 0, decided);
    }
    const U f = U{0} - mulhi(z, horner(series.sine, z));  // 1 - z S, below 1 as z > 0
    U p = z == 0 ? a : mulhi(a, f);
    int shift = t;
    U error = baseError;
    if ((p >> (kWidth - 1)) == 0) {
        p <<= 1;
        ++shift;
        error *= 2;
    }
    return roundToDouble<U>(p, error, shift, decided);
}

}  // namespace

namespace detail {

double Cosine(float phase, CosinePath& path) {
    const double ax = std::fabs(static_cast<double>(phase));
    if (!(ax < 60.0)) {
        path = CosinePath::Outside;
        return std::cos(static_cast<double>(phase));
    }
    if (ax < 0x1p-27) {
        path = CosinePath::One;  // 1 - x^2/2 lies above 1 - 2^-55
        return 1.0;
    }
    const Reduced red = reduce(ax);
    // cos(n pi/2 + r): cos r, -sin r, -cos r, sin r; sin is odd in r.
    const unsigned quadrant = static_cast<unsigned>(red.n & 3);
    const bool sine = (quadrant & 1) != 0;
    const bool negative =
        quadrant == 2 || (quadrant == 1 && !red.negative) || (quadrant == 3 && red.negative);
    bool decided = false;
    double magnitude = 0;
    const auto hi = static_cast<u64>(red.a >> 64);
    if (hi != 0) {
        // r = A x 2^-64 x 2^-(s-7), A the top 64 bits of a shifted by s.
        const int s = leadingZeros(hi);
        const u64 a = (hi << s) | (static_cast<u64>(red.a) >> (64 - s));
        magnitude = evaluate<u64>(sine, a, s - 7, sine ? 32 : 16, decided);
        path = CosinePath::Fast;
    }
    if (!decided && red.a != 0) {
        // 128 bits, and the reduction's error of two units of 2^-121 relative to r.
        const int s = leadingZeros(red.a);
        const u128 a = red.a << s;
        const int t = s - 7;
        if (!sine || t < 100) {
            const u128 error = u128{1} << (sine ? 10 + t : 10);
            magnitude = evaluate<u128>(sine, a, t, error, decided);
        }
        path = decided ? CosinePath::Slow : CosinePath::Undecided;
    } else if (!decided) {
        path = CosinePath::Undecided;
    }
    return negative ? -magnitude : magnitude;
}

double ApproximateCosine(float phase) {
    return detail::approximateCosine(phase);
}

float SwayedX(float x, float k, float phase, bool& shortPath) {
    return detail::swayed<true>(x, k, phase, &shortPath);
}

float SwayedXExact(float x, float k, double cosine) {
    // cosine = c x 2^ec and x = m x 2^ex with whole c and m; k x c stays below 2^63.
    const u64 cb = bitsOf(cosine);
    const int cExp = static_cast<int>((cb >> 52) & 0x7FF);
    i64 c = static_cast<i64>(cb & ((u64{1} << 52) - 1)) | (cExp != 0 ? i64{1} << 52 : 0);
    int ec = (cExp != 0 ? cExp : 1) - 1075;
    if ((cb >> 63) != 0) {
        c = -c;
    }
    std::uint32_t xb;
    std::memcpy(&xb, &x, sizeof xb);
    const int xExp = static_cast<int>((xb >> 23) & 0xFF);
    i64 m = static_cast<i64>(xb & 0x7FFFFF) | (xExp != 0 ? i64{1} << 23 : 0);
    int ex = (xExp != 0 ? xExp : 1) - 150;
    if ((xb >> 31) != 0) {
        m = -m;
    }
    i64 p = c * static_cast<i64>(k);
    if (p == 0) {
        return x;
    }
    if (m == 0) {
        ex = ec;
    }
    // The term with the lower exponent is added to the other, shifted up to it. One more than
    // 64 places below the other lies below a sixteenth of its last place and only tells which
    // way a tie goes: a unit at four places below stands in for it.
    i64 big = m, small = p;
    int bigExp = ex, smallExp = ec;
    if (ec > ex) {
        big = p;
        small = m;
        bigExp = ec;
        smallExp = ex;
    }
    if (bigExp - smallExp > 64) {
        small = small > 0 ? 1 : small < 0 ? -1 : 0;
        smallExp = bigExp - 4;
    }
    const i128 sum = (static_cast<i128>(big) << (bigExp - smallExp)) + small;
    if (sum == 0) {
        return 0.0f;
    }
    u128 magnitude = sum < 0 ? static_cast<u128>(-sum) : static_cast<u128>(sum);
    int exponent = smallExp;
    const int top = 127 - leadingZeros(magnitude);
    if (top > 23) {
        const int drop = top - 23;
        const u128 rest = magnitude & ((u128{1} << drop) - 1);
        const u128 half = u128{1} << (drop - 1);
        magnitude >>= drop;
        exponent += drop;
        if (rest > half || (rest == half && (magnitude & 1) != 0)) {
            ++magnitude;  // up to 2^24, still exact
        }
    }
    const double rounded = std::ldexp(static_cast<double>(magnitude), exponent);
    return static_cast<float>(sum < 0 ? -rounded : rounded);
}

}  // namespace detail

double Cosine(float phase) {
    detail::CosinePath path;
    return detail::Cosine(phase, path);
}

float SwayedX(float x, float k, float phase) {
    return detail::swayed<false>(x, k, phase, nullptr);
}

namespace detail {

float SwayedXLong(float x, float k, float phase) {
    CosinePath path;
    return SwayedXExact(x, k, Cosine(phase, path));
}

}  // namespace detail

}  // namespace velmora::scene
