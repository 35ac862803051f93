// The main window: a borderless tool window whose backing image is a DIB section, scaled by
// whole device pixels. Frames are drawn straight into the window's own device context; WM_PAINT
// only repaints what the system exposed.
#include "platform/win32/win32_platform.hpp"

#include <wtsapi32.h>

#include <algorithm>

namespace velmora::platform::win32 {
namespace {

constexpr wchar_t kClassName[] = L"VelmoraForm";

}  // namespace

bool Win32Window::registerClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Its own device context: presenting a frame then needs no visible region from the system.
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &Win32Window::windowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
}

Win32Window::Win32Window(Win32Platform& platform, HINSTANCE instance, std::string_view title,
                         int scale)
    : platform_(platform), scale_(scale), positionScale_(scale) {
    HDC screen = GetDC(nullptr);
    memoryDc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    // No WS_VISIBLE: the program shows the window once it is shaped and placed.
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, widen(title).c_str(), WS_POPUP, 0, 0, 0,
                            0, nullptr, nullptr, instance, this);
    // Told when the session is locked or its display disconnected: nobody sees the window then.
    sessionWatched_ =
        hwnd_ != nullptr && WTSRegisterSessionNotification(hwnd_, NOTIFY_FOR_THIS_SESSION) != FALSE;
}

