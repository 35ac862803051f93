// The snow scene: flake counts, fresh flakes, and what a tick leaves on the Canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/headless/headless_platform.hpp"
#include "scene/snow_scene.hpp"
#include "shell/form.hpp"

namespace velmora::scene {
namespace {

class FakeSettings : public SettingsReader {
  public:
    int amount = 2;
    int strength = 1;
    EffectMode effect = EffectMode::None;
    int SnowAmount() const override { return amount; }
    int SnowStrength() const override { return strength; }
    bool IsEffect(EffectMode mode) const override { return effect == mode; }
};

// A backdrop with a different colour in every pixel, so any misplaced copy shows.
platform::Image MakeBackdrop() {
    platform::Image picture(135, 151);
    for (int y = 0; y < 151; ++y) {
        for (int x = 0; x < 135; ++x) {
            picture.at(x, y) = toPixel((y << 8) | x | 0x400000);
        }
    }
    return picture;
}

class SceneTest : public ::testing::Test {
  protected:
    SceneTest()
        : window(hp.createWindow("Form1")),
          canvas(window->surface(), hp.screenScale()),
          backdrop(MakeBackdrop()),
          context{canvas, settings, random, backdrop.view(),
                  [this] { shell::ShowAndLetEventsRun(*window, hp); }} {
        scene.FillTables();
        resize(96, 142);
    }

    void resize(int w, int h) { window->setPixelSize({w, h}); }

    Colour pixel(int x, int y) const {
        return canvas.Point(static_cast<float>(x * 15), static_cast<float>(y * 15));
    }

    // A scene of one flake with a still sway, for steering one flake exactly.
    Flake& single(float x, float y, float size, float fallStep, float floorInset) {
        scene.strengthFactor = 1;
        scene.flakeCount = 1;
        Flake f{};
        f.phaseStep = 0;
        f.phase = 0;  // cos 0 = 1: the sway moves right by k, 5 to 9 twips
        f.phaseLimit = 100;
        f.x = x;
        f.y = y;
        f.size = size;
        f.fallStep = fallStep;
        f.floorInset = floorInset;
        f.color = 0xC0C0C0;
        scene.flakes = {f};
        return scene.flakes[0];
    }

