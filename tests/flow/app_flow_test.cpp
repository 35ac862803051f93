// The whole program from its entry point on the headless backend: start-up, the menu, the
// About dialog, the mouse, and the settings file across runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/main_window.hpp"
#include "app/velmora_app.hpp"
#include "platform/headless/headless_platform.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using platform::MouseButton;
using platform::PixelPoint;
using platform::PixelRect;
using platform::headless::HeadlessPlatform;
using platform::headless::WindowState;

// Fixture in which one temporary folder plays the executable's folder, so the velmora.ini in it is
// the program's settings file. The folder lives for the whole test: calling Run several times in
// one test means starting the program again with the file the previous run left.
class AppFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folder. An id can come round again, so whatever an earlier process left under
        // the same name is removed first.
        dir = fs::path(::testing::TempDir()) /
              ("velmora-flow-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program once on a fresh platform; `loop` is what the user does meanwhile. A
    // program that ends before its event loop fails the test: the checks in `loop` never ran.
    int Run(const std::function<void(HeadlessPlatform&, WindowState&)>& loop,
            platform::PixelSize screen = {1024, 768}) {
        // The platform is replaced at the start of a run, not thrown away at the end, so a test
        // can still ask hp about the finished run, as the exit test does with ended() and forms().
        hp = std::make_unique<HeadlessPlatform>();
        // The 15 is twips per pixel: the default screen is 1024 * 15 = 15360 twips wide. The
        // settings file holds positions in twips, the checks on windows are in pixels.
        hp->setScreen(screen, 15);
        hp->setExecutable({dir.string(), "velmora", '/'});
        // The seed starts at 0 in each test, so the first run gets 1, the second 2. Runs differ
        // from one another, yet a test repeats itself exactly.
        hp->setClockSeed(++seed);
        int loops = 0;
        hp->setEventLoop([&] {
            ++loops;
            loop(*hp, hp->window(0));
        });
        const int code = hp->runProgram([&] { return run(*hp); });
        // EXPECT and not ASSERT: this function returns a value, and a failing ASSERT can only
        // leave a void function.
        EXPECT_EQ(loops, 1) << "the event loop did not run once";
        return code;
    }

    void WriteIni(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the program starts. An existing file is replaced whole.
        std::ofstream(dir / "velmora.ini", std::ios::binary) << text;
    }
    std::string ReadIni() {
        std::ifstream in(dir / "velmora.ini", std::ios::binary);
        // A file that is missing or cannot be opened gives an empty string, not an error.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static scene::Colour Pixel(WindowState& w, int x, int y) {
        // Rows lie one after another without padding, so the index is y * width + x. Nothing
        // checks the range: x and y must lie on the surface.
        return scene::toColour(w.surface.data()[y * w.surface.width() + x]);
    }
    static bool AllBlack(WindowState& w) {
        const auto* p = w.surface.data();
        // The mask leaves out the top byte, so a pixel counts as black whatever its alpha is.
        return std::all_of(p, p + w.surface.width() * w.surface.height(),
                           [](platform::Pixel px) { return (px & 0xFFFFFF) == 0; });
    }
    // Counts the pixels that are not black from row fromRow down to the bottom. On the
    // 96-pixel-high Type1 window, Lit(w, 91) looks at rows 91 to 95, where the settled snow lies.
    static int Lit(WindowState& w, int fromRow) {
        int n = 0;
        for (int y = fromRow; y < w.surface.height(); ++y) {
            for (int x = 0; x < w.surface.width(); ++x) {
                n += Pixel(w, x, y) != 0;
            }
        }
        return n;
    }
    // Opens the menu with a right press in a pane and lets the press be handled.
    static void RightClick(HeadlessPlatform& p, WindowState& w, const char* choice = nullptr) {
        // The choice has to be queued before the press, because the menu opens and is answered
        // while the press is being handled. Without a choice the menu is dismissed.
        if (choice != nullptr) {
            p.chooseNext(choice);
        }
        // A failing ASSERT here leaves only this helper; the test that called it goes on with its
        // next line.
        ASSERT_TRUE(p.press(w, InAPane(w), MouseButton::Right));
        p.processPendingEvents();
    }
    // Gives the top-left pixel of the first pane, which belongs to the pane because left and top
    // are inclusive: {1, 1, 47, 46} gives (1, 1). The window must already have an outline with at
    // least one rectangle.
    static PixelPoint InAPane(WindowState& w) {
        const PixelRect& r = w.outline->rects().front();
        return {r.left, r.top};
    }
    // Reads the menu offered last, in menu order, so a RightClick has to come first. The marks are
    // those the menu had when it opened: to see the effect of a choice, the menu must be opened
    // again.
    static std::vector<std::string> Checked(const HeadlessPlatform& p) {
        std::vector<std::string> checked;
        for (const auto& item : p.offeredMenus().back()) {
            if (item.checked) {
                checked.push_back(item.path);
            }
        }
        return checked;
    }

    fs::path dir;
    std::unique_ptr<HeadlessPlatform> hp;
    std::uint64_t seed = 0;
};

