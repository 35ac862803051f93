// The program's cosf, floor and floorf in place of the mingw-w64 runtime's, which measured
// under Wine at a fifth of the animation step's own time. The runtime's cosf goes through its
// long double cosine on the x87 unit; this one reduces the argument by pi/2 in three parts and
// sums the series in double, then rounds once to float. Arguments beyond the reach of the
// reduction, infinities and NaN go to the runtime. The two floors work on the conversion to a
// whole number that SSE2 has, and give the very results of the runtime's.
#include <cstdint>

extern "C" double cos(double x);

namespace {

// pi/2 in three parts, the first two with 33 significant bits, so that n times either is exact
// for every |n| below 2^20.
constexpr double kPio2Hi = 0x1.921fb544p+0;
constexpr double kPio2Mid = 0x1.0b4611a6p-34;
constexpr double kPio2Lo = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kReach = 1.0e5;

// Taylor series on [-pi/4, pi/4]; the first term left out is below 1e-17.
double cosSeries(double r) {
    const double z = r * r;
    double s = 1.0 / 20922789888000.0;  // 1/16!
    s = s * z - 1.0 / 87178291200.0;
    s = s * z + 1.0 / 479001600.0;
    s = s * z - 1.0 / 3628800.0;
    s = s * z + 1.0 / 40320.0;
    s = s * z - 1.0 / 720.0;
    s = s * z + 1.0 / 24.0;
    s = s * z - 0.5;
    return s * z + 1.0;
}

double sinSeries(double r) {
    const double z = r * r;
    double s = 1.0 / 355687428096000.0;  // 1/17!
    s = s * z - 1.0 / 1307674368000.0;
    s = s * z + 1.0 / 6227020800.0;
    s = s * z - 1.0 / 39916800.0;
    s = s * z + 1.0 / 362880.0;
    s = s * z - 1.0 / 5040.0;
    s = s * z + 1.0 / 120.0;
    s = s * z - 1.0 / 6.0;
    return r + r * z * s;
}

}  // namespace

extern "C" float cosf(float x) {
    const double a = static_cast<double>(x);
    if (!(a < kReach && a > -kReach)) {
        return static_cast<float>(cos(a));
    }
    const auto n = static_cast<std::int64_t>(a * kTwoOverPi + (a < 0 ? -0.5 : 0.5));
    const double nd = static_cast<double>(n);
    const double r = ((a - nd * kPio2Hi) - nd * kPio2Mid) - nd * kPio2Lo;
    switch (n & 3) {
        case 0:
            return static_cast<float>(cosSeries(r));
        case 1:
            return static_cast<float>(-sinSeries(r));
        case 2:
            return static_cast<float>(-cosSeries(r));
        default:
            return static_cast<float>(sinSeries(r));
    }
}

extern "C" double floor(double x) {
    // 2^52 and beyond every double is whole; NaN fails the test and comes back as it is.
    if (!(x < 4503599627370496.0 && x > -4503599627370496.0)) {
        return x;
    }
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    if (t == x) {
        return x;  // whole already, the sign of a zero kept
    }
    return t > x ? t - 1.0 : t;
}

extern "C" float floorf(float x) {
    if (!(x < 8388608.0f && x > -8388608.0f)) {  // 2^23
        return x;
    }
    const float t = static_cast<float>(static_cast<std::int32_t>(x));
    if (t == x) {
        return x;
    }
    return t > x ? t - 1.0f : t;
}
