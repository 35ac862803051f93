// Seeded runs of the scene over thousands of ticks, pinned to hashes of every frame and of the
// flakes after every tick. The values were taken from the scene before its arithmetic and its
// drawing were reworked; any change in what a tick computes or draws shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    {"None96x142", EffectMode::None, 96, 142, 3, 2, 15.0f, 1, 3000, 0xfb98bbfefdca547cULL,
     0xb0bed505bd3e58a8ULL},
    {"Fog96x142", EffectMode::Fog, 96, 142, 3, 2, 15.0f, 2, 3000, 0xbfcc069707ae6e53ULL,
     0x9ce7e3f5a3d0f38cULL},
    {"Backdrop96x142", EffectMode::Backdrop, 96, 142, 3, 2, 15.0f, 3, 3000, 0x799662d85e1b733aULL,
     0x6c158e44146674cdULL},
    {"None127x107", EffectMode::None, 127, 107, 2, 0, 15.0f, 4, 2500, 0x98cb4db6dcab78e0ULL,
     0x3af554cf6889360aULL},
    {"Fog65x142", EffectMode::Fog, 65, 142, 3, 1, 15.0f, 5, 2500, 0xcbf3052c22466052ULL,
     0x2840a4fd1b81d7a9ULL},
    {"Backdrop86x85", EffectMode::Backdrop, 86, 85, 1, 1, 15.0f, 6, 2500, 0x32a621cb5d634685ULL,
     0x09574140cfd0e7a3ULL},
    {"Fog120x120At12", EffectMode::Fog, 120, 120, 3, 2, 12.0f, 7, 2500, 0xb8649e1cccb39757ULL,
     0x6363485defb09e9fULL},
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
