// The Windows desktop backend: USER and GDI behind the platform interface. The program sees
// logical pixels; at high DPI each is an integer square of device pixels, so the window keeps
// its physical size and stays sharp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/ini_profile.hpp"
#include "platform/platform.hpp"
#include "platform/test_settings.hpp"
#include "platform/utf16.hpp"

namespace velmora::platform::win32 {

// Folder and name of an executable from its full path as GetModuleFileNameW gives it, in UTF-8.
ExecutableLocation locationFromModulePath(const std::string& path);
// The running executable's path, in UTF-8.
std::string modulePath();
// %APPDATA%\Velmora\velmora.ini, from the roaming application-data folder; empty without one.
std::string roamingSettingsFile();
// %LOCALAPPDATA%\Velmora, which keeps the journal of a settings write in place; empty
// without that variable.
std::string localStateFolder();

// Device pixels per program pixel at a screen's dots per inch: a whole number, at least 1.
int scaleForDpi(int dpi);

// Device pixels to program pixels, rounded down (towards the top-left, also left of 0).
inline std::int32_t floorDiv(std::int32_t value, int factor) {
    return value >= 0 ? value / factor : -((-value + factor - 1) / factor);
}

// The device pixels per program pixel and the twips of one program pixel.
struct DisplayScale {
    int factor = 1;
    int dpi = 96;
    ScreenScale twips;
};
DisplayScale readDisplayScale();

class Win32Platform;

class Win32Window : public Window {
  public:
    Win32Window(Win32Platform& platform, HINSTANCE instance, std::string_view title, int scale);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    Surface& surface() override { return surface_; }
    void setPixelSize(PixelSize size) override;
    PixelSize pixelSize() const override { return {surface_.width(), surface_.height()}; }
    void setPixelPosition(PixelPoint position) override;
    PixelPoint pixelPosition() const override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void makeTopmost() override;
    bool setOutline(const RectRegion& outline) override;
    std::optional<RectRegion> outline() const override;
    void releaseCapture() override;
    void runInteractiveMove() override;
    void setMouseDownHandler(std::function<void(MouseButton)> handler) override {
        mouseDown_ = std::move(handler);
    }

    HWND handle() const { return hwnd_; }
    // The device context of the backing image, where a selected clip lives.
    HDC memoryDc() const { return memoryDc_; }
    // Device pixels per program pixel on the window's present monitor.
    int scale() const { return scale_; }
    // Shows what the program drew since the last frame, unless nobody can see the window
    // (minimised, or its session locked or disconnected): then it stays marked for the first
    // frame that can be seen.
    void present();

    static bool registerClass(HINSTANCE instance);

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paint();
    void syncBitmap(const PixelRect& dirty);
    void blit(HDC hdc, const PixelRect& area);
    void recreateBitmap();
    void changeScale(int scale, const RECT& suggested);

    Win32Platform& platform_;
    HWND hwnd_ = nullptr;
    int scale_ = 1;
    // Positions stay in the program pixels of the start-up scale, so that a stored position
    // means the same place whichever monitor the window was on.
    int positionScale_ = 1;
    Surface surface_;
    HDC memoryDc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ initialBitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    std::function<void(MouseButton)> mouseDown_;
    bool sessionWatched_ = false;
    bool sessionLocked_ = false;
    bool sessionDisconnected_ = false;
};

// HRGN handles in logical pixels; a window's outline is scaled to device pixels when set.
class Win32RegionServices : public RegionServices {
  public:
    RegionHandle createFromData(const void* data, std::uint32_t byteCount) override;
    RegionHandle createRect(std::int32_t left, std::int32_t top, std::int32_t right,
                            std::int32_t bottom) override;
    void offset(RegionHandle region, std::int32_t dx, std::int32_t dy) override;
    void combineOr(RegionHandle dest, RegionHandle a, RegionHandle b) override;
    void copyWindowOutline(Window& window, RegionHandle dest) override;
    bool setWindowOutline(Window& window, RegionHandle region) override;
    void selectClip(Window& window, RegionHandle region) override;
    void destroy(RegionHandle region) override;
};

// The rectangles of a region, in its own coordinates.
RectRegion rectsOf(HRGN region);
// A new region of `rects` with every coordinate multiplied by `factor`; nullptr on failure.
HRGN regionFromRects(const std::vector<PixelRect>& rects, int factor);

class Win32Timer;

class Win32Platform : public Platform {
  public:
    explicit Win32Platform(HINSTANCE instance);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    const ScreenScale& screenScale() const override { return display_.twips; }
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
    std::string userSettingsFile() const override {
        // Asked for only when the file cannot be beside the executable.
        if (!userSettingsFileKnown_) {
            userSettingsFile_ = roamingSettingsFile();
            userSettingsFileKnown_ = true;
        }
        return userSettingsFile_;
    }
    ProfileStore& profile() override { return profile_; }
    std::uint64_t clockMillis() const override {
        return testing_.seed ? *testing_.seed : GetTickCount64();
    }
    bool readDragFullWindows(std::int32_t& value) override;
    bool writeDragFullWindows(std::int32_t value) override;
    std::vector<Monitor> monitors() const override;
    void setMonitorsChangedHandler(std::function<void()> handler) override {
        monitorsChanged_ = std::move(handler);
    }
    // A window heard that the monitors changed (WM_DISPLAYCHANGE, WM_DPICHANGED).
    void noteMonitorsChanged();

