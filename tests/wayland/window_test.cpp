// The start-up choice and the main window as a layer surface: where it is, what it asks of the
// compositor, and the input region that its outline gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/session_choice.hpp"
#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/frame_surface.hpp"
#include "platform/qt/wayland/layer_window.hpp"
#include "platform/window.hpp"
#include "test_compositor.hpp"
#include "wayland_session.hpp"
#include "window_fixture.hpp"

namespace velmora::test::wl {
namespace {

// The variables the choice reads or writes, put back after each case.
class Environment {
  public:
    Environment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(
                name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    static void set(const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    static constexpr const char* kNames[] = {"WAYLAND_DISPLAY",
                                             "QT_QPA_PLATFORM",
                                             "DISPLAY",
                                             "QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT",
                                             "QT_WAYLAND_SHELL_INTEGRATION",
                                             "QT_WAYLAND_DISABLE_WINDOWDECORATION",
                                             "QT_WAYLAND_DISABLE_FIXED_POSITIONS"};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct ChoiceCase {
    const char* name;
    bool layerShell;
    bool wmBase;
    bool waylandDisplay;        // WAYLAND_DISPLAY names the compositor
    const char* pluginsBefore;  // QT_QPA_PLATFORM as the user left it, null: unset
    bool native;                // else X11 (XWayland), DISPLAY being set
};

TEST(StartupChoice, NativeWhereTheCompositorOffersTheLayerShell) {
    const ChoiceCase cases[] = {
        {"offered", true, true, true, nullptr, true},
        {"withheld", false, true, true, nullptr, false},
        {"withheld, Wayland asked for", false, true, true, "wayland", false},
        {"withheld, Wayland then X11 asked for", false, true, true, "wayland;xcb", false},
        {"offered, Wayland then X11 asked for", true, true, true, "wayland;xcb", true},
        {"offered, X11 asked for", true, true, true, "xcb", false},
        {"offered without xdg_wm_base", true, false, true, nullptr, false},
        {"offered, no WAYLAND_DISPLAY", true, true, false, nullptr, false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        Options options;
        options.layerShell = c.layerShell;
        options.wmBase = c.wmBase;
        TestCompositor compositor(options);
        Environment::set("WAYLAND_DISPLAY",
                         c.waylandDisplay ? compositor.socketName().c_str() : nullptr);
        Environment::set("QT_QPA_PLATFORM", c.pluginsBefore);
        Environment::set("DISPLAY", ":velmora-none");  // never reached: the choice only reads it
        const platform::qt::SessionChoice choice = platform::qt::chooseSession(
            platform::qt::SessionEnvironment::current(),
            {platform::qt::wayland::compositorOffersLayerShell, [] { return true; }});
        using Kind = platform::qt::SessionChoice::Kind;
        EXPECT_EQ(choice.kind, c.native ? Kind::NativeWayland : Kind::X11) << choice.problem;
        EXPECT_EQ(choice.qtPlatform, c.native ? "wayland" : "xcb");
        // The look at the globals leaves no connection behind but the one the native
        // window's frames take over.
        EXPECT_EQ(compositor.clientsConnected() - compositor.clientsGone(), c.native ? 1 : 0);
        platform::qt::wayland::FrameSurface::drop();
        const bool asksForX11 =
            c.pluginsBefore != nullptr && std::string_view(c.pluginsBefore) == "xcb";
        if (c.waylandDisplay && !asksForX11) {
            EXPECT_EQ(compositor.clientsConnected(), 1);
        }
    }
}

TEST(StartupChoice, TheProgramRunsNativeOnTheLayerShell) {
    Session& session = Session::get();
    EXPECT_TRUE(session.choseNative());
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "wayland");
    const std::unique_ptr<platform::Window> window = session.platform().createWindow("Velmora");
    EXPECT_NE(dynamic_cast<platform::qt::wayland::LayerWindow*>(window.get()), nullptr)
        << "the main window is not a layer window";
}

TEST(LayerWindow, IsAnOverlaySurfaceAtItsPlaceReservingNothing) {
    Session& session = Session::get();
    ShownWindow shown(session, {96, 80}, {200, 150});
    const LayerInfo layer = shown.layer();
    EXPECT_EQ(layer.layer, 3u);        // overlay
    EXPECT_EQ(layer.anchor, 1u | 4u);  // top and left
    EXPECT_EQ(layer.exclusiveZone, -1);
    EXPECT_EQ(layer.keyboardInteractivity, 0u);
    EXPECT_EQ(layer.width, 96u);
    EXPECT_EQ(layer.height, 80u);
    EXPECT_EQ(layer.output, 0);
    EXPECT_EQ(layer.box, (Box{200, 150, 96, 80}));
    EXPECT_EQ(shown.window->pixelPosition(), (platform::PixelPoint{200, 150}));

    // Placed on the second output: a surface there, its margins relative to that output.
    shown.window->setPixelPosition({kSecondOutput.x + 100, 50});
    ASSERT_TRUE(session.settleUntil([&] { return shown.layer().box.x == kSecondOutput.x + 100; }))
        << "still at " << shown.layer().box.x;
    const LayerInfo moved = shown.layer();
    EXPECT_EQ(moved.output, 1);
    EXPECT_EQ(moved.marginLeft, 100);
    EXPECT_EQ(moved.marginTop, 50);
    EXPECT_TRUE(moved.mapped);
    EXPECT_TRUE(session.compositor().violations().empty());
}

// Where the window then goes is the program's placement rule, told of the change; the platform
// keeps the window shown meanwhile. In a process of its own: the output stays unplugged (a
// failed assertion returns, which the death test counts as a failure too).
void UnplugTheWindowsOutput() {
    Session& session = Session::get();
    ShownWindow shown(session, {96, 80}, {kSecondOutput.x + 100, 50});
    ASSERT_EQ(shown.layer().output, 1);
    int changes = 0;
    session.platform().setMonitorsChangedHandler([&] { ++changes; });
    session.compositor().unplugOutput(1);
    ASSERT_TRUE(session.settleUntil([&] {
        const LayerInfo layer = shown.layer();
        return layer.alive && layer.mapped && layer.output != 1 && changes > 0;
    })) << "the window was not shown again, or the program was not told";
    EXPECT_EQ(session.platform().monitors().size(), 1u);
    // Placed where the program puts it now.
    shown.window->setPixelPosition({100, 50});
    ASSERT_TRUE(session.settleUntil([&] { return shown.layer().box.x == 100; }));
    EXPECT_EQ(shown.layer().box, (Box{100, 50, 96, 80}));
    session.platform().setMonitorsChangedHandler({});
    const std::vector<std::string> violations = session.compositor().violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
    ExitFromOwnProcess();
}

TEST(LayerWindow, StaysShownOnAnOutputLeftWhenItsOutputIsUnplugged) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UnplugTheWindowsOutput(), ::testing::ExitedWithCode(0), "");
}

struct OutlineCase {
    const char* name;
    std::vector<platform::PixelRect> rects;
};

// Every pixel of the window: in the input region exactly where it is in the outline.
void ExpectInputIsOutline(const SurfaceInfo& surface, const platform::RectRegion& outline,
                          int width, int height) {
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (surface.input.contains(x, y) != outline.contains(x, y)) {
                if (wrong++ == 0) {
                    first = std::to_string(x) + "," + std::to_string(y);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels whose input differs from the outline, the first at " << first;
}

TEST(LayerWindow, TakesInputOnlyInsideItsOutline) {
    const OutlineCase cases[] = {
        {"a cross", {{30, 0, 66, 96}, {0, 30, 96, 66}}},
        {"two squares apart", {{0, 0, 20, 20}, {60, 60, 96, 96}}},
        {"the whole window", {{0, 0, 96, 96}}},
        {"a ring", {{0, 0, 96, 10}, {0, 10, 10, 86}, {86, 10, 96, 86}, {0, 86, 96, 96}}},
        {"nothing", {}},
    };
    Session& session = Session::get();
    ShownWindow shown(session, {96, 96}, {300, 200});
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::RectRegion outline = platform::RectRegion::fromRects(c.rects);
        // Changed while shown.
        ASSERT_TRUE(shown.window->setOutline(outline));
        session.settle();
        ExpectInputIsOutline(*session.compositor().surface(shown.surface()), outline, 96, 96);
        // And kept on the new wl_surface of the next show.
        shown.window->setVisible(false);
        session.settle();
        shown.window->setVisible(true);
        ASSERT_TRUE(session.settleUntil([&] { return shown.mapped(); }));
        ExpectInputIsOutline(*session.compositor().surface(shown.surface()), outline, 96, 96);
    }
    EXPECT_TRUE(session.compositor().violations().empty());
}

}  // namespace
}  // namespace velmora::test::wl
