// The window on the desktop's monitors, from the program's entry on the headless backend: a
// stored place that a monitor shows enough of is kept and saved again exactly; a lost one is
// brought back before the window is first shown, and again when the monitors change.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/velmora_app.hpp"
#include "platform/headless/headless_platform.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using platform::Monitor;
using platform::MouseButton;
using platform::PixelPoint;
using platform::PixelRect;
using platform::headless::HeadlessPlatform;
using platform::headless::WindowState;

// Stores a position, or changes the monitors under a running program, and checks where the window
// ends up and what the exit writes. Whole builds a monitor whose usable area is its full area;
// kWithPanel is the one where they differ. Placement writes velmora.ini, starts `run` on the given
// monitors and reads the file back. The rule under test is that at least 24 columns and 24 rows,
// or the full width or height if that is smaller, must show on a monitor; otherwise the window is
// moved wholly onto the nearest one.
Monitor Whole(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return {{left, top, right, bottom}, {left, top, right, bottom}};
}

const Monitor kPrimary = Whole(0, 0, 1024, 768);
const Monitor kRight = Whole(1024, 0, 1824, 600);  // the area below it is on no monitor
const Monitor kLeft = Whole(-800, 0, 0, 600);      // left of the primary: negative places
// The second rectangle ends 40 rows earlier, so a window 96 high that is brought back lands at 728
// - 96 = 632, not at 672.
const Monitor kWithPanel{{0, 0, 1024, 768}, {0, 0, 1024, 728}};

// How the exit writes a position: a blank in front of a value that is not negative.
std::string PositionText(std::int32_t pixels, int twipsPerPixel) {
    // For example, 100 pixels at 15 twips give " 1500" and -72 give "-1080".
    const std::int32_t twips = pixels * twipsPerPixel;
    return (twips < 0 ? "" : " ") + std::to_string(twips);
}

