// The About dialog on the native path: a centred layer surface that holds the keys while it is
// open, gives them back after each way it closes, and keeps the snow window from taking a drag
// or opening a menu meanwhile.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/dialog.hpp"
#include "platform/menu.hpp"
#include "test_compositor.hpp"
#include "wayland_session.hpp"
#include "window_fixture.hpp"

namespace velmora::test::wl {
namespace {

// Drives a modal dialog against the test compositor and checks what the compositor recorded.
// RunDialog is the core: showModalDialog blocks while an inner function waits for the dialog,
// notes the state, runs the caller's steps and waits for the close, so the steps have to close the
// dialog. The first test hands it one closing action at a time on a single window; ExpectModal
// hands it clicks on the main window under each keyboard policy. Session and compositor are
// shared, so their lists grow from run to run and a changed setting has to be put back.
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kExclusive = 1;

platform::DialogModel AboutLikeDialog() {
    platform::DialogModel model;
    model.name = "frm_Version";
    model.caption = "バージョン情報";
    model.clientWidth = 4680;  // 312 x 144 pixels
    model.clientHeight = 2160;
    const auto control = [](platform::DialogControl::Kind kind, const char* name, float left,
                            float top, float width, float height, const char* text) {
        platform::DialogControl c;
        c.kind = kind;
        c.name = name;
        c.left = left;
        c.top = top;
        c.width = width;
        c.height = height;
        c.text = text;
        return c;
    };
    // At the 15 units to a pixel that the client size implies, the button covers 73 x 25 pixels
    // from (224, 104), inside the 312 x 144 client area.
    model.controls = {
        control(platform::DialogControl::Kind::Label, "lbl_Name", 240, 240, 3000, 360, "Velmora"),
        control(platform::DialogControl::Kind::Button, "cmd_OK", 3360, 1560, 1095, 375, "OK"),
    };
    // Return closes the dialog through this button, so the button has to stay last in the list. No
    // control is marked as answering Escape.
    model.controls.back().isDefault = true;
    return model;
}

// The dialog's layer surface: the newest one that is not the main window's.
LayerInfo DialogLayer(Session& session, ShownWindow& main) {
    const ObjectRef mainSurface = main.surface();
    LayerInfo found;
    // No break: the last match wins. Closed surfaces stay in the list, so after a close this still
    // gives the dialog's dead record; with no match the result is a default LayerInfo.
    for (const LayerInfo& l : session.compositor().layers()) {
        if (l.surface != mainSurface) {
            found = l;
        }
    }
    return found;
}

struct DialogRun {
    bool shown = false;
    LayerInfo layer;  // the dialog's, while open
    // 99 is neither kNone nor kExclusive, so a run that never read the value cannot pass the
    // check.
    std::uint32_t mainWhileOpen = 99;
    bool keysToDialog = false;
    bool closed = false;
};

// Shows the dialog and runs `steps` while it is open, after noting what the compositor has.
DialogRun RunDialog(ShownWindow& main, const std::function<void(DialogRun&)>& steps) {
    Session& session = main.session;
    TestCompositor& compositor = session.compositor();
    const std::size_t before = compositor.layers().size();
    DialogRun run;
    runInside([&] { session.platform().showModalDialog(AboutLikeDialog()); },
              [&] {
                  // The count comes first because the list may still hold the dialog of an earlier
                  // run; only a layer beyond `before` belongs to this one.
                  if (!session.settleUntil([&] {
                          return compositor.layers().size() > before &&
                                 DialogLayer(session, main).mapped && openDialog() != nullptr;
                      })) {
                      ADD_FAILURE() << "the dialog never showed";
                      return;
                  }
                  run.shown = true;
                  // Noted before the steps, since these close the dialog and the state while open
                  // could not be read afterwards.
                  run.layer = DialogLayer(session, main);
                  run.mainWhileOpen = main.layer().keyboardInteractivity;
                  run.keysToDialog = compositor.keyboardFocus() == run.layer.surface;
                  steps(run);
                  run.closed = session.settleUntil([] { return openDialog() == nullptr; });
              });
    // Lets the requests that follow the return of showModalDialog reach the compositor before the
    // caller reads its lists.
    session.settle();
    return run;
}

void ClickButton(ShownWindow& main, const DialogRun& run) {
    auto* button = openDialog() != nullptr ? openDialog()->findChild<QPushButton*>() : nullptr;
    ASSERT_NE(button, nullptr);
    // geometry() is relative to the button's parent, so adding the layer's origin gives the right
    // point only while the button sits directly in the dialog. For a button of 73 x 25 at (224,
    // 104) the centre is (260, 116).
    const QPoint middle = button->geometry().center();
    TestCompositor& compositor = main.session.compositor();
    compositor.pointerTo(run.layer.box.x + middle.x(), run.layer.box.y + middle.y());
    // A Wayland button event carries no position: the press goes where the pointer already is, so
    // the move has to be handled first.
    main.session.settle();
    compositor.press(BTN_LEFT);
    compositor.release(BTN_LEFT);
}

struct CloseCase {
    const char* name;
    std::function<void(ShownWindow&, DialogRun&)> close;
};

TEST(AboutDialog, HoldsTheKeysWhileOpenAndGivesThemBackAfterEachWayItCloses) {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    ShownWindow main(session, {96, 96}, {100, 100});
    const CloseCase cases[] = {
        {"Return", [&](ShownWindow&, DialogRun&) { compositor.key(KEY_ENTER); }},
        {"Escape, then Return",
         [&](ShownWindow&, DialogRun&) {
             compositor.key(KEY_ESC);
             // Without this wait the check below could pass merely because the key had not been
             // handled yet.
             session.settle();
             EXPECT_NE(openDialog(), nullptr) << "Escape closed the dialog";
             compositor.key(KEY_ENTER);
         }},
        {"OK clicked", [](ShownWindow& m, DialogRun& r) { ClickButton(m, r); }},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogRun run = RunDialog(main, [&](DialogRun& r) { c.close(main, r); });
        ASSERT_TRUE(run.shown);
        EXPECT_TRUE(run.closed);
        // Centred on the first output, above everything, with the keys.
        EXPECT_EQ(run.layer.anchor, 0u);
        EXPECT_EQ(run.layer.layer, 3u);
        EXPECT_EQ(run.layer.keyboardInteractivity, kExclusive);
        EXPECT_TRUE(run.keysToDialog) << "the keys do not reach the open dialog";
        EXPECT_EQ(run.mainWhileOpen, kNone);
        // Gone, and the keys with it.
        const LayerInfo after = DialogLayer(session, main);
        // The same ref proves that `alive` is read from this dialog's record and not from a
        // default one.
        EXPECT_EQ(after.ref, run.layer.ref);
        EXPECT_FALSE(after.alive) << "the dialog's layer surface outlived it";
        EXPECT_EQ(main.layer().keyboardInteractivity, kNone);
        EXPECT_FALSE(compositor.keyboardFocus().valid()) << "a surface of ours still has the keys";
    }
    const std::vector<std::string> violations = compositor.violations();
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(violations.empty()) << violations.front();
}

void ExpectModal();

struct KeyboardPolicy {
    const char* name;
    bool clickTakesKeyboard;
};

TEST(AboutDialog, KeepsTheSnowWindowFromADragOrAMenuWhileOpen) {
    const KeyboardPolicy policies[] = {
        {"the keys stay with the surface that asks for them", false},
        {"a click takes the keys", true},
    };
    for (const KeyboardPolicy& policy : policies) {
        SCOPED_TRACE(policy.name);
        Session::get().compositor().setClickTakesKeyboard(policy.clickTakesKeyboard);
        ExpectModal();
    }
    // The compositor outlives this test, so the policy must not leak into the next one. A failed
    // ASSERT in ExpectModal leaves only that function, so this line is still reached.
    Session::get().compositor().setClickTakesKeyboard(false);
}

void ExpectModal() {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    ShownWindow main(session, {96, 96}, {100, 100});
    int menus = 0;
    int moves = 0;
    std::vector<std::string> handled;
    platform::MenuNode root;
    root.kind = platform::MenuNode::Kind::Submenu;
    root.children.resize(1);
    root.children[0].name = root.children[0].caption = "Plain";
    root.children[0].onClick = [&] { handled.push_back("Plain"); };
    // The handler really opens the menu and really starts the move, as well as counting, so a
    // press that gets through shows in the counters and in the compositor's records.
    main.window->setMouseDownHandler([&](platform::MouseButton button) {
        if (button == platform::MouseButton::Left) {
            ++moves;
            main.window->releaseCapture();
            main.window->runInteractiveMove();
        } else if (button == platform::MouseButton::Right) {
            ++menus;
            // Nothing closes it but runInside, which counts that as a failure too.
            runInside([&] { session.platform().popupMenu(root); }, [] {});
        }
    });
    // The list also holds popups of earlier tests, so the check is against this count and not
    // against zero.
    const std::size_t popupsBefore = compositor.popups().size();
    const DialogRun run = RunDialog(main, [&](DialogRun& r) {
        const Box mainBox = main.layer().box;
        // A right click on the snow window.
        compositor.pointerTo(mainBox.x + 40, mainBox.y + 40);
        session.settle();
        compositor.press(BTN_RIGHT);
        session.settle();
        compositor.release(BTN_RIGHT);
        session.settle();
        EXPECT_EQ(compositor.popups().size(), popupsBefore) << "a menu opened beside the dialog";
        // A drag of it.
        compositor.press(BTN_LEFT);
        session.settle();
        for (int step = 1; step <= 5; ++step) {
            // The five steps go from (40, 40) to (80, 65) within the window, so the pointer stays
            // over its 96 x 96 area throughout.
            compositor.pointerTo(mainBox.x + 40 + 8 * step, mainBox.y + 40 + 5 * step);
            session.settle();
        }
        compositor.release(BTN_LEFT);
        session.settle();
        EXPECT_EQ(main.layer().box, mainBox) << "the snow window moved";
        // The dialog still has the keys, and Return still closes it.
        EXPECT_EQ(compositor.keyboardFocus(), r.layer.surface) << "the click took the keys";
        EXPECT_EQ(DialogLayer(session, main).keyboardInteractivity, kExclusive);
        // Sent after the clicks on purpose: it closes the dialog only if those left the keys with
        // it.
        compositor.key(KEY_ENTER);
    });
    ASSERT_TRUE(run.shown);
    EXPECT_TRUE(run.closed) << "Return no longer closed the dialog";
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(moves, 0);
    EXPECT_TRUE(handled.empty());
    // The handler refers to locals declared after `main`, which are destroyed before it, so it is
    // taken off while they still exist.
    main.window->setMouseDownHandler({});
}

}  // namespace
}  // namespace velmora::test::wl