    platform::headless::HeadlessPlatform hp;
    std::unique_ptr<platform::Window> window;
    Canvas canvas;
    FakeSettings settings;
    Random random{42};
    platform::Image backdrop;
    SnowScene scene;
    SceneContext context;
};

struct CountCase {
    int width, height;
    int counts[4];
};

TEST_F(SceneTest, FlakeCountsOfTheSixWindows) {
    const CountCase cases[] = {
        {96, 96, {11, 23, 92, 368}},    {96, 142, {17, 34, 136, 545}}, {65, 142, {11, 23, 92, 369}},
        {127, 107, {16, 33, 135, 543}}, {96, 94, {11, 22, 90, 360}},   {86, 85, {9, 18, 73, 292}},
        {4, 4, {0, 0, 0, 0}},
    };
    for (const CountCase& c : cases) {
        resize(c.width, c.height);
        for (int amount = 0; amount < 4; ++amount) {
            settings.amount = amount;
            RebuildScene(scene, context);
            EXPECT_EQ(scene.flakeCount, c.counts[amount]) << c.width << "x" << c.height;
            EXPECT_EQ(scene.flakes.size(), static_cast<std::size_t>(c.counts[amount]));
        }
    }
}

TEST_F(SceneTest, RebuildClearsTheCanvasAndDrawsNoFlake) {
    canvas.SetBackColor(0xFFFFFF);
    RebuildScene(scene, context);
    for (int y = 0; y < 142; ++y) {
        for (int x = 0; x < 96; ++x) {
            ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.BackColor(), 0);
    EXPECT_EQ(scene.backgroundColor, 0);
    EXPECT_EQ(scene.strengthFactor, 2);
}

TEST_F(SceneTest, RebuildingAgainKeepsTheCountWithNewFlakes) {
    RebuildScene(scene, context);
    const std::vector<Flake> first = scene.flakes;
    RebuildScene(scene, context);
    ASSERT_EQ(scene.flakes.size(), first.size());
    int same = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        same += first[i].x == scene.flakes[i].x && first[i].y == scene.flakes[i].y;
    }
    EXPECT_LT(same, 3);
}

TEST_F(SceneTest, FreshFlakesLieInTheirRangesOverManySeeds) {
    const int maxFall[] = {9, 14, 54};
    for (EffectMode effect : {EffectMode::None, EffectMode::Fog, EffectMode::Backdrop}) {
        for (int strength = 0; strength < 3; ++strength) {
            settings.effect = effect;
            settings.strength = strength;
            settings.amount = 3;
            bool sawSmall = false, sawLarge = false, sawMinGrey = false;
            for (std::uint64_t seed = 1; seed <= 20; ++seed) {
                random.Seed(seed);
                RebuildScene(scene, context);
                for (const Flake& f : scene.flakes) {
                    ASSERT_GE(f.x, 0);
                    ASSERT_LT(f.x, 1440);
                    ASSERT_EQ(f.x, std::floor(f.x));
                    ASSERT_GE(f.y, -1065);
                    ASSERT_LE(f.y, 0);
                    ASSERT_GE(f.phaseStep, 0);
                    ASSERT_LE(f.phaseStep, 0.0991f);
                    ASSERT_FLOAT_EQ(std::round(f.phaseStep * 1000), f.phaseStep * 1000);
                    ASSERT_GE(f.phaseLimit, 5);
                    ASSERT_LE(f.phaseLimit, 40);
                    ASSERT_LE(f.phase, f.phaseLimit);
                    ASSERT_GE(f.phase, f.phaseLimit - 17);
                    ASSERT_GE(f.fallStep, 5);
                    ASSERT_LE(f.fallStep, maxFall[strength]);
                    ASSERT_GE(f.floorInset, 0);
                    ASSERT_LE(f.floorInset, 74);
                    const Colour grey = f.color & 0xFF;
                    ASSERT_EQ(f.color, grey * 0x010101);
                    ASSERT_GE(grey, effect == EffectMode::Backdrop ? 192 : 128);
                    ASSERT_LE(grey, 255);
                    sawMinGrey |= grey == (effect == EffectMode::Backdrop ? 192 : 128);
                    ASSERT_TRUE(f.size == 0 || f.size == 15) << f.size;
                    sawSmall |= f.size == 0;
                    sawLarge |= f.size == 15;
                    // Freshly built: black where inside, no colour where outside.
                    const auto expect = [&](float x, float y) {
                        return y < 0 || x >= 1440 ? -1 : 0;
                    };
                    ASSERT_EQ(f.savedTopLeft, expect(f.x, f.y));
                    if (f.size > 0) {
                        ASSERT_EQ(f.savedTopRight, expect(f.x + 15, f.y));
                        ASSERT_EQ(f.savedBottomLeft, expect(f.x, f.y + 15));
                        ASSERT_EQ(f.savedBottomRight, expect(f.x + 15, f.y + 15));
                    } else {
                        ASSERT_EQ(f.savedTopRight, 0);
                        ASSERT_EQ(f.savedBottomLeft, 0);
                        ASSERT_EQ(f.savedBottomRight, 0);
                    }
                }
            }
            EXPECT_TRUE(sawSmall && sawLarge);
            EXPECT_TRUE(sawMinGrey);
        }
    }
}

TEST_F(SceneTest, LandingLineEqualDoesNotLandBeyondDoes) {
    const float h = canvas.Height();  // 2130
    Flake& f = single(470, h - 30 - 10, 0, 10, 30);
    StepScene(scene, context);
    EXPECT_EQ(f.y, h - 30);  // on the line: still falling
    StepScene(scene, context);
    EXPECT_LE(f.y, 0);  // landed and spawned again
    // The settled pixel stays where the flake landed: x 480..488, y 2110.
    EXPECT_EQ(pixel(32, 140), 0xC0C0C0);
}

TEST_F(SceneTest, WrapsAtBothSides) {
    const struct {
        float x;
        float phase;
        float expected;
    } cases[] = {
        {1436, 0, 0},                           // beyond the right edge goes to 0
        {1430, 0, -1},                          // 1435..1439 stays inside
        {3, std::numbers::pi_v<float>, 1440},   // below 0 goes to exactly W
        {1440, std::numbers::pi_v<float>, -1},  // from W back inside
    };
    for (const auto& c : cases) {
        Flake& f = single(c.x, 0, 0, 5, 0);
        f.phase = c.phase;
        StepScene(scene, context);
        if (c.expected >= 0) {
            EXPECT_EQ(f.x, c.expected) << c.x;
        } else {
            EXPECT_GT(f.x, 0) << c.x;
            EXPECT_LT(f.x, 1440) << c.x;
        }
    }
}

TEST_F(SceneTest, LandingOutsideTheCanvasSettlesNothing) {
    RebuildScene(scene, context);
    const float h = canvas.Height();
    Flake& f = single(1436, h - 65, 15, 10, 60);  // lands at x beyond W, then wraps
    StepScene(scene, context);
    EXPECT_LE(f.y, 0);
    for (int y = 130; y < 142; ++y) {
        for (int x = 0; x < 96; ++x) {
            EXPECT_EQ(pixel(x, y), 0) << x << "," << y;
        }
    }
}

TEST_F(SceneTest, NoneLeavesNoTrailAndSettlesOnlyInTheBottomFiveRows) {
    settings.effect = EffectMode::None;
    settings.amount = 3;
    settings.strength = 2;
    resize(96, 96);
    RebuildScene(scene, context);
    for (int tick = 0; tick < 300; ++tick) {
        StepScene(scene, context);
    }
    // Take every live flake off as the next tick would; what stays is settled snow.
    for (const Flake& f : scene.flakes) {
        canvas.LineExtent(f.x, f.y, f.size, f.size, 0);
    }
    int settled = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            if (pixel(x, y) != 0) {
                ASSERT_GE(y, 91) << "trail at " << x << "," << y;
                ++settled;
            }
        }
    }
    EXPECT_GT(settled, 20);
}

