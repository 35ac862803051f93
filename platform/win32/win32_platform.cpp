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

int scaleForDpi(int dpi) {
    return std::max(1, dpi / 96);
}

DisplayScale readDisplayScale() {
    DisplayScale d;
    HDC screen = GetDC(nullptr);
    d.dpi = std::max(GetDeviceCaps(screen, LOGPIXELSX), 1);
    ReleaseDC(nullptr, screen);
    // The program's pixel is the 1/96-inch pixel times a whole number of device pixels, so the
    // snow stays sharp and the window keeps its outline: 125 % and 150 % stay at 1. Its twips
    // per pixel are those of 96 dots per inch at every scale.
    d.factor = scaleForDpi(d.dpi);
    d.twips.twipsPerPixelX = 15.0f;
    d.twips.twipsPerPixelY = 15.0f;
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

std::string localStateFolder() {
    // The environment is enough here and costs no library: this is asked at every start.
    std::wstring folder(MAX_PATH, L'\0');
    DWORD n =
        GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), static_cast<DWORD>(folder.size()));
    if (n >= folder.size()) {
        folder.resize(n);
        n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(),
                                    static_cast<DWORD>(folder.size()));
    }
    if (n == 0 || n >= folder.size()) {
        return {};
    }
    folder.resize(n);
    std::string path = narrow(folder);
    if (path.back() != '\\') {
        path += '\\';
    }
    return path + "Velmora";
}

std::string roamingSettingsFile() {
    // Shell32 and ole32 are loaded only here, when the folder beside the executable cannot
    // take the file: as imports they cost every start some 30 ms under Wine before the program
    // runs at all.
    using KnownFolderPath = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);
    using TaskMemFree = void(WINAPI*)(LPVOID);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    HMODULE ole = LoadLibraryW(L"ole32.dll");
    auto knownFolderPath = shell == nullptr
                               ? nullptr
                               : reinterpret_cast<KnownFolderPath>(reinterpret_cast<void*>(
                                     GetProcAddress(shell, "SHGetKnownFolderPath")));
    auto taskMemFree = ole == nullptr ? nullptr
                                      : reinterpret_cast<TaskMemFree>(reinterpret_cast<void*>(
                                            GetProcAddress(ole, "CoTaskMemFree")));
    PWSTR folder = nullptr;
    std::string file;
    if (knownFolderPath != nullptr &&
        SUCCEEDED(knownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)) &&
        folder != nullptr && folder[0] != L'\0') {
        file = narrow(folder);
        if (file.back() != '\\') {
            file += '\\';
        }
        file += "Velmora\\velmora.ini";
    }
    if (taskMemFree != nullptr) {
        taskMemFree(folder);
    }
    return file;
}

// Timers run from the program's own event loop, which waits for the next one with a time-out:
// no system timer to set at every enable and none to fetch at every tick, each a round trip
// to the server under Wine. Inside the system's modal loops (the interactive move, a popup,
// a dialog) the loop is not ours, and a system timer stands in for the time being.
class Win32Timer : public Timer {
  public:
    Win32Timer(Win32Platform& platform, UINT_PTR id) : platform_(platform), id_(id) {}
    ~Win32Timer() override {
        stopSystemTimer();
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
        // A system timer is stopped lazily, at its first tick while disabled: the animation
        // disables and re-enables on every tick. Enabling always starts the interval anew.
        enabled_ = enabled;
        if (enabled) {
            arm();
        }
    }
    bool isEnabled() const override { return enabled_; }
    void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

    bool active() const { return enabled_ && interval_ > 0 && !running_; }
    std::int64_t dueAt() const { return due_; }

    // From the program's own loop, once the interval has passed.
    void fire() {
        if (!active()) {
            return;
        }
        if (!platform_.tickAllowed()) {
            enabled_ = false;  // the tests' tick limit: the animation ends here
            return;
        }
        const std::int64_t due = due_;
        running_ = true;
        if (handler_) {
            auto handler = handler_;
            handler();
        }
        running_ = false;
        // A handler that left the timer running gets the next interval on the same beat.
        if (enabled_ && due_ == due) {
            due_ =
                std::max(due_ + static_cast<std::int64_t>(interval_) * 1000, platform_.nowMicros());
        }
    }

    // WM_TIMER, inside a modal loop of the system.
    void systemTick() {
        if (!enabled_) {
            stopSystemTimer();
            return;
        }
        systemRearmed_ = false;
        fire();
        if (enabled_ && !systemRearmed_ && platform_.inSystemLoop()) {
            startSystemTimer();
        }
    }