// Right and bottom are exclusive, so the first pane is 46 by 45 pixels. The bars between the panes
// are columns 47 to 50 and rows 46 to 50, and a one-pixel frame runs round the 96 by 96 window.
const std::vector<PixelRect> kShape1 = {
    {1, 1, 47, 46}, {51, 1, 95, 46}, {1, 51, 47, 95}, {51, 51, 95, 95}};

TEST_F(AppFlow, FirstStartUsesTheDefaultsAndCentres) {
    std::vector<std::string> checked;
    Run([&](HeadlessPlatform& p, WindowState& w) {
        EXPECT_EQ(w.title, "Form1");
        EXPECT_EQ(w.size, (platform::PixelSize{96, 96}));
        // Across: (15360 - 1440) / 2 = 6960 twips, which is pixel 464. Down: (11520 - 1440) / 2 =
        // 5040 twips, pixel 336.
        EXPECT_EQ(w.position, (PixelPoint{464, 336}));  // Left 6960, Top 5040
        EXPECT_TRUE(w.visible);
        EXPECT_TRUE(w.topmost);
        EXPECT_EQ(w.outline->rects(), kShape1);
        // First shown already shaped, sized and placed.
        EXPECT_GT(w.outlineChangesWhenShown, 0);
        EXPECT_EQ(w.sizeWhenShown, (platform::PixelSize{96, 96}));
        EXPECT_EQ(w.positionWhenShown, (PixelPoint{464, 336}));
        p.advance(300);
        // Other tests find one firing for 30 ms, so 300 ms has room for ten; nine leaves a margin
        // of one for the start.
        EXPECT_GE(p.timers()[0]->fired, 9);
        RightClick(p, w);
        checked = Checked(p);
    });
    const std::vector<std::string> expected = {"窓の種類/Type1", "雪の量/普通", "雪の強さ/普通",
                                               "効果/なし"};
    EXPECT_EQ(checked, expected);
}

// The difference is rounded to a whole number first, then halved towards zero. 20475 - 1440 =
// 19035 gives 9517 and its negative gives -9517, not -9518. The fractions test the first step:
// 19035.5 becomes 19036 and gives 9518, and -3.5 becomes -4 and gives -2.
TEST(CentredOffset, HalfTheRoundedDifferenceDroppingTheRemainder) {
    const struct {
        float screen, window, left;
    } cases[] = {{15360, 1440, 6960},         {20475, 1440, 9517},    {20476, 1440, 9518},
                 {1440 - 19035, 1440, -9517}, {20475.5f, 1440, 9518}, {20474.5f, 1440, 9517},
                 {1436.5f, 1440, -2}};
    for (const auto& c : cases) {
        // Comparing floats for equality is exact here: the results are whole numbers small enough
        // for a float to hold without error.
        EXPECT_EQ(CentredOffset(c.screen, c.window), c.left) << c.screen;
    }
}

TEST_F(AppFlow, AnOddDifferenceDropsTheHalfTwip) {
    // 1365 pixels: 20475 twips, 19035 more than the window; Left 9517 lies in pixel 634.
    Run([&](HeadlessPlatform&, WindowState& w) { EXPECT_EQ(w.position.x, 634); }, {1365, 768});
}

