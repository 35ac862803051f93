// The Win32 platform: screen facts, the event loop, timers, message boxes, the executable and
// the system settings the program touches.
#include "platform/win32/win32_platform.hpp"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>

namespace velmora::platform::win32 {
namespace {

constexpr wchar_t kHelperClass[] = L"VelmoraHelper";

}  // namespace

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    }
    return wide;
}

DisplayScale readDisplayScale() {
    DisplayScale d;
    HDC screen = GetDC(nullptr);
    d.dpi = std::max(GetDeviceCaps(screen, LOGPIXELSX), 1);
    const int dpiY = std::max(GetDeviceCaps(screen, LOGPIXELSY), 1);
    ReleaseDC(nullptr, screen);
    // Whole device pixels per program pixel keep the snow sharp; 150 % stays at 1.
    d.factor = std::max(1, d.dpi / 96);
    d.twips.twipsPerPixelX = 1440.0f * static_cast<float>(d.factor) / static_cast<float>(d.dpi);
    d.twips.twipsPerPixelY = 1440.0f * static_cast<float>(d.factor) / static_cast<float>(dpiY);
    return d;
}

ExecutableLocation locationFromModulePath(const std::string& path) {
    ExecutableLocation location;
    location.separator = '\\';
    const std::size_t slash = path.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    location.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // A drive's root keeps its separator: "C:\".
    if (location.folder.size() == 2 && location.folder[1] == ':') {
        location.folder += '\\';
    }
    const std::size_t dot = file.find_last_of('.');
    location.name = dot == std::string::npos ? file : file.substr(0, dot);
    return location;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr,
                                           nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

std::string modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return narrow(path);
}

std::string roamingSettingsFile() {
    PWSTR folder = nullptr;
    std::string file;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr,
                                       &folder)) &&
        folder != nullptr && folder[0] != L'\0') {
        file = narrow(folder);
        if (file.back() != '\\') {
            file += '\\';
        }
        file += "Velmora\\velmora.ini";
    }
    CoTaskMemFree(folder);
    return file;
}

class Win32Timer : public Timer {
  public:
    Win32Timer(Win32Platform& platform, UINT_PTR id) : platform_(platform), id_(id) {}
    ~Win32Timer() override {
        KillTimer(platform_.helper(), id_);
        platform_.forgetTimer(id_);
    }
    Win32Timer(const Win32Timer&) = delete;
    Win32Timer& operator=(const Win32Timer&) = delete;

    void setInterval(int milliseconds) override {
        interval_ = std::max(milliseconds, 0);
        if (enabled_) {
            arm();
        }
    }
    void setEnabled(bool enabled) override {
        // The system timer is stopped lazily, at its first tick while disabled: the animation
        // disables and re-enables on every tick, and each USER call is a server round trip
        // under Wine. Enabling always starts the interval anew.
        enabled_ = enabled;
        if (enabled) {
            arm();
        }
    }
    bool isEnabled() const override { return enabled_; }
    void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    void fire() {
        if (!enabled_) {
            KillTimer(platform_.helper(), id_);
            return;
        }
        if (handler_) {
            auto handler = handler_;
            handler();
        }
    }

  private:
    void arm() {
        if (interval_ > 0) {
            SetTimer(platform_.helper(), id_, static_cast<UINT>(interval_), nullptr);
        } else {
            KillTimer(platform_.helper(), id_);  // an interval of 0 never fires
        }
    }

    Win32Platform& platform_;
    UINT_PTR id_;
    int interval_ = 0;
    bool enabled_ = false;
    std::function<void()> handler_;
};