    void startSystemTimer() {
        if (!enabled_ || interval_ <= 0) {
            return;
        }
        const std::int64_t left = (due_ - platform_.nowMicros() + 999) / 1000;
        const auto elapse = static_cast<UINT>(std::clamp<std::int64_t>(
            left, USER_TIMER_MINIMUM, std::max<std::int64_t>(interval_, USER_TIMER_MINIMUM)));
        SetTimer(platform_.helper(), id_, elapse, nullptr);
        systemTimer_ = true;
    }
    void stopSystemTimer() {
        if (systemTimer_) {
            KillTimer(platform_.helper(), id_);
            systemTimer_ = false;
        }
    }

  private:
    void arm() {
        due_ = platform_.nowMicros() + static_cast<std::int64_t>(interval_) * 1000;
        if (platform_.inSystemLoop()) {
            systemRearmed_ = true;
            if (interval_ > 0) {
                startSystemTimer();
            } else {
                stopSystemTimer();  // an interval of 0 never fires
            }
        }
    }

    Win32Platform& platform_;
    UINT_PTR id_;
    int interval_ = 0;
    bool enabled_ = false;
    bool running_ = false;
    bool systemTimer_ = false;
    bool systemRearmed_ = false;
    std::int64_t due_ = 0;  // microseconds of the performance counter
    std::function<void()> handler_;
};

Win32Platform::Win32Platform(HINSTANCE instance)
    : instance_(instance),
      counterHz_([] {
          LARGE_INTEGER hz;
          QueryPerformanceFrequency(&hz);
          return std::max<std::int64_t>(hz.QuadPart, 1);
      }()),
      executable_(locationFromModulePath(modulePath())),
      display_(readDisplayScale()),
      firstFrameTraced_(GetEnvironmentVariableA("VELMORA_TRACE_FIRST_FRAME", nullptr, 0) == 0) {
    // Files this program makes have the line ends Windows programs write.
    profile_.setNewLineEnd("\r\n");
    profile_.setJournalFolder(localStateFolder());
    Win32Window::registerClass(instance);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32Platform::helperProc;
    wc.hInstance = instance;
    wc.lpszClassName = kHelperClass;
    RegisterClassExW(&wc);
}

Win32Platform::~Win32Platform() {
    if (helper_ != nullptr) {
        DestroyWindow(helper_);
    }
}

