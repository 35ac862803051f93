// A small seeded random source and value noise for the generator: the same seed draws the
// same pictures on every machine and compiler, which std::uniform_*_distribution does not promise.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora::artgen {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    // SplitMix64.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return uniform() < p; }
    // Uniform whole number in [lo, hi].
    int between(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }

  private:
    std::uint64_t state_;
};

// Smooth lattice noise in [-1, 1]; a hash of the lattice point stands in for a table.
class ValueNoise {
  public:
    explicit ValueNoise(std::uint64_t seed) : seed_(seed) {}

    double at(double x, double y) const {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const auto ix = static_cast<std::int64_t>(fx);
        const auto iy = static_cast<std::int64_t>(fy);
        const double sx = smooth(x - fx);
        const double sy = smooth(y - fy);
        const double top = lerp(lattice(ix, iy), lattice(ix + 1, iy), sx);
        const double bottom = lerp(lattice(ix, iy + 1), lattice(ix + 1, iy + 1), sx);
        return lerp(top, bottom, sy);
    }

    // A few octaves, each half as strong and twice as fine.
    double fractal(double x, double y, int octaves) const {
        double sum = 0.0;
        double amplitude = 1.0;
        double total = 0.0;
        for (int i = 0; i < octaves; ++i) {
            sum += amplitude * at(x, y);
            total += amplitude;
            amplitude *= 0.5;
            x *= 2.0;
            y *= 2.0;
        }
        return sum / total;
    }

  private:
    static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
    static double lerp(double a, double b, double t) { return a + (b - a) * t; }

    double lattice(std::int64_t x, std::int64_t y) const {
        Random r(seed_ ^ (static_cast<std::uint64_t>(x) * 0x27D4EB2Full) ^
                 (static_cast<std::uint64_t>(y) * 0x165667B1ull));
        return r.uniform() * 2.0 - 1.0;
    }

    std::uint64_t seed_;
};

}  // namespace velmora::artgen