    // The hidden top-level window that owns popups, dialogs and the system timers.
    HWND helper();
    // The end of the session, which the system tells every top-level window: true for
    // WM_QUERYENDSESSION and WM_ENDSESSION, with the answer in `result`. When the session does
    // end, every form unloads, as if closed, without saving, and the process ends.
    bool sessionMessage(UINT message, WPARAM wParam, LRESULT& result);
    void forgetWindow(Win32Window* window);
    // With VELMORA_TRACE_FIRST_FRAME set, the first shaped frame on screen is reported once
    // on standard error, for the process benchmark's launch time. Every frame pays one test.
    void notePresented(HWND window) {
        if (!firstFrameTraced_) {
            traceFirstFrame(window);
        }
        if (testing_.traceFrames) {
            traceFrame();
        }
    }
    // Whether the animation may run one more tick (VELMORA_TICKS), counting it.
    bool tickAllowed() {
        if (testing_.tickLimit && ticks_ >= *testing_.tickLimit) {
            return false;
        }
        ++ticks_;
        return true;
    }
    void forgetTimer(UINT_PTR id) { timers_.erase(id); }
    std::int64_t nowMicros() const;
    // While a modal loop of the system runs (popup, dialog, message box, interactive move),
    // timers tick through system timers, since the program's own loop is not running.
    bool inSystemLoop() const { return systemLoops_ > 0; }
    void enterSystemLoop();
    void leaveSystemLoop();
    class SystemLoop {
      public:
        explicit SystemLoop(Win32Platform& platform) : platform_(platform) {
            platform_.enterSystemLoop();
        }
        ~SystemLoop() { platform_.leaveSystemLoop(); }
        SystemLoop(const SystemLoop&) = delete;
        SystemLoop& operator=(const SystemLoop&) = delete;

      private:
        Win32Platform& platform_;
    };

  private:
    static LRESULT CALLBACK helperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void endSession();
    void traceFirstFrame(HWND window);
    void traceFrame();
    void presentAll();
    void runDueTimers();
    DWORD untilNextTimer() const;
    // Dispatches the queued messages; false, with the code, at WM_QUIT.
    bool dispatchPending(int& quitCode);

    HINSTANCE instance_;
    std::int64_t counterHz_;
    ExecutableLocation executable_;
    mutable std::string userSettingsFile_;
    mutable bool userSettingsFileKnown_ = false;
    DisplayScale display_;
    HWND helper_ = nullptr;
    Win32RegionServices regions_;
    ini::IniProfileStore profile_;
    std::vector<Win32Window*> windows_;
    std::map<UINT_PTR, Win32Timer*> timers_;
    UINT_PTR nextTimerId_ = 1;
    int systemLoops_ = 0;
    bool firstFrameTraced_ = true;
    TestSettings testing_ = TestSettings::fromEnvironment();
    std::uint64_t ticks_ = 0;
    std::uint64_t framesPresented_ = 0;
    std::function<void()> monitorsChanged_;
};

// The dialog and popup builders, each in its own file.
// A label's font as the About dialog asks for it, at `dpi` dots per inch.
HFONT createDialogFont(const DialogFont& font, int dpi);
void runModalDialog(HINSTANCE instance, HWND owner, const DialogModel& model,
                    const DisplayScale& display);
MenuNode* trackPopup(HWND owner, MenuNode& root);

}  // namespace velmora::platform::win32