Win32Platform::Win32Platform(HINSTANCE instance)
    : instance_(instance),
      executable_(locationFromModulePath(modulePath())),
      userSettingsFile_(roamingSettingsFile()),
      display_(readDisplayScale()),
      firstFrameTraced_(GetEnvironmentVariableA("VELMORA_TRACE_FIRST_FRAME", nullptr, 0) == 0) {
    Win32Window::registerClass(instance);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Platform::helperProc;
    wc.hInstance = instance;
    wc.lpszClassName = kHelperClass;
    RegisterClassExW(&wc);
    // Never shown: it owns the popups and dialogs, so none of them gets a taskbar button.
    helper_ = CreateWindowExW(WS_EX_TOOLWINDOW, kHelperClass, L"Velmora", WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, instance, nullptr);
    SetWindowLongPtrW(helper_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Platform::~Win32Platform() {
    DestroyWindow(helper_);
}

LRESULT CALLBACK Win32Platform::helperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case WM_TIMER: {
                auto it = self->timers_.find(wParam);
                if (it != self->timers_.end()) {
                    it->second->fire();
                }
                return 0;
            }
            case WM_QUERYENDSESSION:
                return TRUE;
            case WM_ENDSESSION:
                if (wParam != FALSE) {
                    self->endSession();
                }
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Platform::endSession() {
    // The system ends the program: every form unloads, as if closed, without saving.
    for (const std::string& name : forms().names()) {
        forms().unload(name);
    }
    endProcess(0);
}

void Win32Platform::notePresented(HWND window) {
    RECT box;
    if (firstFrameTraced_ || GetWindowRgnBox(window, &box) == ERROR) {
        return;
    }
    firstFrameTraced_ = true;
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // 100 ns steps since 1601 to microseconds since 1970.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const ULONGLONG micros = (ticks - 116444736000000000ULL) / 10;
    char line[80];
    const int n =
        std::snprintf(line, sizeof line, "velmora: first shaped frame at %llu us\n", micros);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

PixelSize Win32Platform::screenSize() const {
    return {GetSystemMetrics(SM_CXSCREEN) / display_.factor,
            GetSystemMetrics(SM_CYSCREEN) / display_.factor};
}

std::unique_ptr<Window> Win32Platform::createWindow(std::string_view title) {
    auto window = std::make_unique<Win32Window>(*this, instance_, title, display_.factor);
    windows_.push_back(window.get());
    return window;
}

void Win32Platform::forgetWindow(Win32Window* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

std::unique_ptr<Timer> Win32Platform::createTimer() {
    const UINT_PTR id = nextTimerId_++;
    auto timer = std::make_unique<Win32Timer>(*this, id);
    timers_[id] = timer.get();
    return timer;
}

void Win32Platform::popupMenu(MenuNode& root) {
    HWND owner = GetActiveWindow();
    if (owner == nullptr) {
        owner = helper_;
    }
    MenuNode* chosen = trackPopup(owner, root);
    if (chosen != nullptr && chosen->onClick) {
        auto onClick = chosen->onClick;
        onClick();
    }
}

void Win32Platform::showModalDialog(const DialogModel& dialog) {
    // The rest of the program takes no input while the dialog is open.
    std::vector<HWND> disabled;
    for (Win32Window* w : windows_) {
        if (IsWindowEnabled(w->handle())) {
            EnableWindow(w->handle(), FALSE);
            disabled.push_back(w->handle());
        }
    }
    runModalDialog(instance_, helper_, dialog, display_);
    for (HWND h : disabled) {
        EnableWindow(h, TRUE);
    }
}

void Win32Platform::messageBox(std::string_view text) {
    const std::wstring caption = widen(executable().name);
    MessageBoxW(nullptr, widen(text).c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

void Win32Platform::presentAll() {
    for (Win32Window* w : windows_) {
        w->invalidateDirty();
    }
}

void Win32Platform::processPendingEvents() {
    presentAll();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int Win32Platform::runEventLoop() {
    MSG msg;
    for (;;) {
        presentAll();
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            return got == 0 ? static_cast<int>(msg.wParam) : 1;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32Platform::endProcess(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}

bool Win32Platform::readDragFullWindows(std::int32_t& value) {
    BOOL on = FALSE;
    if (SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &on, 0)) {
        value = on;
    }
    return true;
}

bool Win32Platform::writeDragFullWindows(std::int32_t value) {
    SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, static_cast<UINT>(value), nullptr,
                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
    return true;
}

}  // namespace velmora::platform::win32
