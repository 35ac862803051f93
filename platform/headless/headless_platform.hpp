// The in-memory backend: stores what it is told and lets tests look and steer. Time is
// virtual and moves only when a test advances it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini/ini_profile.hpp"
#include "platform/platform.hpp"
#include "platform/rect_regions.hpp"

namespace velmora::platform::headless {

// What endProcess throws, so that a test survives the end of the program it ran.
struct ProcessEnded {
    int exitCode;
};

// The state of one window; it outlives the Window object the program held.
struct WindowState {
    std::string title;
    Surface surface;
    PixelSize size;
    PixelPoint position;
    bool visible = false;
    bool topmost = false;
    bool destroyed = false;
    std::optional<RectRegion> outline;
    std::vector<PixelSize> sizeLog;  // one entry per size change
    int outlineChanges = 0;
    int topmostCalls = 0;
    int captureReleases = 0;
    int moves = 0;
    int presentedFrames = 0;
    std::function<void(MouseButton)> mouseDown;
    PixelPoint nextMoveDelta;    // where the next interactive move takes the window
    bool refuseOutline = false;  // the system refuses the next outlines
    // How the window was when it was first shown.
    bool shown = false;
    int outlineChangesWhenShown = 0;
    PixelSize sizeWhenShown;
    PixelPoint positionWhenShown;
};

struct TimerState {
    int interval = 0;
    bool enabled = false;
    bool destroyed = false;
    std::uint64_t due = 0;
    std::function<void()> handler;
    int fired = 0;
};

// A snapshot of a popup as it was offered.
struct OfferedItem {
    std::string path;  // captions from the top, joined by '/'
    bool checked;
};

class HeadlessPlatform : public Platform {
  public:
    HeadlessPlatform();
    ~HeadlessPlatform() override;

    // --- Platform
    const ScreenScale& screenScale() const override { return scale_; }
    // The primary monitor's size once a test set monitors, else the screen's.
    PixelSize screenSize() const override;
    std::unique_ptr<Window> createWindow(std::string_view title) override;
    std::unique_ptr<Timer> createTimer() override;
    RegionServices& regions() override { return regions_; }
    void popupMenu(MenuNode& root) override;
    void showModalDialog(const DialogModel& dialog) override;
    void messageBox(std::string_view text) override;
    void processPendingEvents() override;
    int runEventLoop() override;
    [[noreturn]] void endProcess(int exitCode) override;
    ExecutableLocation executable() const override { return executable_; }
    std::string userSettingsFile() const override { return userSettingsFile_; }
    ProfileStore& profile() override { return profile_; }
    std::uint64_t clockMillis() const override { return clockSeed_; }
    bool readDragFullWindows(std::int32_t& value) override;
    bool writeDragFullWindows(std::int32_t value) override;
    std::vector<Monitor> monitors() const override;
    void setMonitorsChangedHandler(std::function<void()> handler) override {
        monitorsChanged_ = std::move(handler);
    }

    // --- set-up by the test
    void setScreen(PixelSize pixels, float twipsPerPixel);
    // The monitors from now on, the primary one first (its area should start at 0,0); until a
    // test sets them, the screen alone. A change while the program runs is reported at the
    // next pass over the events, as a desktop reports it.
    void setMonitors(std::vector<Monitor> monitors);
    void setTwipsPerPixel(float x, float y) { scale_ = {x, y}; }
    void setExecutable(ExecutableLocation location) { executable_ = std::move(location); }
    void setUserSettingsFile(std::string path) { userSettingsFile_ = std::move(path); }
    void setClockSeed(std::uint64_t seed) { clockSeed_ = seed; }
    void setDragFullWindows(std::int32_t value) { dragFullWindows_ = value; }
    // What the event loop does; without one it returns at once.
    void setEventLoop(std::function<void()> loop) { eventLoop_ = std::move(loop); }
    // Chooses from a popup: returns the item to click, or nullptr to dismiss.
    void setMenuChooser(std::function<MenuNode*(MenuNode& root)> chooser) {
        menuChooser_ = std::move(chooser);
    }
    // Chooses the item whose caption path (e.g. "窓の種類/Type3") is given, at the next popup.
    void chooseNext(std::string captionPath) { queuedChoices_.push_back(std::move(captionPath)); }
    // Runs while a modal dialog is open, before the user closes it.
    void setDialogHandler(std::function<void(const DialogModel&)> handler) {
        dialogHandler_ = std::move(handler);
    }

    // Runs `program` (the program's entry) and returns its exit code, also when it ended
    // the process.
    int runProgram(const std::function<int()>& program);

    // --- steering
    // Moves virtual time on, firing every timer that falls due, in order.
    void advance(std::uint64_t milliseconds);
    std::uint64_t now() const { return now_; }
    // Queues a press at a window pixel; it is handled at the next pass over the events.
    // Returns false when the pixel lies outside the outline: the press goes to what is behind.
    bool press(WindowState& window, PixelPoint at, MouseButton button);

    // --- observation
    const std::vector<std::shared_ptr<WindowState>>& windows() const { return windows_; }
    WindowState& window(std::size_t i) { return *windows_.at(i); }
    const std::vector<std::shared_ptr<TimerState>>& timers() const { return timers_; }
    RectRegionServices& regionServices() { return regions_; }
    const std::vector<std::vector<OfferedItem>>& offeredMenus() const { return offered_; }
    const std::vector<DialogModel>& dialogsShown() const { return dialogs_; }
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<std::int32_t>& dragSettingWrites() const { return dragWrites_; }
    std::int32_t dragFullWindows() const { return dragFullWindows_; }
    bool ended() const { return exitCode_.has_value(); }
    std::optional<int> exitCode() const { return exitCode_; }
    int eventPasses() const { return eventPasses_; }

  private:
    MenuNode* resolveChoice(MenuNode& root);

    ScreenScale scale_{15.0f, 15.0f};
    PixelSize screen_{1024, 768};
    std::optional<std::vector<Monitor>> monitors_;
    std::function<void()> monitorsChanged_;
    ExecutableLocation executable_{"/tmp", "velmora", '/'};
    std::string userSettingsFile_;
    std::uint64_t clockSeed_ = 1;
    std::uint64_t now_ = 0;
    RectRegionServices regions_;
    ini::IniProfileStore profile_;
    std::int32_t dragFullWindows_ = 0;
    std::vector<std::int32_t> dragWrites_;
    std::function<void()> eventLoop_;
    std::function<MenuNode*(MenuNode&)> menuChooser_;
    std::deque<std::string> queuedChoices_;
    std::function<void(const DialogModel&)> dialogHandler_;
    std::vector<std::shared_ptr<WindowState>> windows_;
    std::vector<std::shared_ptr<TimerState>> timers_;
    std::deque<std::function<void()>> pending_;
    std::vector<std::vector<OfferedItem>> offered_;
    std::vector<DialogModel> dialogs_;
    std::vector<std::string> messages_;
    std::optional<int> exitCode_;
    int eventPasses_ = 0;
};

}  // namespace velmora::platform::headless
