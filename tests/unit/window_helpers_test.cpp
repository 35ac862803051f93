// Topmost, the drag with the full-window-drag setting, and unloading the other forms.
#include <gtest/gtest.h>

#include "platform/headless/headless_platform.hpp"
#include "shapes/window_helpers.hpp"

namespace velmora::shapes {
namespace {

class WindowHelpers : public ::testing::Test {
  protected:
    WindowHelpers() : form(hp.screenScale(), hp.createWindow("Form1"), "Form1") {
        form.SetWidth(1440);
        form.SetHeight(1440);
        form.SetLeft(300);
        form.SetTop(600);
    }
    // Declared before the form because members are initialised in this order: the form's
    // constructor arguments come from the platform. The form's window is the platform's first,
    // hence window(0) in the tests.
    platform::headless::HeadlessPlatform hp;
    shell::Form form;
};

// The form starts hidden, so its being visible afterwards is the work of MakeTopmost; the position
// and width still have to be those the fixture set.
TEST_F(WindowHelpers, MakeTopmostShowsAndKeepsGeometry) {
    ASSERT_FALSE(form.Visible());
    MakeTopmost(form);
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(hp.window(0).topmost);
    EXPECT_EQ(form.Left(), 300);
    EXPECT_EQ(form.Top(), 600);
    EXPECT_EQ(form.Width(), 1440);
}

// The setting is written twice in each case, 1 and then the earlier value, even where it was 1
// already. A new platform for each case keeps the log of writes to a single drag.
TEST_F(WindowHelpers, DragSwitchesFullWindowDragOnAndPutsItBack) {
    const struct {
        std::int32_t before;
        platform::PixelPoint delta;
    } cases[] = {{0, {30, -10}}, {1, {5, 5}}, {0, {0, 0}}};
    for (const auto& c : cases) {
        platform::headless::HeadlessPlatform local;
        shell::Form target(local.screenScale(), local.createWindow("Form1"), "Form1");
        local.setDragFullWindows(c.before);
        // Set ahead of the call, because the simulated move happens inside it. The target was
        // never placed, so its position afterwards equals the delta.
        local.window(0).nextMoveDelta = c.delta;
        BeginWindowDrag(local, target);
        const std::vector<std::int32_t> writes = {1, c.before};
        EXPECT_EQ(local.dragSettingWrites(), writes);
        EXPECT_EQ(local.dragFullWindows(), c.before);
        EXPECT_EQ(local.window(0).captureReleases, 1);
        EXPECT_EQ(local.window(0).moves, 1);
        EXPECT_EQ(local.window(0).position, c.delta);
    }
}

// Names are compared with regard to case, so FRMMENU goes although frmMenu stays. The others are
// unloaded in the order they were loaded.
TEST_F(WindowHelpers, UnloadOtherFormsLeavesOnlyTheNamedOne) {
    std::vector<std::string> unloaded;
    for (const char* name : {"Form1", "frm_RGN_Picture", "frmMenu", "frm_Version", "FRMMENU"}) {
        hp.forms().load(name, [&unloaded, name] { unloaded.push_back(name); });
    }
    UnloadOtherForms(hp, "frmMenu");
    EXPECT_EQ(hp.forms().names(), std::vector<std::string>{"frmMenu"});
    const std::vector<std::string> expected = {"Form1", "frm_RGN_Picture", "frm_Version",
                                               "FRMMENU"};
    EXPECT_EQ(unloaded, expected);
}

// A's callback removes C in the middle of the walk. A walk that trusted its old positions or an
// old list could skip D or unload C twice; the expected list has each name once.
TEST_F(WindowHelpers, EveryOtherFormIsUnloadedOnceWhileTheCollectionChanges) {
    std::vector<std::string> unloaded;
    // Unloading the first form unloads the third itself.
    hp.forms().load("A", [&] {
        unloaded.push_back("A");
        hp.forms().unload("C");
    });
    hp.forms().load("keep");
    hp.forms().load("C", [&] { unloaded.push_back("C"); });
    hp.forms().load("D", [&] { unloaded.push_back("D"); });
    UnloadOtherForms(hp, "keep");
    EXPECT_EQ(unloaded, (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(hp.forms().names(), std::vector<std::string>{"keep"});
}

}  // namespace
}  // namespace velmora::shapes
