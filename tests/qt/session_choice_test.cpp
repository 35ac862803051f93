// The start-up choice between the native Wayland window and X11, over the environment and the
// two probes, with no effect on the process.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/qt/session_choice.hpp"

namespace velmora::platform::qt {
namespace {

using Kind = SessionChoice::Kind;

// One row of the table: what the session offers and what the probes answer, then the choice
// expected from it. The rows are aggregate-initialised by position, so a field added or moved here
// has to be followed in every row.
struct Case {
    const char* what;
    // Unset and empty are different states: std::nullopt stands for no named plugin, and the rows
    // without a user's wish use it.
    std::optional<std::string> qtPlatform;
    bool waylandDisplay;
    bool x11Display;
    bool layerShell;
    bool plugin;
    Kind kind;
    const char* platform;  // QT_QPA_PLATFORM as Qt is to see it
    const char* notice;    // a part of the notice line, or "" for none
    const char* problem;   // a part of the problem line, or "" for none
    bool probes;           // whether the compositor is asked at all
};

// Neighbouring rows mostly change one input to show what it decides. With the layer shell there,
// losing the plugin turns native into "xcb" with a notice naming qt6-wayland; losing the X display
// as well leaves Kind::None, and the same word is then expected in the problem line.
const Case kCases[] = {
    {"layer shell and plugin", std::nullopt, true, true, true, true, Kind::NativeWayland,
     "wayland", "", "", true},
    {"native without an X display", std::nullopt, true, false, true, true,
     Kind::NativeWayland, "wayland", "", "", true},
    {"the plugin missing, XWayland there", std::nullopt, true, true, true, false, Kind::X11,
     "xcb", "qt6-wayland", "", true},
    {"the plugin missing, no X display", std::nullopt, true, false, true, false, Kind::None, "",
     "", "qt6-wayland", true},
    {"no layer shell: XWayland", std::nullopt, true, true, false, true, Kind::X11, "xcb", "", "",
     true},
    {"no layer shell and no X display", std::nullopt, true, false, false, true, Kind::None, "",
     "", "no X display", true},
    {"X11 named by the user", std::string("xcb"), true, true, true, true, Kind::X11, "xcb", "",
     "", false},
    {"X11 with options kept", std::string("xcb:nograb"), true, true, true, true, Kind::X11,
     "xcb:nograb", "", "", false},
    {"a list falls to its X11 entry", std::string("wayland;xcb:nograb"), true, true, false, true,
     Kind::X11, "xcb:nograb", "", "", true},
    {"a list with Wayland first goes native", std::string("wayland;xcb"), true, true, true, true,
     Kind::NativeWayland, "wayland", "", "", true},
    {"wayland-egl counts as Wayland", std::string("wayland-egl"), true, false, true, true,
     Kind::NativeWayland, "wayland", "", "", true},
    {"Wayland named, no compositor", std::string("wayland"), false, true, true, true, Kind::X11,
     "xcb", "", "", false},
    {"another plugin", std::string("offscreen"), true, true, true, true, Kind::None, "", "",
     "QT_QPA_PLATFORM asks for \"offscreen\"", false},
    {"X11 session", std::nullopt, false, true, false, false, Kind::X11, "xcb", "", "", false},
    {"no display at all", std::nullopt, false, false, false, false, Kind::None, "", "",
     "no X display", false},
};

TEST(SessionChoice, EachEnvironmentGetsItsDesktop) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SessionEnvironment environment;
        environment.qtPlatform = c.qtPlatform;
        environment.waylandDisplay = c.waylandDisplay;
        environment.x11Display = c.x11Display;
        // Counts the calls of the layer shell probe. The lambda holds it by reference, so the
        // count can be read once chooseSession has returned.
        int asked = 0;
        const SessionProbes probes{[&] {
                                       ++asked;
                                       return c.layerShell;
                                   },
                                   [&] { return c.plugin; }};
        const SessionChoice choice = chooseSession(environment, probes);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.qtPlatform, c.platform);
        // An empty expectation needs its own branch: find("") succeeds on any string, so it would
        // let an unwanted notice pass.
        if (*c.notice != '\0') {
            EXPECT_NE(choice.notice.find(c.notice), std::string::npos) << choice.notice;
        } else {
            EXPECT_EQ(choice.notice, "");
        }
        if (*c.problem != '\0') {
            EXPECT_NE(choice.problem.find(c.problem), std::string::npos) << choice.problem;
            // With a start position of 0, rfind can match only at the beginning, so 0 means that
            // the line starts with the prefix.
            EXPECT_EQ(choice.problem.rfind("velmora: ", 0), 0u) << choice.problem;
        } else {
            EXPECT_EQ(choice.problem, "");
        }
        // Whether the compositor was asked is compared, not how often. With no Wayland display, or
        // with "xcb" or "offscreen" named, the count has to stay 0.
        EXPECT_EQ(asked > 0, c.probes);
    }
}

TEST(SessionChoice, PluginListsAreSplitAtSemicolons) {
    // An empty value yields no entries, not one empty entry.
    EXPECT_EQ(pluginEntries(""), std::vector<std::string>{});
    EXPECT_EQ(pluginEntries("xcb"), std::vector<std::string>{"xcb"});
    // The empty pieces between the two semicolons and after the last one are dropped, while ":a=1"
    // stays attached to its plugin.
    EXPECT_EQ(pluginEntries("wayland;;xcb:a=1;"),
              (std::vector<std::string>{"wayland", "xcb:a=1"}));
}

}  // namespace
}  // namespace velmora::platform::qt