TEST_F(AppFlow, AFileWithOnlyTheWindowTypeStartsAtTheTopLeft) {
    // WINDOW counts from 0, so 4 is Type5. Once WINDOW has a value, the missing keys read as 0 and
    // not as the defaults of a first start: position 0,0 instead of the centre, and the first
    // entry for amount and strength.
    WriteIni("[Inf]\nWINDOW=4\n");
    std::vector<std::string> checked;
    Run([&](HeadlessPlatform& p, WindowState& w) {
        EXPECT_EQ(w.position, (PixelPoint{0, 0}));
        EXPECT_EQ(w.size, (platform::PixelSize{96, 94}));  // Type5 is shape 5
        EXPECT_EQ(w.outline->rects().size(), 108u);
        RightClick(p, w);
        checked = Checked(p);
    });
    const std::vector<std::string> expected = {"窓の種類/Type5", "雪の量/極少", "雪の強さ/弱い",
                                               "効果/なし"};
    EXPECT_EQ(checked, expected);
}

TEST_F(AppFlow, DismissingTheMenuKeepsTheSceneGoing) {
    // COUNT 3 and POWER 2 are 多い and 強い, so that enough snow has settled after three seconds to
    // tell a kept scene from a rebuilt one.
    WriteIni("[Inf]\nWINDOW= 0\nCOUNT= 3\nPOWER= 2\nEFFECT= 0\nXPOS= 0\nYPOS= 0\n");
    Run([&](HeadlessPlatform& p, WindowState& w) {
        p.advance(3000);
        const int settled = Lit(w, 91);
        // With hardly any snow the comparison with settled / 2 at the end would prove nothing, so
        // the test stops here in that case.
        ASSERT_GT(settled, 10);
        const int outlines = w.outlineChanges;
        const std::vector<platform::Pixel> before(w.surface.data(), w.surface.data() + 96 * 96);
        const int fired = p.timers()[0]->fired;
        RightClick(p, w);  // nothing chosen
        EXPECT_EQ(w.outlineChanges, outlines);
        // No simulated time passes between the copy and this check, so even one drawn frame would
        // show as a difference. The advance by 30 ms below then lets exactly one tick through,
        // which must change the picture.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), w.surface.data()));
        EXPECT_TRUE(p.timers()[0]->enabled);
        p.advance(30);
        EXPECT_EQ(p.timers()[0]->fired, fired + 1);
        EXPECT_FALSE(std::equal(before.begin(), before.end(), w.surface.data()));
        // Half is a tolerance for flakes that move in and out of the bottom rows; a rebuild would
        // have emptied them.
        EXPECT_GT(Lit(w, 91), settled / 2);
    });
}

TEST_F(AppFlow, ChoosingTheCheckedItemStillRebuilds) {
    WriteIni("[Inf]\nWINDOW= 0\nCOUNT= 3\nPOWER= 2\nEFFECT= 0\nXPOS= 0\nYPOS= 0\n");
    Run([&](HeadlessPlatform& p, WindowState& w) {
        p.advance(3000);
        ASSERT_GT(Lit(w, 91), 10);
        const int outlines = w.outlineChanges;
        RightClick(p, w, "窓の種類/Type1");
        // The shape is the same as before, so only the count shows that the outline was set again.
        // Exactly one more also rules out a rebuild done twice.
        EXPECT_EQ(w.outlineChanges, outlines + 1);
        EXPECT_TRUE(AllBlack(w));  // settled snow gone, new flakes not drawn yet
        p.advance(30);
        EXPECT_FALSE(AllBlack(w));
    });
}

TEST_F(AppFlow, ChoosingType3ReshapesTheWindow) {
    std::vector<std::string> checked;
    Run([&](HeadlessPlatform& p, WindowState& w) {
        RightClick(p, w, "窓の種類/Type3");
        EXPECT_EQ(w.size, (platform::PixelSize{65, 142}));
        const std::vector<PixelRect> slits = {{1, 1, 14, 141}, {25, 1, 38, 141}, {50, 1, 63, 141}};
        EXPECT_EQ(w.outline->rects(), slits);
        EXPECT_EQ(w.position, (PixelPoint{464, 336}));  // the top-left corner stays
        // The first menu was opened before the choice and still has Type1 checked, so a second one
        // is needed to read the new mark.
        RightClick(p, w);
        checked = Checked(p);
    });
    ASSERT_EQ(checked.size(), 4u);
    EXPECT_EQ(checked.front(), "窓の種類/Type3");
}