// As the program looks for its settings beside the executable, pointing the executable at `dir` is
// what connects the written file with the run.
class Placement : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("velmora-placement-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void WriteIni(const std::string& text) {
        std::ofstream(dir / "velmora.ini", std::ios::binary) << text;
    }
    // The values are pasted in as they are, so callers bring the leading blank themselves, in the
    // form the exit writes.
    void WritePlace(const std::string& window, const std::string& xpos, const std::string& ypos) {
        WriteIni("[Inf]\nWINDOW=" + window + "\nCOUNT= 2\nPOWER= 1\nEFFECT= 0\nXPOS=" + xpos +
                 "\nYPOS=" + ypos + "\n");
    }
    std::string ReadIni() {
        std::ifstream in(dir / "velmora.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Runs the program once on monitors that a test chose; `loop` is what happens meanwhile.
    int Run(const std::vector<Monitor>& monitors, int twipsPerPixel,
            const std::function<void(HeadlessPlatform&, WindowState&)>& loop) {
        hp = std::make_unique<HeadlessPlatform>();
        // The scale also sets the window's size in pixels: Type1 is 1440 twips wide, which is 96
        // pixels at 15 twips to the pixel and 16 at 90. This is how the tests get windows smaller
        // than 24 pixels.
        hp->setScreen({1024, 768}, static_cast<float>(twipsPerPixel));
        hp->setMonitors(monitors);
        hp->setExecutable({dir.string(), "velmora", '/'});
        hp->setEventLoop([&] { loop(*hp, hp->window(0)); });
        return hp->runProgram([&] { return run(*hp); });
    }

    static void RightClick(HeadlessPlatform& p, WindowState& w, const char* choice) {
        // Queued before the press, because the menu is answered while the events are processed.
        p.chooseNext(choice);
        const PixelRect& pane = w.outline->rects().front();
        ASSERT_TRUE(p.press(w, {pane.left, pane.top}, MouseButton::Right));
        p.processPendingEvents();
    }

    fs::path dir;
    std::unique_ptr<HeadlessPlatform> hp;
};

// The cases come in pairs around the limit. 15000 twips are pixel 1000, which leaves 1024 - 1000 =
// 24 columns, so the place stays; 15015 are pixel 1001, which leaves 23, so the window goes to
// 1024 - 96 = 928. Once a window is lost, both directions are put right: with x at -73 and y at
// -72 it goes to (0, 0), although y alone would have passed.
TEST_F(Placement, AtStartAStoredPlaceIsKeptWhileReachableAndSavedAgainExactly) {
    const struct {
        const char* what;
        std::vector<Monitor> monitors;
        int twipsPerPixel;
        const char* xpos;
        const char* ypos;
        platform::PixelSize size;
        PixelPoint placed;
        // The default lets most rows leave the window type out; the two with " 2" need Type3,
        // which at 60 twips is 16 x 36 pixels.
        const char* window = " 0";
    } cases[] = {
        {"inside", {kPrimary}, 15, " 1500", " 1500", {96, 96}, {100, 100}},
        {"exactly 24 px shown at the right edge", {kPrimary}, 15, " 15000", " 1500", {96, 96},
         {1000, 100}},
        {"23 px at the right edge", {kPrimary}, 15, " 15015", " 1500", {96, 96}, {928, 100}},
        {"exactly 24 px shown at the bottom edge", {kPrimary}, 15, " 1500", " 11160", {96, 96},
         {100, 744}},
        {"23 px at the bottom edge", {kPrimary}, 15, " 1500", " 11175", {96, 96}, {100, 672}},
        {"24 px past the left and top edges", {kPrimary}, 15, "-1080", "-1080", {96, 96},
         {-72, -72}},
        {"23 px past the left edge: wholly onto it", {kPrimary}, 15, "-1095", "-1080", {96, 96},
         {0, 0}},
        {"far off, as after a larger screen", {kPrimary}, 15, " 300000", " 300000", {96, 96},
         {928, 672}},
        {"smaller than 24 px, wholly shown", {kPrimary}, 90, " 90720", " 67680", {16, 16},
         {1008, 752}},
        {"smaller than 24 px, one column cut", {kPrimary}, 90, " 90810", " 67680", {16, 16},
         {1008, 752}},
        {"narrower than 24 px: every column and 24 rows", {kPrimary}, 60, " 60480", " 44640",
         {16, 36}, {1008, 744}, " 2"},
        {"narrower than 24 px: every column and 23 rows", {kPrimary}, 60, " 60480", " 44700",
         {16, 36}, {1008, 732}, " 2"},
        {"on a monitor left of the primary", {kPrimary, kLeft}, 15, "-6000", " 1500", {96, 96},
         {-400, 100}},
        {"below the left monitor", {kPrimary, kLeft}, 15, "-6000", " 9750", {96, 96},
         {-400, 504}},
        {"on a monitor right of the primary", {kPrimary, kRight}, 15, " 18000", " 1500", {96, 96},
         {1200, 100}},
        {"below the right monitor, where none shows it", {kPrimary, kRight}, 15, " 18000",
         " 9750", {96, 96}, {1200, 504}},
        {"lost below a panel: put above it", {kWithPanel}, 15, " 1500", " 30000", {96, 96},
         {100, 632}},
    };
    for (const auto& c : cases) {
        WritePlace(c.window, c.xpos, c.ypos);
        Run(c.monitors, c.twipsPerPixel, [&](HeadlessPlatform& p, WindowState& w) {
            EXPECT_EQ(w.size, c.size) << c.what;
            // Checked apart from the final position: a correction made only after showing would
            // end in the right place, but the user would see the window jump.
            EXPECT_EQ(w.positionWhenShown, c.placed) << c.what;
            EXPECT_EQ(w.position, c.placed) << c.what;
            RightClick(p, w, "終了");
        });
        // Without the exit the file would still be the one this test wrote, and the checks below
        // would read their own input.
        ASSERT_TRUE(hp->ended()) << c.what;
        const std::string ini = ReadIni();
        // The line ends on both sides make the whole value count, so " 1500" cannot match the
        // start of " 15000".
        EXPECT_NE(ini.find("\nXPOS=" + PositionText(c.placed.x, c.twipsPerPixel) + "\n"),
                  std::string::npos)
            << c.what << "\n"
            << ini;
        EXPECT_NE(ini.find("\nYPOS=" + PositionText(c.placed.y, c.twipsPerPixel) + "\n"),
                  std::string::npos)
            << c.what << "\n"
            << ini;
    }
}

// With no settings file the window is centred within 800 x 600: (800 - 96) / 2 = 352 and (600 -
// 96) / 2 = 252. Centring over both monitors or on the larger one would give other numbers.
TEST_F(Placement, TheFirstStartCentresOnThePrimaryMonitor) {
    // The primary is the smaller one, and a larger one lies right of it.
    Run({Whole(0, 0, 800, 600), Whole(800, 0, 2080, 1024)}, 15,
        [&](HeadlessPlatform&, WindowState& w) {
            EXPECT_EQ(w.positionWhenShown, (PixelPoint{352, 252}));
        });
}

// Pixel 1200 on a monitor that now ends at 1224 still shows 24 columns and stays. Ending at 1223
// it shows 23, so the window moves to 1223 - 96 = 1127, on the same monitor. With that monitor
// gone, the nearest place on the primary is 928.
TEST_F(Placement, WhenTheMonitorsChangeALostWindowComesBackAtOnce) {
    const struct {
        const char* what;
        std::vector<Monitor> before;
        const char* xpos;
        const char* ypos;
        std::vector<Monitor> after;
        PixelPoint placed;
    } cases[] = {
        {"its monitor removed", {kPrimary, kRight}, " 18000", " 1500", {kPrimary}, {928, 100}},
        {"its monitor narrower, 24 px still shown", {kPrimary, kRight}, " 18000", " 1500",
         {kPrimary, Whole(1024, 0, 1224, 600)}, {1200, 100}},
        {"its monitor narrower, 23 px shown", {kPrimary, kRight}, " 18000", " 1500",
         {kPrimary, Whole(1024, 0, 1223, 600)}, {1127, 100}},
        {"the primary smaller", {kPrimary}, " 13500", " 9000", {Whole(0, 0, 800, 600)},
         {704, 504}},
        {"the left monitor removed", {kPrimary, kLeft}, "-6000", " 1500", {kPrimary}, {0, 100}},
        {"a monitor added", {kPrimary}, " 1500", " 1500", {kPrimary, kRight}, {100, 100}},
    };
    for (const auto& c : cases) {
        WritePlace(" 0", c.xpos, c.ypos);
        Run(c.before, 15, [&](HeadlessPlatform& p, WindowState& w) {
            // Kept to show that setMonitors alone moves nothing; the program reacts only when it
            // gets the event.
            const PixelPoint shown = w.position;
            p.setMonitors(c.after);
            // Told at the next pass over the events, as a desktop tells it.
            EXPECT_EQ(w.position, shown) << c.what;
            p.processPendingEvents();
            EXPECT_EQ(w.position, c.placed) << c.what;
            // The snow goes on.
            const int fired = p.timers()[0]->fired;
            p.advance(60);
            // 60 units of the clock hold two ticks of 30, so the move neither stopped the timer
            // nor started a second one.
            EXPECT_EQ(p.timers()[0]->fired, fired + 2) << c.what;
        });
    }
}

// The place is checked again when the shape changes, not only at the start. The height still fits,
// so y stays at 100 and only x goes to 0.
TEST_F(Placement, ASmallerShapeNearAnEdgeIsBroughtBack) {
    // Type4 is 127 px wide: at -100 its right 27 columns show. Type1, 96 wide, would show none.
    WritePlace(" 3", "-1500", " 1500");
    Run({kPrimary}, 15, [&](HeadlessPlatform& p, WindowState& w) {
        EXPECT_EQ(w.size, (platform::PixelSize{127, 107}));
        EXPECT_EQ(w.position, (PixelPoint{-100, 100}));
        RightClick(p, w, "窓の種類/Type1");
        EXPECT_EQ(w.size, (platform::PixelSize{96, 96}));
        EXPECT_EQ(w.position, (PixelPoint{0, 100}));
    });
}

// 100 - 170 = -70 leaves 96 - 70 = 26 pixels each way, just above the limit. Neither the rebuild
// nor the exit may pull the window back, and -70 * 15 = -1050 is what the file must hold.
TEST_F(Placement, AWindowDraggedPartlyPastAnEdgeKeepsItsPlace) {
    WritePlace(" 0", " 1500", " 1500");
    Run({kPrimary}, 15, [&](HeadlessPlatform& p, WindowState& w) {
        w.nextMoveDelta = {-170, -170};  // to -70,-70: 26 x 26 px still shown
        const PixelRect& pane = w.outline->rects().front();
        ASSERT_TRUE(p.press(w, {pane.left, pane.top}, MouseButton::Left));
        p.processPendingEvents();
        ASSERT_EQ(w.position, (PixelPoint{-70, -70}));
        RightClick(p, w, "窓の種類/Type1");  // a rebuild in place
        EXPECT_EQ(w.position, (PixelPoint{-70, -70}));
        RightClick(p, w, "終了");
    });
    EXPECT_NE(ReadIni().find("\nXPOS=-1050\nYPOS=-1050\n"), std::string::npos) << ReadIni();
}

}  // namespace
}  // namespace velmora::app
