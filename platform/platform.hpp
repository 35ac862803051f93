// What the program needs of a forms toolkit and of the system: one interface, one
// implementation per backend (headless, Qt, Win32), chosen by the target that links it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.hpp"
#include "platform/forms.hpp"
#include "platform/geometry.hpp"
#include "platform/menu.hpp"
#include "platform/monitors.hpp"
#include "platform/profile.hpp"
#include "platform/regions.hpp"
#include "platform/timer.hpp"
#include "platform/window.hpp"

namespace velmora::platform {

// Where the running executable lies: its folder as the system reports it (a trailing
// separator only at a root), its file name without extension, and the path separator.
struct ExecutableLocation {
    std::string folder;
    std::string name;
    char separator = '/';
};

class Platform {
  public:
    virtual ~Platform() = default;

    // --- screen
    virtual const ScreenScale& screenScale() const = 0;
    // The primary screen's size in pixels.
    virtual PixelSize screenSize() const = 0;

    // --- windows, timers, regions
    // Hidden, borderless, without taskbar entry. `title` is never displayed.
    virtual std::unique_ptr<Window> createWindow(std::string_view title) = 0;
    virtual std::unique_ptr<Timer> createTimer() = 0;
    virtual RegionServices& regions() = 0;

    // --- modal user interface; each runs its own event loop and returns when closed
    // Shows `root`'s children as a popup at the pointer. When the user chooses an item, its
    // onClick has run to its end before this returns.
    virtual void popupMenu(MenuNode& root) = 0;
    // Centred on the screen; returns when the user closed it.
    virtual void showModalDialog(const DialogModel& dialog) = 0;
    // A plain message with an OK button and no icon, under the application's default caption.
    virtual void messageBox(std::string_view text) = 0;

    // --- events and the process
    // Lets the pending events run once (presenting what the surfaces marked dirty), then
    // returns.
    virtual void processPendingEvents() = 0;
    // Runs the event loop until the process ends; returns the exit code.
    virtual int runEventLoop() = 0;
    // Ends the process at once: no further handler runs.
    [[noreturn]] virtual void endProcess(int exitCode) = 0;

    // --- system facts and settings
    // Resolved once, when the platform is made.
    virtual ExecutableLocation executable() const = 0;
    // The user's own settings file, for an executable that cannot keep one beside itself;
    // empty where the system has no such place.
    virtual std::string userSettingsFile() const = 0;
    virtual ProfileStore& profile() = 0;
    // Milliseconds of a clock that seeds the random generator.
    virtual std::uint64_t clockMillis() const = 0;
    // The user's full-window-drag setting; false where the system has none.
    virtual bool readDragFullWindows(std::int32_t& value) = 0;
    // Sets it, stores it in the user's profile and announces the change; false where the
    // system has none.
    virtual bool writeDragFullWindows(std::int32_t value) = 0;

    // --- monitors
    // The desktop's monitors, the primary one first, in program pixels from the primary
    // monitor's top-left corner (see platform/monitors.hpp).
    virtual std::vector<Monitor> monitors() const = 0;
    // `handler` runs on the event thread soon after a monitor came, went or changed its size
    // or place, at a pass over the events; monitors() then gives the new arrangement.
    virtual void setMonitorsChangedHandler(std::function<void()> handler) = 0;

    // The forms runtime's collection of loaded forms; the same for every backend.
    FormsCollection& forms() { return forms_; }

  private:
    FormsCollection forms_;
};

}  // namespace velmora::platform
