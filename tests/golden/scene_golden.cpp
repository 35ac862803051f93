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
//
// Then the sway became x + k cos(phase) with the cosine correctly rounded in double and the
// product and sum exact, rounded once into x (it had been a float cosine, a float product and
// a float sum), and a spawn's y the whole-number negation -(n / 2), which makes 0 a +0 where
// the negated float gave -0. Every run's flake hash changed; first changes (tick, flake):
//   None96x142           tick 1, flake 17: x 1305.5448 (float steps 1305.54492); y +0 at tick
//                        478, flake 315; the first frame that differs is tick 352's
//   Fog96x142            tick 1, flake 35: x 412.948029 (412.948059); y tick 104, flake 23;
//                        no frame differs
//   Backdrop96x142       tick 1, flake 23: x 64.6871414 (64.687149); y tick 1296, flake 96;
//                        frames from tick 206
//   None127x107          tick 1, flake 39: x 1692.53503 (1692.53491); y tick 2301, flake 29;
//                        frames from tick 1261
//   Fog65x142            tick 1, flake 42: x 64.5334091 (64.5334167); y tick 357, flake 13;
//                        frames from tick 1272
//   Backdrop86x85        tick 3, flake 15: x 38.0637703 (38.0637741); no y of 0; no frame
//                        differs
//   Fog120x120At12       rebuild, flake 305: y +0; x tick 1, flake 51: 12.6447611
//                        (12.6447601); frames from tick 301
//   None120x117At12      tick 1, flake 11: x 21.7492275 (21.7492294); y tick 739, flake 120;
//                        frames from tick 1629
//   Backdrop120x117At12  tick 1, flake 68: x 124.029137 (124.029129); y tick 259, flake 120;
//                        frames from tick 1044
// With the float sway and the float negation put back, all nine runs gave the values before.
#include "tests/golden/scene_golden.hpp"

#include <cstring>

#include "platform/surface.hpp"

namespace velmora::scene::golden {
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

}  // namespace

// Each effect in the largest scene, other windows, amounts and strengths, and a screen of 12
// twips per pixel; every window lies inside the backdrop picture.
const GoldenCase kCases[] = {
    {"None96x142", EffectMode::None, 96, 142, 3, 2, 15.0f, 1, 3000, 0x5e16bc9d6c89dcabULL,
     0x2fde74c86a8cce03ULL},
    {"Fog96x142", EffectMode::Fog, 96, 142, 3, 2, 15.0f, 2, 3000, 0x5585fbaa70411058ULL,
     0x8f743f65f271fc95ULL},
    {"Backdrop96x142", EffectMode::Backdrop, 96, 142, 3, 2, 15.0f, 3, 3000, 0xd2eef820b1c6654bULL,
     0xb3cda811f294f731ULL},
    {"None127x107", EffectMode::None, 127, 107, 2, 0, 15.0f, 4, 2500, 0x601095ae0a0d87deULL,
     0xbc4cb694b2811023ULL},
    {"Fog65x142", EffectMode::Fog, 65, 142, 3, 1, 15.0f, 5, 2500, 0x3156a6fc06193367ULL,
     0xe9fef74be075bceaULL},
    {"Backdrop86x85", EffectMode::Backdrop, 86, 85, 1, 1, 15.0f, 6, 2500, 0x32a621cb5d634685ULL,
     0x24840209f6c7e077ULL},
    {"Fog120x120At12", EffectMode::Fog, 120, 120, 3, 2, 12.0f, 7, 2500, 0x9d17f93d9a8750a4ULL,
     0xbc0bd85a2a1bc0d1ULL},
    {"None120x117At12", EffectMode::None, 120, 117, 3, 1, 12.0f, 8, 2500, 0x3ea9120dfd435bb8ULL,
     0x35bb6ced4ae9e3b7ULL},
    {"Backdrop120x117At12", EffectMode::Backdrop, 120, 117, 2, 2, 12.0f, 9, 2500,
     0x9c189ff7d3636eb0ULL, 0xd5a4454f5fc4cad9ULL},
};
const std::size_t kCaseCount = sizeof kCases / sizeof kCases[0];

Outcome RunCase(const GoldenCase& c) {
    const platform::ScreenScale scale{c.twipsPerPixel, c.twipsPerPixel};
    platform::Surface surface;
    surface.resize(c.width, c.height);
    Canvas canvas(surface, scale);
    FixedSettings settings(c.amount, c.strength, c.effect);
    Random random(c.seed);
    const platform::Image backdrop = PatternBackdrop();
    SceneContext context{canvas, settings, random, backdrop.view()};
    SnowScene scene;
    scene.FillTables();
    RebuildScene(scene, context);
    Hash frames, flakes;
    const std::size_t frameBytes =
        static_cast<std::size_t>(surface.width()) * surface.height() * sizeof(platform::Pixel);
    for (int tick = 0; tick < c.ticks; ++tick) {
        StepScene(scene, context);
        frames.add(surface.data(), frameBytes);
        flakes.add(scene.flakes.data(), scene.flakes.size() * sizeof(Flake));
    }
    return {frames.value, flakes.value};
}

}  // namespace velmora::scene::golden
