// Which desktop the program runs on, chosen once before QApplication exists: the native
// Wayland window where the compositor offers the layer shell and Qt's Wayland plugin is
// installed, else X11 (XWayland on a Wayland session). The one reader of QT_QPA_PLATFORM,
// WAYLAND_DISPLAY and DISPLAY.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::qt {

// What the choice reads from the environment.
struct SessionEnvironment {
    std::optional<std::string> qtPlatform;  // QT_QPA_PLATFORM, when set and not empty
    bool waylandDisplay = false;            // WAYLAND_DISPLAY set
    bool waylandSession = false;            // XDG_SESSION_TYPE is "wayland"
    bool x11Display = false;                // DISPLAY set

    static SessionEnvironment current();
};

// What the choice asks of the system, only when it needs the answer.
struct SessionProbes {
    std::function<bool()> compositorOffersLayerShell;
    std::function<bool()> waylandPluginInstalled;
};

struct SessionChoice {
    enum class Kind { NativeWayland, X11, None };
    Kind kind = Kind::None;
    // QT_QPA_PLATFORM as Qt is to see it: "wayland", or the X11 plugin entry with its options.
    std::string qtPlatform;
    // A line for standard error though the program goes on (the fallback to XWayland).
    std::string notice;
    // Kind::None: the one line that ends the program with status 1.
    std::string problem;
};

// The entries of a plugin list such as "wayland;xcb:option", as written.
std::vector<std::string> pluginEntries(const std::string& list);

// The choice itself, with no effect on the process.
SessionChoice chooseSession(const SessionEnvironment& environment, const SessionProbes& probes);

// Reads the environment, probes the compositor, applies the choice to the environment Qt will
// read and checks that an X display can be reached where X11 was chosen. Empty problem: go on.
SessionChoice prepareSession();

}  // namespace velmora::platform::qt
