// The flakes' cosine against the C library's long double cosine, refined in quadruple
// precision where that one lies too near the middle between two doubles, for every float of
// the phases a flake can have; and the sway's sum against a sum in quadruple precision.
#include <gtest/gtest.h>

#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "scene/sway.hpp"

namespace velmora::scene {
namespace {

float floatOf(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The double nearest to cos(x), or NaN where neither reference can tell.
double ReferenceCosine(float x) {
    const long double v = cosl(static_cast<long double>(x));
    const double d = static_cast<double>(v);
    const long double up =
        (static_cast<long double>(d) + static_cast<long double>(std::nextafter(d, 2.0))) / 2;
    const long double down =
        (static_cast<long double>(d) + static_cast<long double>(std::nextafter(d, -2.0))) / 2;
    // glibc's cosl is within an ulp of long double; four of them away from both middles
    // the rounding is certain.
    const long double tolerance = std::ldexp(std::fabs(v), -60);
    if (std::fabs(v - up) > tolerance && std::fabs(v - down) > tolerance) {
        return d;
    }
    const __float128 q = cosq(static_cast<__float128>(x));
    const double dq = static_cast<double>(q);
    const __float128 upq =
        (static_cast<__float128>(dq) + static_cast<__float128>(std::nextafter(dq, 2.0))) / 2;
    const __float128 downq =
        (static_cast<__float128>(dq) + static_cast<__float128>(std::nextafter(dq, -2.0))) / 2;
    const __float128 toleranceq = fabsq(q) * static_cast<__float128>(0x1p-108);
    if (fabsq(q - upq) > toleranceq && fabsq(q - downq) > toleranceq) {
        return dq;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

struct Sweep {
    std::atomic<std::uint64_t> checked{0}, wrong{0}, undecided{0}, slow{0}, unknown{0};
    std::atomic<std::uint64_t> approximateOff{0};
    std::atomic<std::uint32_t> firstWrong{0};
};

// Every `stride`-th float from `first` to `last` (bit patterns, both positive), on threads.
void SweepFloats(std::uint32_t first, std::uint32_t last, std::uint32_t stride, Sweep& sweep) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([=, &sweep] {
            std::uint64_t checked = 0, wrong = 0, undecided = 0, slow = 0, unknown = 0;
            std::uint64_t approximateOff = 0;
            for (std::uint64_t b = first + std::uint64_t{t} * stride; b <= last;
                 b += std::uint64_t{threads} * stride) {
                const float x = floatOf(static_cast<std::uint32_t>(b));
                detail::CosinePath path;
                const double got = detail::Cosine(x, path);
                const double want = ReferenceCosine(x);
                ++checked;
                // The short path's promise: within 2^-43 of the true cosine, so within
                // 2^-43 - 2^-54 of the correctly rounded one.
                approximateOff += std::fabs(detail::ApproximateCosine(x) - got) > 0x1p-43 - 0x1p-54;
                if (path == detail::CosinePath::Undecided) {
                    ++undecided;
                }
                if (path == detail::CosinePath::Slow) {
                    ++slow;
                }
                if (std::isnan(want)) {
                    ++unknown;
                } else if (got != want) {
                    if (wrong++ == 0) {
                        sweep.firstWrong = static_cast<std::uint32_t>(b);
                    }
                }
            }
            sweep.checked += checked;
            sweep.wrong += wrong;
            sweep.undecided += undecided;
            sweep.slow += slow;
            sweep.unknown += unknown;
            sweep.approximateOff += approximateOff;
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
}

// A flake's phase lies between -12 (a spawn limit of 5 less 17) and 53 (the largest limit).
// The cosine is even and takes the magnitude first, so the floats from 2^-27 to 53 hold
// every phase whose cosine is not 1. Under the sanitizers the sweep takes every 7th float.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr std::uint32_t kStride = 7;
#else
constexpr std::uint32_t kStride = 1;
#endif

TEST(Cosine, CorrectlyRoundedForEveryPhaseAFlakeCanHave) {
    Sweep sweep;
    SweepFloats(bitsOf(0x1p-27f), bitsOf(53.0f), kStride, sweep);
    std::printf("%llu floats, %llu on the long path\n",
                static_cast<unsigned long long>(sweep.checked.load()),
                static_cast<unsigned long long>(sweep.slow.load()));
    EXPECT_GT(sweep.checked.load(), (bitsOf(53.0f) - bitsOf(0x1p-27f)) / kStride);
    EXPECT_EQ(sweep.undecided.load(), 0u);
    EXPECT_EQ(sweep.unknown.load(), 0u);
    EXPECT_EQ(sweep.wrong.load(), 0u) << "first at " << floatOf(sweep.firstWrong.load());
    EXPECT_EQ(sweep.approximateOff.load(), 0u);
    // The long path is the exception; a larger share means the short one lost precision.
    EXPECT_LT(sweep.slow.load(), sweep.checked.load() / 20);
}

TEST(Cosine, EvenAndOneNearZero) {
    // Below 2^-27, 1 - x^2/2 lies above 1 - 2^-55, nearer to 1 than to the double below it.
    const float ones[] = {0.0f, -0.0f, 1e-45f, 1e-20f, 0x1p-28f, std::nextafter(0x1p-27f, 0.0f)};
    for (float x : ones) {
        EXPECT_EQ(Cosine(x), 1.0) << x;
        EXPECT_EQ(Cosine(x), ReferenceCosine(x)) << x;
        EXPECT_LE(std::fabs(detail::ApproximateCosine(x) - 1.0), 0x1p-43 - 0x1p-54) << x;
    }
    std::mt19937 gen(20261220);
    std::uniform_real_distribution<float> phases(-12.0f, 53.0f);
    for (int i = 0; i < 100000; ++i) {
        const float x = phases(gen);
        ASSERT_EQ(Cosine(-x), Cosine(x)) << x;
        ASSERT_EQ(Cosine(x), ReferenceCosine(x)) << x;
        ASSERT_EQ(detail::ApproximateCosine(-x), detail::ApproximateCosine(x)) << x;
    }
}

TEST(Cosine, TheCarefulCases) {
    // Floats nearest to multiples of pi/2, where the reduction cancels most, and the ends.
    std::vector<float> cases = {53.0f, 12.0f, 0x1p-27f, 59.99f, 1.0f, 0.5f, 0.785398f, 0.8f};
    for (int n = 1; n <= 38; ++n) {
        const float near = static_cast<float>(n * 1.5707963267948966);
        for (float x = std::nextafter(near, 0.0f), i = 0; i < 3;
             ++i, x = std::nextafter(x, 100.0f)) {
            cases.push_back(x);
        }
    }
    for (float x : cases) {
        detail::CosinePath path;
        const double got = detail::Cosine(x, path);
        EXPECT_NE(path, detail::CosinePath::Undecided) << x;
        EXPECT_EQ(got, ReferenceCosine(x)) << x;
    }
}

// x + k c in quadruple precision, exact wherever x and k c lie within 113 bits of each other,
// then rounded once to float.
float ReferenceSum(float x, float k, double c) {
    return static_cast<float>(static_cast<__float128>(x) +
                              static_cast<__float128>(k) * static_cast<__float128>(c));
}

TEST(SwayedX, ExactSumRoundsOnce) {
    struct Case {
        float x, k;
        double c;
    };
    const Case cases[] = {
        {509.999969f, 15.0f, 1.0},  // lands on 525 only as a float sum
        {0.0f, 99.0f, -1.0},        // to -99 exactly
        {50.0f, 50.0f, -1.0},       // to zero
        {4.66e-5f, 7.0f, 0.0},      // no move
        {1440.0f, 9.0f, 0x1p-60},   // far below x's last place
        {1440.0f, 9.0f, -0x1p-60},
        {1.0f, 1.0f, 0x1p-24},                  // a tie, to even: stays 1
        {1.0f, 1.0f, 0x1p-24 + 0x1p-80},        // just past the tie
        {1.0f, 1.0f, 0x1.8p-23},                // a tie, to even: up
        {100.0f, 64.0f, -1.5625 + 0x1p-40},     // cancels to a tiny sum
        {3.0f, 5.0f, 0.2 - 3.0 / 5.0 + 1e-17},  // x + k c near 1
    };
    for (const Case& t : cases) {
        EXPECT_EQ(detail::SwayedXExact(t.x, t.k, t.c), ReferenceSum(t.x, t.k, t.c))
            << t.x << " + " << t.k << " x " << t.c;
    }
}

// A strength of 0 gives k = 0: x stays as it is, however small.
TEST(SwayedX, NoMoveWithoutStrength) {
    for (float x : {0.0f, 1e-45f, 1e-40f, 0x1p-126f, 5.5f, 1440.0f}) {
        for (float phase : {0.0f, 1.5707964f, -12.0f, 53.0f}) {
            EXPECT_EQ(SwayedX(x, 0.0f, phase), x) << x << " " << phase;
        }
    }
}

// Flake-like moves, and moves aimed at the middle between two floats and at cancellations,
// where the short path must give way to the exact one.
TEST(SwayedX, EqualsTheExactSumOfTheCorrectlyRoundedCosine) {
    std::mt19937 gen(92211);
    std::uniform_real_distribution<float> positions(0.0f, 2000.0f);
    std::uniform_int_distribution<int> ks(5, 99);
    std::uniform_real_distribution<float> phases(-12.0f, 53.0f);
    int longPaths = 0, plainLongPaths = 0, plain = 0;
    for (int i = 0; i < 300000; ++i) {
        float x = positions(gen);
        const auto k = static_cast<float>(ks(gen));
        const float phase = phases(gen);
        const double c = Cosine(phase);
        if (i % 3 == 1) {
            // x + k c on the middle above a float near x, but for x's own rounding.
            const float near = positions(gen);
            const double middle = (static_cast<double>(near) + std::nextafter(near, 4000.0f)) / 2;
            x = static_cast<float>(middle - k * c);
        } else if (i % 3 == 2) {
            x = static_cast<float>(-k * c);  // cancels
        }
        if (!(x >= 0)) {
            continue;
        }
        bool shortPath;
        const float got = detail::SwayedX(x, k, phase, shortPath);
        ASSERT_EQ(got, ReferenceSum(x, k, c)) << x << " " << k << " " << phase;
        ASSERT_EQ(detail::SwayedXExact(x, k, c), ReferenceSum(x, k, c))
            << x << " " << k << " " << c;
        ASSERT_EQ(SwayedX(x, k, phase), got);
        longPaths += !shortPath;
        plain += i % 3 == 0;
        plainLongPaths += i % 3 == 0 && !shortPath;
    }
    // The aimed moves took the long path, and plain ones all but never do.
    EXPECT_GT(longPaths, 1000);
    EXPECT_LT(plainLongPaths, plain / 1000);
}

}  // namespace
}  // namespace velmora::scene
