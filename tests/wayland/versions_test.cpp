// Older globals: the layer shell of version 1 (no set_layer, no on-demand keys) and a seat of
// version 2 (no release requests, no pointer frames). A request that a version lacks ends the
// connection, so the whole use of the window runs in a process of its own that says at its end
// whether the connection held.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog.hpp"
#include "platform/menu.hpp"
#include "test_compositor.hpp"
#include "wayland_session.hpp"
#include "window_fixture.hpp"

namespace velmora::test::wl {
namespace {

platform::DialogModel SmallDialog() {
    platform::DialogModel model;
    model.name = "frm_Version";
    model.caption = "Velmora";
    model.clientWidth = 3000;
    model.clientHeight = 1500;
    platform::DialogControl ok;
    ok.kind = platform::DialogControl::Kind::Button;
    ok.name = "cmd_OK";
    ok.left = 1800;
    ok.top = 900;
    ok.width = 1000;
    ok.height = 375;
    ok.text = "OK";
    ok.isDefault = true;
    model.controls = {ok};
    return model;
}

// The window shown, dragged, its menu opened and closed with Escape, the dialog opened and
// closed with Return, and the platform ended; the exit status says how it went.
[[noreturn]] void UseTheWindowOnOlderGlobals() {
    Options options;
    options.outputs = {kFirstOutput, kSecondOutput};
    options.layerShellVersion = 1;
    options.seatVersion = 2;
    Session& session = Session::start(options);
    TestCompositor& compositor = session.compositor();
    EXPECT_TRUE(session.choseNative());
    int menus = 0;
    {
        ShownWindow shown(session, {96, 96}, {100, 100});
        platform::MenuNode root;
        root.kind = platform::MenuNode::Kind::Submenu;
        root.children.resize(1);
        root.children[0].name = root.children[0].caption = "Plain";
        shown.window->setMouseDownHandler([&](platform::MouseButton button) {
            if (button == platform::MouseButton::Left) {
                shown.window->releaseCapture();
                shown.window->runInteractiveMove();
                return;
            }
            ++menus;
            runInside([&] { session.platform().popupMenu(root); },
                      [&] {
                          EXPECT_TRUE(session.settleUntil([] { return openMenu() != nullptr; }));
                          compositor.release(BTN_RIGHT);
                          session.settle();
                          compositor.key(KEY_ESC);
                          EXPECT_TRUE(session.settleUntil([] { return openMenu() == nullptr; }))
                              << "Escape did not reach the menu";
                      });
        });
        compositor.pointerTo(130, 120);
        session.settle();
        compositor.press(BTN_LEFT);
        session.settle();
        for (int step = 1; step <= 4; ++step) {
            compositor.pointerTo(130 + 10 * step, 120 + 5 * step);
            session.settle();
        }
        EXPECT_EQ(shown.layer().box, (Box{140, 120, 96, 96})) << "did not follow the pointer";
        compositor.release(BTN_LEFT);
        session.settle();
        EXPECT_EQ(shown.layer().box, (Box{140, 120, 96, 96}));

        compositor.press(BTN_RIGHT);
        EXPECT_TRUE(session.settleUntil([&] { return menus == 1 && openMenu() == nullptr; }));
        EXPECT_EQ(shown.layer().keyboardInteractivity, 0u);

        runInside([&] { session.platform().showModalDialog(SmallDialog()); },
                  [&] {
                      EXPECT_TRUE(session.settleUntil([&] {
                          return openDialog() != nullptr && compositor.keyboardFocus().valid();
                      })) << "the dialog never had the keys";
                      compositor.key(KEY_ENTER);
                      EXPECT_TRUE(session.settleUntil([] { return openDialog() == nullptr; }));
                  });
        shown.window->setMouseDownHandler({});
    }
    const bool connected = session.endPlatform();
    EXPECT_TRUE(connected) << "the compositor ended the connection: a request its version lacks";
    EXPECT_EQ(compositor.clientsGone(), 1) << "only the start-up probe has gone";
    const std::vector<std::string> violations = compositor.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
    ExitFromOwnProcess();
}

TEST(ProtocolVersions, OlderGlobalsAreAskedNothingTheyLack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UseTheWindowOnOlderGlobals(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::test::wl