TEST_F(SceneTest, FogOneFlakeCrossingLeavesTheCanvasAsItWas) {
    settings.effect = EffectMode::Fog;
    RebuildScene(scene, context);
    for (int y = 0; y < 142; ++y) {
        for (int x = 0; x < 96; ++x) {
            canvas.PSet(static_cast<float>(x * 15), static_cast<float>(y * 15),
                        (x * 7 + y * 13) & 0xFFFF);
        }
    }
    std::vector<Colour> before;
    for (int y = 0; y < 142; ++y) {
        for (int x = 0; x < 96; ++x) {
            before.push_back(pixel(x, y));
        }
    }
    Flake& f = single(700, -30, 15, 7, 0);
    f.savedTopLeft = f.savedTopRight = f.savedBottomLeft = f.savedBottomRight = -1;
    scene.strengthFactor = 0;  // no sway: the flake falls straight down
    int ticks = 0;
    while (f.y < 2000 && ticks < 1000) {
        StepScene(scene, context);
        ++ticks;
    }
    ASSERT_GT(ticks, 250);
    // Only the flake's own box differs, and it holds what lay beneath.
    const int c = canvas.column(f.x), r = canvas.row(f.y);
    for (int y = 0; y < 142; ++y) {
        for (int x = 0; x < 96; ++x) {
            const bool under = (x == c || x == c + 1) && (y == r || y == r + 1);
            const Colour now = pixel(x, y);
            const Colour was = before[static_cast<std::size_t>(y * 96 + x)];
            if (under) {
                EXPECT_EQ(now, 0xC0C0C0);
            } else {
                ASSERT_EQ(now, was) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(f.savedTopLeft, before[static_cast<std::size_t>(r * 96 + c)]);
    EXPECT_EQ(f.savedBottomRight, before[static_cast<std::size_t>((r + 1) * 96 + c + 1)]);
}

TEST_F(SceneTest, BackdropTickIsThePictureWithExactlyThatTicksBoxes) {
    settings.effect = EffectMode::Backdrop;
    settings.amount = 2;
    resize(86, 85);
    RebuildScene(scene, context);
    StepScene(scene, context);
    platform::Image expected(86, 85);
    for (int y = 0; y < 85; ++y) {
        for (int x = 0; x < 86; ++x) {
            expected.at(x, y) = backdrop.at(x, y + 66);  // bottom-left part: rows 66..150
        }
    }
    platform::Surface expectSurface;
    expectSurface.resize(86, 85);
    std::copy(expected.pixels.begin(), expected.pixels.end(), expectSurface.data());
    Canvas expectCanvas(expectSurface, hp.screenScale());
    for (const Flake& f : scene.flakes) {
        expectCanvas.LineExtent(f.x, f.y, f.size, f.size, f.color);
    }
    for (int y = 0; y < 85; ++y) {
        for (int x = 0; x < 86; ++x) {
            ASSERT_EQ(pixel(x, y),
                      expectCanvas.Point(static_cast<float>(x * 15), static_cast<float>(y * 15)))
                << x << "," << y;
        }
    }
}

TEST_F(SceneTest, TickWithoutFlakesPaintsBackdropShowsWindowAndPassesEvents) {
    resize(4, 4);
    settings.amount = 3;
    settings.effect = EffectMode::Backdrop;
    RebuildScene(scene, context);
    ASSERT_EQ(scene.flakeCount, 0);
    window->setVisible(false);
    const int passes = hp.eventPasses();
    StepScene(scene, context);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(hp.eventPasses(), passes + 1);
    EXPECT_EQ(pixel(0, 0), toColour(backdrop.at(0, 147)));
    EXPECT_EQ(pixel(3, 3), toColour(backdrop.at(3, 150)));
}

// y = -(n div 2) negates a whole number: a spawn with n = 0 or 1 starts at +0, never -0.
TEST_F(SceneTest, SpawnAtTheTopEdgeIsPositiveZero) {
    RebuildScene(scene, context);  // 96 x 142 pixels: H = 2130 twips
    for (std::uint64_t seed : {294u, 14475u}) {
        Random probe(seed);
        probe.Next();
        const float n = std::nearbyint(probe.Next() * 2130.0f);
        ASSERT_LE(n, 1.0f) << seed;  // the second draw picks y
        random.Seed(seed);
        SpawnFlake(scene, context, 1);
        EXPECT_EQ(scene.flakes[0].y, 0.0f) << seed;
        EXPECT_FALSE(std::signbit(scene.flakes[0].y)) << seed;
    }
}

// The tick's last act, once per tick: every flake is drawn by then, and nothing after it.
TEST_F(SceneTest, AfterTickRunsOnceAfterTheLastFlake) {
    settings.amount = 3;
    for (EffectMode effect : {EffectMode::None, EffectMode::Fog, EffectMode::Backdrop}) {
        settings.effect = effect;
        RebuildScene(scene, context);
        const platform::Surface& surface = window->surface();
        const std::vector<platform::Pixel> before(
            surface.data(), surface.data() + surface.width() * surface.height());
        int calls = 0;
        std::vector<platform::Pixel> seen;
        context.afterTick = [&] {
            ++calls;
            seen.assign(surface.data(), surface.data() + surface.width() * surface.height());
        };
        StepScene(scene, context);
        EXPECT_EQ(calls, 1);
        EXPECT_NE(seen, before) << "nothing was drawn before the tick ended";
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), surface.data()))
            << "the tick drew after its end";
    }
}

