// The start-up choice between the native Wayland window and X11.
#include "platform/qt/session_choice.hpp"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <algorithm>
#include <cstdlib>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/frame_surface.hpp"
#include "platform/qt/x11_session.hpp"

namespace velmora::platform::qt {
namespace {

constexpr const char* kNeeds =
    "velmora: Velmora needs X11, XWayland or a Wayland compositor with the layer shell; ";

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::string entryName(const std::string& entry) {
    return entry.substr(0, entry.find(':'));
}

bool isWayland(const std::string& entry) {
    return entryName(entry).rfind("wayland", 0) == 0;
}

bool isXcb(const std::string& entry) {
    return entryName(entry) == "xcb";
}

// Qt's Wayland platform plugin is a package of its own (qt6-wayland); without it Qt would abort.
bool qtWaylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty();
}

}  // namespace

SessionEnvironment SessionEnvironment::current() {
    SessionEnvironment environment;
    if (envSet("QT_QPA_PLATFORM")) {
        environment.qtPlatform = std::getenv("QT_QPA_PLATFORM");
    }
    environment.waylandDisplay = envSet("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    environment.waylandSession = type != nullptr && std::string(type) == "wayland";
    environment.x11Display = envSet("DISPLAY");
    return environment;
}

std::vector<std::string> pluginEntries(const std::string& list) {
    std::vector<std::string> entries;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t to = std::min(list.find(';', from), list.size());
        if (to > from) {
            entries.push_back(list.substr(from, to - from));
        }
        from = to + 1;
    }
    return entries;
}

SessionChoice chooseSession(const SessionEnvironment& environment, const SessionProbes& probes) {
    const std::vector<std::string> entries =
        pluginEntries(environment.qtPlatform.value_or(std::string()));
    const bool named = !entries.empty();
    const bool namesWayland = std::any_of(entries.begin(), entries.end(), isWayland);
    const auto xcb = std::find_if(entries.begin(), entries.end(), isXcb);

    SessionChoice choice;
    if (!named || namesWayland) {
        if (environment.waylandDisplay && probes.compositorOffersLayerShell()) {
            if (probes.waylandPluginInstalled()) {
                choice.kind = SessionChoice::Kind::NativeWayland;
                choice.qtPlatform = "wayland";
                return choice;
            }
            // The compositor could run the native window; only Qt's plugin is missing.
            const std::string missing =
                "velmora: the compositor offers the layer shell, but Qt's Wayland plugin "
                "(package qt6-wayland) is not installed";
            if (!environment.x11Display) {
                choice.problem = missing + "; no X display (DISPLAY is not set) for XWayland";
                return choice;
            }
            choice.notice = missing + "; running on XWayland";
        }
        // Wayland without the layer shell cannot place or cut the window: XWayland serves.
    } else if (xcb == entries.end()) {
        choice.problem = std::string(kNeeds) + "QT_QPA_PLATFORM asks for \"" +
                         *environment.qtPlatform + "\" (unset it, or set it to xcb)";
        return choice;
    }
    if (!environment.x11Display) {
        choice.problem = std::string(kNeeds) + "no X display (DISPLAY is not set)";
        return choice;
    }
    choice.kind = SessionChoice::Kind::X11;
    // Qt tries a list in order; only its X11 plugin can serve, with the options the user gave.
    choice.qtPlatform = xcb != entries.end() ? *xcb : std::string("xcb");
    return choice;
}

SessionChoice prepareSession() {
    SessionChoice choice = chooseSession(
        SessionEnvironment::current(),
        SessionProbes{wayland::compositorOffersLayerShell, qtWaylandPluginInstalled});
    if (choice.kind != SessionChoice::Kind::NativeWayland) {
        // The probe's connection, kept for the native window's frames, is not needed.
        wayland::FrameSurface::drop();
    }
    switch (choice.kind) {
        case SessionChoice::Kind::NativeWayland:
            qputenv("QT_QPA_PLATFORM", "wayland");
            // Qt gives a window with Qt::BypassWindowManagerHint no role of its own: ours is
            // given.
            qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
            qputenv("QT_WAYLAND_SHELL_INTEGRATION", "xdg-shell");
            qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
            // Qt keeps the positions we give, so that its global coordinates (the pointer's,
            // the menus') are the outputs' layout.
            qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
            wayland::endOnLostConnection();
            break;
        case SessionChoice::Kind::X11:
            qputenv("QT_QPA_PLATFORM", choice.qtPlatform.c_str());
            // Qt aborts when it cannot connect or the screen is missing; ask first.
            if (const std::string problem = x11DisplayProblem(); !problem.empty()) {
                choice.kind = SessionChoice::Kind::None;
                choice.problem = std::string(kNeeds) + problem;
            }
            break;
        case SessionChoice::Kind::None:
            break;
    }
    return choice;
}

}  // namespace velmora::platform::qt