TEST_F(AppFlow, TheVersionDialogFreezesTheSnowAndDoesNotRebuild) {
    Run([&](HeadlessPlatform& p, WindowState& w) {
        p.advance(600);
        const int outlines = w.outlineChanges;
        std::vector<platform::Pixel> during;
        // Stays -1 if the handler never runs, so the later comparison with 0 proves both that the
        // dialog was shown and that the timer stood still.
        int firedDuring = -1;
        // The handler runs while the dialog is open, inside the RightClick below. Advancing the
        // clock in it is time spent with the dialog on screen: 500 ms would otherwise bring about
        // sixteen ticks.
        p.setDialogHandler([&](const platform::DialogModel& dialog) {
            EXPECT_EQ(dialog.caption, "バージョン情報");
            EXPECT_TRUE(p.forms().isLoaded("frm_Version"));
            const int fired = p.timers()[0]->fired;
            const std::vector<platform::Pixel> before(w.surface.data(), w.surface.data() + 96 * 96);
            p.advance(500);  // the user reads the dialog
            firedDuring = p.timers()[0]->fired - fired;
            EXPECT_TRUE(std::equal(before.begin(), before.end(), w.surface.data()));
        });
        RightClick(p, w, "バージョン情報");
        EXPECT_EQ(firedDuring, 0);
        EXPECT_EQ(p.dialogsShown().size(), 1u);
        EXPECT_FALSE(p.forms().isLoaded("frm_Version"));
        // Unlike a choice of window type, this menu item must leave the outline and the settled
        // snow as they are.
        EXPECT_EQ(w.outlineChanges, outlines);
        EXPECT_FALSE(AllBlack(w));
        const int fired = p.timers()[0]->fired;
        p.advance(30);
        EXPECT_EQ(p.timers()[0]->fired, fired + 1);
        RightClick(p, w, "バージョン情報");  // the same dialog again
        EXPECT_EQ(p.dialogsShown().size(), 2u);
        EXPECT_EQ(p.dialogsShown()[1].controls.size(), p.dialogsShown()[0].controls.size());
    });
}

TEST_F(AppFlow, TheMiddleButtonDoesNothingAndTheLeftOneMoves) {
    Run([&](HeadlessPlatform& p, WindowState& w) {
        const int outlines = w.outlineChanges;
        ASSERT_TRUE(p.press(w, {10, 10}, MouseButton::Middle));
        p.processPendingEvents();
        EXPECT_TRUE(p.offeredMenus().empty());
        EXPECT_EQ(w.moves, 0);
        EXPECT_EQ(w.outlineChanges, outlines);
        EXPECT_TRUE(p.timers()[0]->enabled);

        // The headless platform moves the window by this much when the left press starts a move:
        // 464 + 40 = 504 and 336 + 25 = 361. The point (60, 60) lies in the fourth pane.
        w.nextMoveDelta = {40, 25};
        ASSERT_TRUE(p.press(w, {60, 60}, MouseButton::Left));
        p.processPendingEvents();
        EXPECT_EQ(w.moves, 1);
        EXPECT_EQ(w.position, (PixelPoint{504, 361}));
        EXPECT_EQ(w.outlineChanges, outlines);
        EXPECT_TRUE(p.offeredMenus().empty());
    });
}