TEST_F(SceneTest, SwayStepZeroKeepsThePhaseAndStrengthTenMovesUpTo99) {
    settings.strength = 2;
    RebuildScene(scene, context);
    Flake& f = single(700, -500, 0, 5, 0);
    scene.strengthFactor = 10;
    float minMove = 1e9f, maxMove = 0;
    for (int i = 0; i < 200; ++i) {
        const float before = f.x;
        StepScene(scene, context);
        EXPECT_EQ(f.phase, 0);
        const float move = f.x - before;
        minMove = std::min(minMove, move);
        maxMove = std::max(maxMove, move);
        f.x = 700;
        f.y = -500;
    }
    EXPECT_GE(minMove, 50);
    EXPECT_LE(maxMove, 99);
    EXPECT_GE(maxMove, 95);
}

TEST_F(SceneTest, SwayValuesDrawnAnewOncePhasePassesItsLimit) {
    Flake& f = single(700, -500, 0, 5, 0);
    f.phase = 10;
    f.phaseLimit = 10;
    f.phaseStep = 0.5f;
    StepScene(scene, context);
    EXPECT_GE(f.phaseStep, 0.0030f);
    EXPECT_LE(f.phaseStep, 0.0130f);
    EXPECT_GE(f.phaseLimit, 18);
    EXPECT_LE(f.phaseLimit, 53);
    EXPECT_GE(f.phase, f.phaseLimit - 17);
}

