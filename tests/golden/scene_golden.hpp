// Seeded runs of the scene over thousands of ticks, pinned to hashes of every frame and of the
// flakes after every tick: the one table that the unit tests and the Windows build both check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/snow_scene.hpp"

namespace velmora::scene::golden {

struct GoldenCase {
    const char* name;
    EffectMode effect;
    int width, height;  // pixels
    int amount, strength;
    float twipsPerPixel;
    std::uint64_t seed;
    int ticks;
    std::uint64_t frames;  // every frame after every tick
    std::uint64_t flakes;  // every flake record after every tick
};

struct Outcome {
    std::uint64_t frames, flakes;
};

extern const GoldenCase kCases[];
extern const std::size_t kCaseCount;

// Rebuilds the scene of `c` and runs its ticks; the hashes of what they drew and left.
Outcome RunCase(const GoldenCase& c);

}  // namespace velmora::scene::golden
