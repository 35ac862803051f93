// The process's one pseudo-random generator: uniform 32-bit floats in [0, 1).
#pragma once

#include <cstdint>

namespace velmora::scene {

// PCG32 (O'Neill): small state, good statistics, and the same sequence on every platform.
class Random {
  public:
    explicit Random(std::uint64_t seed = 0) { Seed(seed); }

    void Seed(std::uint64_t seed) {
        state_ = 0;
        nextBits();
        state_ += seed;
        nextBits();
    }

    // 24 random bits scaled by 2^-24: every value is exact in a float and below 1.
    float Next() { return static_cast<float>(NextSteps()) * (1.0f / 16777216.0f); }
    // The same draw as the whole number of 2^-24 steps it is, for exact arithmetic.
    std::uint32_t NextSteps() { return nextBits() >> 8; }

  private:
    std::uint32_t nextBits() {
        const std::uint64_t old = state_;
        state_ = old * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<std::uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }

    std::uint64_t state_ = 0;
};

}  // namespace velmora::scene