// Seeds whose first draw is a given r, found by search.
constexpr std::uint64_t kSeedFirstDrawLargest = 6789416;  // r = 1 - 2^-24
constexpr std::uint64_t kSeedFirstDraw0_06 = 18339929;    // r = 0.0600000024 (1006633 / 2^24)
constexpr std::uint64_t kSeedFirstDraw0_44 = 29473768;    // r = 0.439999938 (7381974 / 2^24)

TEST_F(SceneTest, SeedsGiveTheirFirstDraws) {
    Random largest(kSeedFirstDrawLargest), small(kSeedFirstDraw0_06), mid(kSeedFirstDraw0_44);
    EXPECT_EQ(largest.Next(), 1.0f - 1.0f / 16777216.0f);
    EXPECT_EQ(small.Next(), 1006633.0f / 16777216.0f);
    EXPECT_EQ(mid.Next(), 7381974.0f / 16777216.0f);
}

// The sideways move is (r + 1) x 5 x strength rounded down, from the exact sum: as floats r + 1
// rounds to 2 for the largest r (a move of 10 x strength) and to 1.05999994 for r = 0.06 (52
// where the value is 53.0000001).
TEST_F(SceneTest, SwayStepIsRoundedDownFromTheExactSum) {
    const struct {
        std::uint64_t seed;
        int strengthFactor;
        float move;
    } cases[] = {
        {kSeedFirstDrawLargest, 1, 9},   {kSeedFirstDrawLargest, 2, 19},
        {kSeedFirstDrawLargest, 10, 99}, {kSeedFirstDraw0_06, 10, 53},
        {kSeedFirstDraw0_44, 10, 71},    {kSeedFirstDraw0_44, 1, 7},
    };
    for (const auto& c : cases) {
        Flake& f = single(700, -500, 0, 5, 0);  // phase 0: the move is k itself
        scene.strengthFactor = c.strengthFactor;
        random.Seed(c.seed);
        StepScene(scene, context);
        EXPECT_EQ(f.x - 700, c.move) << c.seed << " x " << c.strengthFactor;
    }
}

// The redrawn sway step is (r x 100 + 30 rounded down) / 10000: for the largest r the float sum
// rounds to 130 and gave 0.0130.
TEST_F(SceneTest, RedrawnPhaseStepStaysBelow0_013) {
    Flake& f = single(700, -500, 0, 5, 0);
    f.phase = 10;
    f.phaseLimit = 10;
    f.phaseStep = 0.5f;
    random.Seed(kSeedFirstDrawLargest);  // the first draw of the tick is the new step
    StepScene(scene, context);
    EXPECT_EQ(f.phaseStep, 129.0f / 10000.0f);
}