Win32Window::~Win32Window() {
    platform_.forgetWindow(this);
    if (hwnd_ != nullptr) {
        if (sessionWatched_) {
            WTSUnRegisterSessionNotification(hwnd_);
        }
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    if (initialBitmap_ != nullptr) {
        SelectObject(memoryDc_, initialBitmap_);
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
    }
    DeleteDC(memoryDc_);
}

void Win32Window::recreateBitmap() {
    if (initialBitmap_ != nullptr) {
        SelectObject(memoryDc_, initialBitmap_);
        initialBitmap_ = nullptr;
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
        bits_ = nullptr;
    }
    if (surface_.width() <= 0 || surface_.height() <= 0) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = surface_.width();
    info.bmiHeader.biHeight = -surface_.height();  // top-down, like the Surface
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(memoryDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ != nullptr) {
        bits_ = static_cast<std::uint32_t*>(bits);
        initialBitmap_ = SelectObject(memoryDc_, bitmap_);
    }
}

void Win32Window::setPixelSize(PixelSize size) {
    surface_.resize(size.width, size.height);
    recreateBitmap();
    SetWindowPos(hwnd_, nullptr, 0, 0, surface_.width() * scale_, surface_.height() * scale_,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::setPixelPosition(PixelPoint position) {
    SetWindowPos(hwnd_, nullptr, position.x * positionScale_, position.y * positionScale_, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

PixelPoint Win32Window::pixelPosition() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {floorDiv(r.left, positionScale_), floorDiv(r.top, positionScale_)};
}

void Win32Window::setVisible(bool visible) {
    ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
}

bool Win32Window::isVisible() const {
    return IsWindowVisible(hwnd_) != FALSE;
}

void Win32Window::makeTopmost() {
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
}

bool Win32Window::setOutline(const RectRegion& outline) {
    HRGN region = regionFromRects(outline.rects(), scale_);
    if (region == nullptr) {
        return false;
    }
    if (SetWindowRgn(hwnd_, region, TRUE) == 0) {
        DeleteObject(region);
        return false;
    }
    return true;
}

std::optional<RectRegion> Win32Window::outline() const {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    std::optional<RectRegion> result;
    if (GetWindowRgn(hwnd_, region) != ERROR) {
        std::vector<PixelRect> rects = rectsOf(region).rects();
        for (PixelRect& r : rects) {
            r = {floorDiv(r.left, scale_), floorDiv(r.top, scale_), floorDiv(r.right, scale_),
                 floorDiv(r.bottom, scale_)};
        }
        result = RectRegion::fromRects(rects);
    }
    DeleteObject(region);
    return result;
}

void Win32Window::releaseCapture() {
    ReleaseCapture();
}

void Win32Window::runInteractiveMove() {
    // The system's move loop, as if the press were on a title bar; returns on release.
    Win32Platform::SystemLoop loop(platform_);
    SendMessageA(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void Win32Window::syncBitmap(const PixelRect& d) {
    if (bits_ == nullptr || d.empty()) {
        return;
    }
    GdiFlush();
    const Pixel* src = surface_.data();
    const std::int32_t stride = surface_.width();
    const std::int32_t w = d.right - d.left;
    for (std::int32_t y = d.top; y < d.bottom; ++y) {
        std::copy_n(src + y * stride + d.left, w, bits_ + y * stride + d.left);
    }
}

void Win32Window::blit(HDC hdc, const PixelRect& d) {
    const int s = scale_;
    const std::int32_t w = d.right - d.left;
    const std::int32_t h = d.bottom - d.top;
    if (s == 1) {
        BitBlt(hdc, d.left, d.top, w, h, memoryDc_, d.left, d.top, SRCCOPY);
    } else {
        SetStretchBltMode(hdc, COLORONCOLOR);
        StretchBlt(hdc, d.left * s, d.top * s, w * s, h * s, memoryDc_, d.left, d.top, w, h,
                   SRCCOPY);
    }
}

void Win32Window::present() {
    // Drawn straight into the window's own device context rather than through an invalidation
    // and WM_PAINT: under Wine each of those is several round trips to the server per frame,
    // the class's own DC none once its visible region is known.
    if (sessionLocked_ || sessionDisconnected_ || IsIconic(hwnd_)) {
        return;  // what changed stays marked for the first frame that can be seen
    }
    const PixelRect d = surface_.takeDirty();
    if (d.empty() || bits_ == nullptr) {
        return;
    }
    syncBitmap(d);
    HDC hdc = GetDC(hwnd_);
    if (hdc != nullptr) {
        blit(hdc, d);
        ReleaseDC(hwnd_, hdc);
    }
    platform_.notePresented(hwnd_);
}

void Win32Window::paint() {
    // Exposed by the system: what the program drew is brought in first, then the part asked
    // for is shown from the bitmap.
    syncBitmap(surface_.takeDirty());
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd_, &ps);
    if (bits_ != nullptr) {
        const int s = scale_;
        const PixelRect d{
            std::clamp<std::int32_t>(ps.rcPaint.left / s, 0, surface_.width()),
            std::clamp<std::int32_t>(ps.rcPaint.top / s, 0, surface_.height()),
            std::clamp<std::int32_t>((ps.rcPaint.right + s - 1) / s, 0, surface_.width()),
            std::clamp<std::int32_t>((ps.rcPaint.bottom + s - 1) / s, 0, surface_.height())};
        if (!d.empty()) {
            blit(hdc, d);
        }
    }
    EndPaint(hwnd_, &ps);
    platform_.notePresented(hwnd_);
}

void Win32Window::changeScale(int scale, const RECT& suggested) {
    // Another monitor: the same program pixels, each as many device pixels as that monitor's
    // whole-number scale, presented afresh rather than stretched by the system.
    std::optional<RectRegion> shape = outline();
    scale_ = scale;
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, surface_.width() * scale_,
                 surface_.height() * scale_, SWP_NOZORDER | SWP_NOACTIVATE);
    if (shape) {
        setOutline(*shape);
    }
    surface_.markAllDirty();
    present();
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (mouseDown_) {
                const MouseButton button = message == WM_LBUTTONDOWN   ? MouseButton::Left
                                           : message == WM_RBUTTONDOWN ? MouseButton::Right
                                                                       : MouseButton::Middle;
                // A copy: the handler may replace itself.
                auto handler = mouseDown_;
                handler(button);
            }
            return 0;
        case WM_CLOSE:
            // The form has no close command of its own; the program ends through its menu.
            return 0;
        case WM_WTSSESSION_CHANGE:
            switch (wParam) {
                case WTS_SESSION_LOCK:
                    sessionLocked_ = true;
                    break;
                case WTS_SESSION_UNLOCK:
                    sessionLocked_ = false;
                    break;
                case WTS_CONSOLE_DISCONNECT:
                case WTS_REMOTE_DISCONNECT:
                    sessionDisconnected_ = true;
                    break;
                case WTS_CONSOLE_CONNECT:
                case WTS_REMOTE_CONNECT:
                    sessionDisconnected_ = false;
                    break;
                default:
                    break;
            }
            return 0;
        case WM_DPICHANGED:
            changeScale(scaleForDpi(LOWORD(wParam)), *reinterpret_cast<const RECT*>(lParam));
            platform_.noteMonitorsChanged();
            return 0;
        case WM_DISPLAYCHANGE:
            // A monitor came, went or changed its mode; the system's lists are already new.
            platform_.noteMonitorsChanged();
            return DefWindowProcW(hwnd_, message, wParam, lParam);
        default:
            // Before the first popup this is the program's only top-level window, so the end
            // of the session is told here too.
            if (LRESULT result = 0; platform_.sessionMessage(message, wParam, result)) {
                return result;
            }
            return DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

}  // namespace velmora::platform::win32