HWND Win32Platform::helper() {
    // Made at its first use, the first popup or dialog, not at start-up: each window the
    // program makes before it shows its own delays the first frame. Never shown: it owns
    // the popups and dialogs, so none of them gets a taskbar button.
    if (helper_ == nullptr) {
        helper_ = CreateWindowExW(WS_EX_TOOLWINDOW, kHelperClass, L"Velmora", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance_, nullptr);
        SetWindowLongPtrW(helper_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    return helper_;
}

LRESULT CALLBACK Win32Platform::helperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr) {
        switch (message) {
            case WM_TIMER: {
                auto it = self->timers_.find(wParam);
                if (it != self->timers_.end()) {
                    it->second->systemTick();
                }
                return 0;
            }
            default:
                if (LRESULT result = 0; self->sessionMessage(message, wParam, result)) {
                    return result;
                }
                break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool Win32Platform::sessionMessage(UINT message, WPARAM wParam, LRESULT& result) {
    if (message == WM_QUERYENDSESSION) {
        result = TRUE;
        return true;
    }
    if (message != WM_ENDSESSION) {
        return false;
    }
    if (wParam != FALSE) {
        endSession();
    }
    result = 0;
    return true;
}

void Win32Platform::endSession() {
    // The system ends the program: every form unloads, as if closed, without saving.
    for (const std::string& name : forms().names()) {
        forms().unload(name);
    }
    endProcess(0);
}

void Win32Platform::traceFrame() {
    char line[48];
    const int n = std::snprintf(line, sizeof line, "velmora: frame %llu\n",
                                static_cast<unsigned long long>(++framesPresented_));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

void Win32Platform::traceFirstFrame(HWND window) {
    RECT box;
    if (GetWindowRgnBox(window, &box) == ERROR) {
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

namespace {

struct MonitorList {
    std::vector<Monitor> monitors;
    int factor;
};

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& list = *reinterpret_cast<MonitorList*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info) == FALSE) {
        return TRUE;
    }
    const auto pixels = [&list](const RECT& r) {
        return PixelRect{floorDiv(r.left, list.factor), floorDiv(r.top, list.factor),
                         floorDiv(r.right, list.factor), floorDiv(r.bottom, list.factor)};
    };
    const Monitor entry{pixels(info.rcMonitor), pixels(info.rcWork)};
    // The primary monitor first; it is the one at 0,0.
    if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
        list.monitors.insert(list.monitors.begin(), entry);
    } else {
        list.monitors.push_back(entry);
    }
    return TRUE;
}

}  // namespace

std::vector<Monitor> Win32Platform::monitors() const {
    // In the program pixels of the start-up scale, as window positions are.
    MonitorList list{{}, display_.factor};
    EnumDisplayMonitors(nullptr, nullptr, &addMonitor, reinterpret_cast<LPARAM>(&list));
    return list.monitors;
}

void Win32Platform::noteMonitorsChanged() {
    if (monitorsChanged_) {
        const std::function<void()> handler = monitorsChanged_;
        handler();
    }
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
        owner = helper();
    }
    MenuNode* chosen = nullptr;
    {
        SystemLoop loop(*this);
        chosen = trackPopup(owner, root);
    }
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
    {
        SystemLoop loop(*this);
        runModalDialog(instance_, helper(), dialog, display_);
    }
    for (HWND h : disabled) {
        EnableWindow(h, TRUE);
    }
}

void Win32Platform::messageBox(std::string_view text) {
    const std::wstring caption = widen(executable().name);
    SystemLoop loop(*this);
    MessageBoxW(nullptr, widen(text).c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

std::int64_t Win32Platform::nowMicros() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::int64_t t = now.QuadPart;
    return t / counterHz_ * 1000000 + t % counterHz_ * 1000000 / counterHz_;
}

void Win32Platform::enterSystemLoop() {
    if (systemLoops_++ == 0) {
        for (auto& [id, timer] : timers_) {
            timer->startSystemTimer();
        }
    }
}

void Win32Platform::leaveSystemLoop() {
    if (--systemLoops_ == 0) {
        for (auto& [id, timer] : timers_) {
            timer->stopSystemTimer();
        }
    }
}

void Win32Platform::presentAll() {
    for (Win32Window* w : windows_) {
        w->present();
    }
}

void Win32Platform::runDueTimers() {
    const std::int64_t now = nowMicros();
    // Its own list: a handler's pass over the events comes back here.
    std::vector<UINT_PTR> due;
    for (const auto& [id, timer] : timers_) {
        if (timer->active() && timer->dueAt() <= now) {
            due.push_back(id);
        }
    }
    // A handler may end or make timers: each is looked up again before it fires.
    for (UINT_PTR id : due) {
        auto it = timers_.find(id);
        if (it != timers_.end()) {
            it->second->fire();
        }
    }
}

DWORD Win32Platform::untilNextTimer() const {
    std::int64_t next = -1;
    for (const auto& [id, timer] : timers_) {
        if (timer->active() && (next < 0 || timer->dueAt() < next)) {
            next = timer->dueAt();
        }
    }
    if (next < 0) {
        return INFINITE;
    }
    const std::int64_t left = (next - nowMicros() + 999) / 1000;
    return static_cast<DWORD>(std::clamp<std::int64_t>(left, 0, 0x7FFFFFFF));
}

bool Win32Platform::dispatchPending(int& quitCode) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quitCode = static_cast<int>(msg.wParam);
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

void Win32Platform::processPendingEvents() {
    presentAll();
    // Asked first whether anything waits at all: at the end of nearly every tick nothing does,
    // and under Wine a PeekMessage that finds nothing costs two requests to the server and a
    // yield of the processor, the question one request.
    if (HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0) {
        runDueTimers();
        return;
    }
    int quitCode = 0;
    if (!dispatchPending(quitCode)) {
        PostQuitMessage(quitCode);  // for the outer loop
        return;
    }
    runDueTimers();
}

int Win32Platform::runEventLoop() {
    for (;;) {
        presentAll();
        const DWORD woke = MsgWaitForMultipleObjectsEx(0, nullptr, untilNextTimer(), QS_ALLINPUT,
                                                       MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) {
            int quitCode = 0;
            if (!dispatchPending(quitCode)) {
                return quitCode;
            }
        } else if (woke == WAIT_FAILED) {
            return 1;
        }
        runDueTimers();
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