// A two-by-two flake whose x lies just below a column edge: its box once covered three
// columns and Fog never put the middle one back.
TEST_F(SceneTest, FogFlakeJustBelowAColumnEdgeLeavesNothingBehind) {
    settings.effect = EffectMode::Fog;
    RebuildScene(scene, context);
    for (const float x : {14.999999f, 509.999969f, 1019.99994f}) {
        canvas.SetBackColor(0x102030);
        Flake& f = single(x, 300, 15, 7, 0);
        scene.strengthFactor = 0;  // no sway
        f.savedTopLeft = f.savedTopRight = f.savedBottomLeft = f.savedBottomRight = 0x102030;
        for (int tick = 0; tick < 20; ++tick) {
            StepScene(scene, context);
        }
        const int c = canvas.column(f.x), r = canvas.row(f.y);
        for (int y = 0; y < 142; ++y) {
            for (int px = 0; px < 96; ++px) {
                const bool under = (px == c || px == c + 1) && (y == r || y == r + 1);
                ASSERT_EQ(pixel(px, y), under ? 0xC0C0C0 : 0x102030) << x << ": " << px << "," << y;
            }
        }
    }
}

// The backdrop's source row is the picture's rows less the window's, in whole pixels: at 14.4
// twips per pixel the difference in twips divided back gave 50.99999 and row 50 for a window
// of 100 rows.
TEST_F(SceneTest, BackdropSourceRowIsCountedInWholePixels) {
    hp.setTwipsPerPixel(14.4f, 14.4f);
    settings.effect = EffectMode::Backdrop;
    settings.amount = 0;
    for (const int rows : {4, 52, 100, 151}) {
        resize(4, rows);
        RebuildScene(scene, context);
        ASSERT_EQ(scene.flakeCount, 0);
        StepScene(scene, context);
        for (int y = 0; y < rows; ++y) {
            ASSERT_EQ(canvas.PointAt(0, y), toColour(backdrop.at(0, 151 - rows + y)))
                << rows << " rows, row " << y;
        }
    }
}

// A Canvas larger than the picture, as at 12 twips per pixel: the part the picture leaves
// uncovered is cleared every tick, so no flake leaves a trail there.
TEST_F(SceneTest, BackdropOnALargerCanvasLeavesNoTrail) {
    hp.setTwipsPerPixel(12, 12);
    settings.effect = EffectMode::Backdrop;
    settings.amount = 3;
    settings.strength = 2;
    const struct { int width, height; } sizes[] = {{120, 178}, {159, 134}, {140, 160}};
    for (const auto& size : sizes) {
        resize(size.width, size.height);
        RebuildScene(scene, context);
        for (int tick = 0; tick < 300; ++tick) {
            StepScene(scene, context);
        }
        platform::Surface expectSurface;
        expectSurface.resize(size.width, size.height);
        Canvas expect(expectSurface, hp.screenScale());
        expect.SetBackColor(0);
        expect.PaintPicturePixels(backdrop.view(), 0, size.height - 151, 135, 151, 0, 0);
        for (const Flake& f : scene.flakes) {
            expect.LineExtent(f.x, f.y, f.size, f.size, f.color);
        }
        // Flakes that landed in the last tick drew their box in the bottom five rows and were
        // spawned again; above those rows the Canvas is the picture and the live flakes alone.
        int uncovered = 0;
        for (int y = 0; y < size.height - 6; ++y) {
            for (int x = 0; x < size.width; ++x) {
                uncovered += x >= 135 || y < size.height - 151;
                ASSERT_EQ(canvas.PointAt(x, y), expect.PointAt(x, y))
                    << size.width << "x" << size.height << " at " << x << "," << y;
            }
        }
        EXPECT_GT(uncovered, 0);
    }
}

}  // namespace
}  // namespace velmora::scene
