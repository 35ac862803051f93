// Seeded runs of the scene over thousands of ticks, pinned to hashes of every frame and of the
// flakes after every tick; any change in what a tick computes or draws shows here.
//
// The values were first taken when every product and sum of the random draws, and the
// quotient that picks a pixel, were 32-bit floats. Since they are exact until the value is
// stored, five runs changed, each at the first place where a float had rounded across a
// whole number (tick, flake, draw):
//   None96x142      rebuild, flake 1: spawn y with r = 0.565962434, r x 2130 = 1205.49998 gave
//                   1206 as a float product and 1205 exact (then 6 more such draws);
//   Fog96x142       tick 127, flake 189: x = 509.999969, the float sum x + 15 = 525 put the
//                   two-by-two box over columns 33..35; exactly, 33..34;
//   Backdrop96x142  tick 279, flake 338: sway r = 0.439999938, (r + 1) x 50 = 71.999997 gave 72
//                   as floats, 71 exact;
//   Fog65x142       tick 144, flake 166: sway r = 0.799999952, (r + 1) x 10: 18 against 17;
//   Fog120x120At12  tick 36, flake 292: sway r = 0.819999933, (r + 1) x 50: 91 against 90.
// With the float results put back at exactly those places, all nine runs gave the first values
// again; the four other runs met no such draw and kept theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/headless/headless_platform.hpp"
#include "scene/snow_scene.hpp"

namespace velmora::scene {
namespace {

class FixedSettings : public SettingsReader {
  public:
    FixedSettings(int amount, int strength, EffectMode effect)
        : amount_(amount), strength_(strength), effect_(effect) {}
    int SnowAmount() const override { return amount_; }
    int SnowStrength() const override { return strength_; }
    bool IsEffect(EffectMode mode) const override { return effect_ == mode; }

  private:
    int amount_, strength_;
    EffectMode effect_;
};

// A picture with a different colour in every pixel, independent of the program's artwork.
platform::Image PatternBackdrop() {
    platform::Image picture(135, 151);
    for (int y = 0; y < 151; ++y) {
        for (int x = 0; x < 135; ++x) {
            picture.at(x, y) = toPixel((y << 8) | x | 0x300000);
        }
    }
    return picture;
}

// FNV-1a over 64-bit words.
struct Hash {
    std::uint64_t value = 14695981039346656037ULL;
    void add(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (; bytes >= 8; bytes -= 8, p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            value = (value ^ word) * 1099511628211ULL;
        }
        for (; bytes > 0; --bytes, ++p) {
            value = (value ^ *p) * 1099511628211ULL;
        }
    }
};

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

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

struct Outcome {
    std::uint64_t frames, flakes;
};

Outcome RunCase(const GoldenCase& c) {
    platform::headless::HeadlessPlatform hp;
    hp.setTwipsPerPixel(c.twipsPerPixel, c.twipsPerPixel);
    auto window = hp.createWindow("Form1");
    window->setPixelSize({c.width, c.height});
    Canvas canvas(window->surface(), hp.screenScale());
    FixedSettings settings(c.amount, c.strength, c.effect);
    Random random(c.seed);
    const platform::Image backdrop = PatternBackdrop();
    SceneContext context{canvas, settings, random, backdrop.view(), window.get(), &hp};
    SnowScene scene;
    scene.FillTables();
    RebuildScene(scene, context);
    Hash frames, flakes;
    const platform::Surface& surface = window->surface();
    const std::size_t frameBytes =
        static_cast<std::size_t>(surface.width()) * surface.height() * sizeof(platform::Pixel);
    for (int tick = 0; tick < c.ticks; ++tick) {
        StepScene(scene, context);
        frames.add(surface.data(), frameBytes);
        flakes.add(scene.flakes.data(), scene.flakes.size() * sizeof(Flake));
    }
    return {frames.value, flakes.value};
}

// Each effect in the largest scene, other windows, amounts and strengths, and a screen of 12
// twips per pixel; every window lies inside the backdrop picture.
const GoldenCase kCases[] = {
    {"None96x142", EffectMode::None, 96, 142, 3, 2, 15.0f, 1, 3000, 0xd1d59f896c2bd25cULL,
     0xd78e1035353d400cULL},
    {"Fog96x142", EffectMode::Fog, 96, 142, 3, 2, 15.0f, 2, 3000, 0x5585fbaa70411058ULL,
     0xbb6b775b9b471ce7ULL},
    {"Backdrop96x142", EffectMode::Backdrop, 96, 142, 3, 2, 15.0f, 3, 3000, 0x25036500b1c6654bULL,
     0x5a54a66bfd478121ULL},
    {"None127x107", EffectMode::None, 127, 107, 2, 0, 15.0f, 4, 2500, 0x98cb4db6dcab78e0ULL,
     0x3af554cf6889360aULL},
    {"Fog65x142", EffectMode::Fog, 65, 142, 3, 1, 15.0f, 5, 2500, 0x040fca54344afd93ULL,
     0xce3331e7dcf4aa63ULL},
    {"Backdrop86x85", EffectMode::Backdrop, 86, 85, 1, 1, 15.0f, 6, 2500, 0x32a621cb5d634685ULL,
     0x09574140cfd0e7a3ULL},
    {"Fog120x120At12", EffectMode::Fog, 120, 120, 3, 2, 12.0f, 7, 2500, 0x17c33e894bccc9acULL,
     0x667353b1f4ced0bfULL},
    {"None120x117At12", EffectMode::None, 120, 117, 3, 1, 12.0f, 8, 2500, 0x09a18159fd435bb8ULL,
     0xa7091ae8880c6dcbULL},
    {"Backdrop120x117At12", EffectMode::Backdrop, 120, 117, 2, 2, 12.0f, 9, 2500,
     0xef21c9137447ba76ULL, 0xbe044b657a0684bdULL},
};

class SceneGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SceneGolden, FramesAndFlakesOfASeededRun) {
    const GoldenCase& c = GetParam();
    const Outcome got = RunCase(c);
    // VELMORA_GOLDEN_PRINT=1 prints the values for the table.
    if (std::getenv("VELMORA_GOLDEN_PRINT") != nullptr) {
        std::printf("%s frames 0x%016llxULL flakes 0x%016llxULL\n", c.name,
                    static_cast<unsigned long long>(got.frames),
                    static_cast<unsigned long long>(got.flakes));
    }
    EXPECT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.flakes, c.flakes);
}

INSTANTIATE_TEST_SUITE_P(Runs, SceneGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& run) {
                             return std::string(run.param.name);
                         });

}  // namespace
}  // namespace velmora::scene