TEST_F(AppFlow, ExitWritesTheSixKeysAndTheNextStartRestoresThem) {
    int code = Run([&](HeadlessPlatform& p, WindowState& w) { RightClick(p, w, "終了"); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(hp->ended());
    EXPECT_TRUE(hp->forms().names().empty());
    // A number that is not negative is written with a space where the minus sign would stand,
    // hence "WINDOW= 0" here and "XPOS=-540" further down. The position is in twips: 464 * 15 =
    // 6960.
    EXPECT_EQ(ReadIni(),
              "[Inf]\nWINDOW= 0\nCOUNT= 2\nPOWER= 1\nEFFECT= 0\nXPOS= 6960\nYPOS= 5040\n");

    // Change everything, move, exit; the next start restores it all.
    code = Run([&](HeadlessPlatform& p, WindowState& w) {
        RightClick(p, w, "窓の種類/Type4");
        RightClick(p, w, "雪の量/多い");
        RightClick(p, w, "雪の強さ/強い");
        RightClick(p, w, "効果/背景付き");
        // 464 - 500 = -36 and 336 - 400 = -64 pixels, saved as -540 and -960 twips. The window
        // still shows in part, so the next start must put it back there and not pull it onto the
        // screen.
        w.nextMoveDelta = {-500, -400};  // partly off the screen's left and top edges
        ASSERT_TRUE(p.press(w, InAPane(w), MouseButton::Left));
        p.processPendingEvents();
        RightClick(p, w, "終了");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadIni(), "[Inf]\nWINDOW= 3\nCOUNT= 3\nPOWER= 2\nEFFECT= 2\nXPOS=-540\nYPOS=-960\n");

    std::vector<std::string> checked;
    Run([&](HeadlessPlatform& p, WindowState& w) {
        EXPECT_EQ(w.position, (PixelPoint{-36, -64}));
        EXPECT_EQ(w.size, (platform::PixelSize{127, 107}));
        RightClick(p, w);
        checked = Checked(p);
    });
    const std::vector<std::string> expected = {"窓の種類/Type4", "雪の量/多い", "雪の強さ/強い",
                                               "効果/背景付き"};
    EXPECT_EQ(checked, expected);
}

TEST_F(AppFlow, ExitKeepsOtherSectionsAndKeysByteForByte) {
    // The sample has a byte order mark, CRLF line ends, a key of its own in [Inf] and no line end
    // at the end of the file. WINDOW and YPOS are rewritten where they stand; the four missing
    // keys go after the last line of the section, before the blank line, with CRLF as well.
    const std::string before =
        "\xEF\xBB\xBF; hand-edited\r\n[Colours]\r\nsky=black\r\n\r\n[Inf]\r\nWINDOW= 2\r\n"
        "note = keep me\r\nYPOS= 15\r\n\r\n[Tail]\r\nx=1";
    WriteIni(before);
    Run([&](HeadlessPlatform& p, WindowState& w) { RightClick(p, w, "終了"); });
    const std::string after = ReadIni();
    EXPECT_EQ(after,
              "\xEF\xBB\xBF; hand-edited\r\n[Colours]\r\nsky=black\r\n\r\n[Inf]\r\nWINDOW= 2\r\n"
              "note = keep me\r\nYPOS= 15\r\nCOUNT= 0\r\nPOWER= 0\r\nEFFECT= 0\r\nXPOS= 0\r\n"
              "\r\n[Tail]\r\nx=1");
}

TEST_F(AppFlow, HandEditedValuesNeverLeaveTheProgramWithoutAValidState) {
    // A number out of range gives the first-start default (COUNT=-1 is 普通), text that is no number
    // gives 0 (COUNT=abc is 極少). Fractions round with halves to the even number: 2.5 is 2, Type3,
    // and 1.5 is also 2, 強い. A blank WINDOW makes it a first start, so COUNT=3 is ignored and the
    // window is centred. The far position stops at 1024 - 96 = 928.
    const struct {
        const char* ini;
        const char* type;
        const char* amount;
        const char* strength;
        const char* effect;
        PixelPoint position;
    } cases[] = {
        {"WINDOW=9\nCOUNT=-1\nPOWER=70000\nEFFECT=3", "Type1", "普通", "普通", "なし", {0, 0}},
        {"WINDOW=2.5\nCOUNT=abc\nPOWER=1.5\nEFFECT=x2", "Type3", "極少", "強い", "なし", {0, 0}},
        // Far off the screen: brought back to the nearest place on it, the top-right corner.
        {"WINDOW=1e999\nXPOS=1e30\nYPOS=-1e30", "Type1", "極少", "弱い", "なし", {928, 0}},
        {"WINDOW=  \nCOUNT=3", "Type1", "普通", "普通", "なし", {464, 336}},
        {"WINDOW=5\nXPOS=nan\nYPOS=15\x01\x02", "Type6", "極少", "弱い", "なし", {0, 1}},
        {"WINDOW=-0\nEFFECT=2\nXPOS=99999999", "Type1", "極少", "弱い", "背景付き", {928, 0}},
    };
    for (const auto& c : cases) {
        WriteIni(std::string("[Inf]\n") + c.ini + "\n");
        std::vector<std::string> checked;
        PixelPoint position;
        Run([&](HeadlessPlatform& p, WindowState& w) {
            // Lets the program draw for a few ticks, so that a bad value which only matters while
            // it animates would show too.
            p.advance(100);
            position = w.position;
            RightClick(p, w);
            checked = Checked(p);
        });
        const std::vector<std::string> expected = {
            std::string("窓の種類/") + c.type, std::string("雪の量/") + c.amount,
            std::string("雪の強さ/") + c.strength, std::string("効果/") + c.effect};
        EXPECT_EQ(checked, expected) << c.ini;
        EXPECT_EQ(position, c.position) << c.ini;
    }
}


// Where the settings go, run as a user without root's rights (a child process) so that the
// folders' permissions count: beside the executable when that file can be written there, else
// the per-user file.
class SettingsPlace : public AppFlow {
  protected:
    fs::path app() const { return dir / "app"; }
    fs::path userFile() const { return dir / "home/.config/velmora/velmora.ini"; }
    fs::path stateFolder() const { return dir / "home/.local/state/velmora"; }

    // Runs the program in a child without root's rights; its standard error goes to `err`.
    // The exit code is the child's: 0 when the event loop ran and `check` held, 90s when it
    // could not run.
    int RunAsUser(const std::function<void(HeadlessPlatform&, WindowState&)>& loop,
                  const std::function<bool()>& check = [] { return true; }) {
        // Root's rights cannot be taken back once dropped, so a child drops them and the test
        // process keeps its own. The parent learns only the exit code: what the callbacks store in
        // captured variables stays in the child, and a failed EXPECT there does not change the
        // code. Whatever must hold has to go through `check`.
        const pid_t child = ::fork();
        if (child == 0) {
            // Opened before the rights are dropped, because the test folder may belong to root.
            // O_APPEND lets several runs in one test collect their messages in one file.
            const int err = ::open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (err < 0 || ::dup2(err, 2) < 0) {
                ::_exit(92);
            }
            // The group goes first: after setuid the process would no longer be allowed to change
            // it. A test run by an ordinary user skips both calls.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(90);
            }
            hp = std::make_unique<HeadlessPlatform>();
            hp->setScreen({1024, 768}, 15);
            hp->setExecutable({app().string(), "velmora", '/'});
            hp->setUserSettingsFile(userFile().string());
            hp->iniProfile().setJournalFolder(stateFolder().string());
            bool looped = false;
            hp->setEventLoop([&] {
                looped = true;
                loop(*hp, hp->window(0));
            });
            // The child leaves by _exit straight after this, so it never returns into the test or
            // reaches TearDown, which would delete the folder the parent is still using.
            hp->runProgram([&] { return run(*hp); });
            ::_exit(looped && check() ? 0 : 1);
        }
        int status = 0;
        // A failed fork or wait, or a child ended by a signal, gives -1, which no exit code can
        // equal.
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    static std::string Slurp(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(SettingsPlace, BesideTheExecutableWhenItCanBeWrittenThereElseTheUsersOwn) {
    enum class Found { Beside, PerUser };
    const struct {
        const char* name;
        mode_t folder;
        std::optional<mode_t> file;  // a file beside the executable before the first run
        Found where;
    } cases[] = {
        {"writable folder", 0777, std::nullopt, Found::Beside},
        {"read-only folder", 0555, std::nullopt, Found::PerUser},
        {"writable file in a read-only folder", 0555, 0666, Found::Beside},
        {"read-only file in a read-only folder", 0555, 0444, Found::PerUser},
    };
    const std::string old = "[Inf]\nWINDOW= 1\n[Mine]\nkeep=me\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder. The chmod to 0755 at the end of the loop belongs
        // to this: an ordinary user cannot delete a file from a folder left at 0555.
        fs::remove_all(dir);
        fs::create_directories(app());
        fs::create_directories(dir / "home");
        ::chmod(dir.c_str(), 0755);
        ::chmod((dir / "home").c_str(), 0777);
        const fs::path beside = app() / "velmora.ini";
        // The file has to be made before the folder gets its mode, since an ordinary user could
        // not create it in a 0555 folder. Its mode is set with chmod so that the umask has no say
        // in it.
        if (c.file) {
            std::ofstream(beside, std::ios::binary) << old;
            ::chmod(beside.c_str(), *c.file);
        }
        ::chmod(app().c_str(), c.folder);

        ASSERT_EQ(RunAsUser([&](HeadlessPlatform& p, WindowState& w) {
                      RightClick(p, w, "窓の種類/Type3");
                      RightClick(p, w, "終了");
                  }),
                  0);
        const std::string saved = c.where == Found::Beside ? Slurp(beside) : Slurp(userFile());
        EXPECT_NE(saved.find("WINDOW= 2\n"), std::string::npos) << saved;
        if (c.where == Found::Beside) {
            EXPECT_FALSE(fs::exists(dir / "home/.config"));
            if (c.file) {
                EXPECT_NE(saved.find("[Mine]\nkeep=me\n"), std::string::npos) << saved;
                // Only the writable file in a read-only folder comes here. The state folder must
                // exist, as is_empty throws otherwise, but nothing may remain in it after the
                // exit.
                EXPECT_TRUE(fs::is_empty(stateFolder())) << "the journal stayed";
            }
        } else {
            EXPECT_EQ(fs::status(userFile().parent_path()).permissions(), fs::perms::owner_all);
            // A file that was there must be unchanged to the byte; where there was none, both
            // sides are empty and the next check shows that none was made.
            EXPECT_EQ(c.file ? Slurp(beside) : "", c.file ? old : "");
            EXPECT_EQ(fs::exists(beside), c.file.has_value());
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(app())) {
            names.push_back(entry.path().filename().string());
        }
        // The condition before the question mark is the whole `||`: one file when the settings
        // went beside the executable or a file was already there, otherwise none. A forgotten
        // temporary file would raise the count.
        EXPECT_EQ(names.size(), c.where == Found::Beside || c.file ? 1u : 0u)
            << "only the settings file may lie beside the executable";

        // The next start restores Type3 from the same file.
        bool restored = false;
        // `restored` is set in the child and tested there by the second callback; the parent's
        // copy stays false.
        EXPECT_EQ(RunAsUser(
                      [&](HeadlessPlatform&, WindowState& w) {
                          restored = w.size == platform::PixelSize{65, 142};
                      },
                      [&] { return restored; }),
                  0);
        EXPECT_EQ(Slurp(dir / "stderr"), "");
        ::chmod(app().c_str(), 0755);
    }
}

TEST_F(SettingsPlace, AReadOnlyFileIsLeftAloneAndTheFailureToldOnce) {
    fs::create_directories(app());
    ::chmod(dir.c_str(), 0755);
    ::chmod(app().c_str(), 0777);
    const fs::path beside = app() / "velmora.ini";
    const std::string frozen = "[Inf]\nWINDOW= 4\n";
    // The folder is writable here, so replacing the file by a rename would be possible in spite of
    // its 0444. The program must respect the file's own mode all the same.
    std::ofstream(beside, std::ios::binary) << frozen;
    ::chmod(beside.c_str(), 0444);
    ASSERT_EQ(RunAsUser([&](HeadlessPlatform& p, WindowState& w) { RightClick(p, w, "終了"); }), 0);
    EXPECT_EQ(Slurp(beside), frozen);
    EXPECT_FALSE(fs::exists(dir / "home/.config"));
    // Comparing the whole output with one line shows that six unsaved keys give a single message.
    EXPECT_EQ(Slurp(dir / "stderr"),
              "velmora: settings not saved to " + beside.string() + ": Permission denied\n");
}

TEST_F(SettingsPlace, TheNextStartClearsWhatAKilledExitLeft) {
    fs::create_directories(app());
    ::chmod(dir.c_str(), 0755);
    ::chmod(app().c_str(), 0777);
    // What a writer killed between writing and renaming leaves: pid 1 never runs velmora.
    const pid_t gone = [] {
        // A child that has ended and been waited for supplies an id that no longer belongs to a
        // process. Without the wait it would remain as a zombie and its id would still be in use.
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    const fs::path leftover = app() / ("velmora.ini.tmp-" + std::to_string(gone) + "-0");
    // A neighbour whose name also starts with "velmora.ini." but lacks the "tmp-" part: the
    // clearing must not touch it.
    const fs::path mine = app() / "velmora.ini.old";
    std::ofstream(leftover, std::ios::binary) << "[Inf]\nWINDOW= 5\n";
    std::ofstream(mine, std::ios::binary) << "x";
    ::chmod(leftover.c_str(), 0666);
    // The loop does nothing, so the leftover must go without the menu's exit being chosen.
    ASSERT_EQ(RunAsUser([](HeadlessPlatform&, WindowState&) {}), 0);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(mine));
}

// An administrator's defaults: a file beside an executable in a folder the user cannot write
// is read until the user's own file exists, and never written. Read-only to everyone (0444)
// holds for any user; a file only its owner may write (0644) needs another owner than the
// user who runs the program, so that case needs root.
class InstalledDefaults : public SettingsPlace {
  protected:
    // Runs the program twice with defaults of the given mode. The first run must show the
    // defaults' Type5, then saves Type3 to the user's file; the second must start with Type3. The
    // folder is closed only after the file is in it.
    void ReadUntilTheUsersOwnFileExists(mode_t mode) {
        const fs::path beside = app() / "velmora.ini";
        const std::string defaults = "[Inf]\nWINDOW= 4\nCOUNT= 0\n";
        fs::create_directories(app());
        fs::create_directories(dir / "home");
        ::chmod(dir.c_str(), 0755);
        ::chmod((dir / "home").c_str(), 0777);
        std::ofstream(beside, std::ios::binary) << defaults;
        ::chmod(beside.c_str(), mode);
        ::chmod(app().c_str(), 0555);
        platform::PixelSize first{};
        ASSERT_EQ(RunAsUser(
                      [&](HeadlessPlatform& p, WindowState& w) {
                          first = w.size;
                          RightClick(p, w, "窓の種類/Type3");
                          RightClick(p, w, "終了");
                      },
                      [&] {
                          return first == platform::PixelSize{96, 94};
                      }),
                  0)
            << "the defaults' Type5 should have been shown";
        EXPECT_EQ(Slurp(beside), defaults);
        EXPECT_NE(Slurp(userFile()).find("WINDOW= 2\n"), std::string::npos) << Slurp(userFile());
        bool restored = false;
        EXPECT_EQ(RunAsUser(
                      [&](HeadlessPlatform&, WindowState& w) {
                          restored = w.size == platform::PixelSize{65, 142};
                      },
                      [&] { return restored; }),
                  0)
            << "the user's own file should win once it exists";
        ::chmod(app().c_str(), 0755);
    }
};

TEST_F(InstalledDefaults, ReadOnlyToEveryoneAreReadUntilTheUsersOwnFileExists) {
    ReadUntilTheUsersOwnFileExists(0444);
}

TEST_F(InstalledDefaults, WritableOnlyByRootAreReadUntilTheUsersOwnFileExists) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file that its owner may write and the user may not needs another "
                        "owner than the user who runs the tests: only as root";
    }
    // Root created the file and the child has given up root's rights, so at 0644 it can read the
    // defaults but not write them.
    ReadUntilTheUsersOwnFileExists(0644);
}

// The exit stores its six keys in one replacement of the file, so a kill anywhere in it
// leaves every key old or every key new.
TEST_F(AppFlow, ExitWritesTheSixKeysAsOneReplacement) {
    fs::create_directories(dir / "app");
    const fs::path file = dir / "app" / "velmora.ini";
    std::ofstream(file, std::ios::binary) << "[Inf]\nWINDOW= 0\nXPOS= 15\n";
    // The steps of Run are repeated by hand because the hook must be set after the platform is
    // made and before the program starts.
    hp = std::make_unique<HeadlessPlatform>();
    hp->setScreen({1024, 768}, 15);
    hp->setExecutable({(dir / "app").string(), "velmora", '/'});
    std::vector<std::string> replacements;
    // Reads the temporary file at the moment it is about to take the place of the real one. Each
    // replacement adds one entry, so keys stored one by one would give several.
    hp->iniProfile().setReplaceHook([&](const std::string& temporary) {
        std::ifstream in(temporary, std::ios::binary);
        replacements.emplace_back(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
        return true;
    });
    hp->setEventLoop([&] {
        RightClick(*hp, hp->window(0), "窓の種類/Type3");
        RightClick(*hp, hp->window(0), "終了");
    });
    hp->runProgram([&] { return run(*hp); });
    ASSERT_EQ(replacements.size(), 1u);
    // The one new file already holds everything: WINDOW changed in its place, XPOS kept at 15
    // (pixel 1 times 15), and the four missing keys added as 0.
    EXPECT_EQ(replacements[0],
              "[Inf]\nWINDOW= 2\nXPOS= 15\nCOUNT= 0\nPOWER= 0\nEFFECT= 0\nYPOS= 0\n");
}

}  // namespace
}  // namespace velmora::app
