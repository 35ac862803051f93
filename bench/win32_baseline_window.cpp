// The yardstick of the Wine process benchmark: a plain Win32 window of 96 x 142 pixels that
// changes a few pixels of a DIB section and repaints it whole every 30 ms, as simply as USER
// and GDI allow.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

// Window, DIB section and BitBlt share this size, and step() takes its coordinates modulo it, so
// the index into bits stays below 96 * 142 = 13632.
constexpr int kWidth = 96;
constexpr int kHeight = 142;

HDC memoryDc;
std::uint32_t* bits;
unsigned seed = 1;
bool traced = false;

void step(HWND hwnd) {
    // Sixty flakes' worth of pixels, like a busy snow scene.
    for (int i = 0; i < 60; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same in each run. From seed 1 the
        // first value is 1103527590, giving x = 62, y = 58 and index 5630. The shifts skip the low
        // bits, which repeat quickly in such a generator.
        seed = seed * 1103515245u + 12345u;
        const unsigned x = (seed >> 8) % kWidth;
        const unsigned y = (seed >> 20) % kHeight;
        bits[y * kWidth + x] = (i & 1) != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    // Only marks the client area for repainting; the copy itself happens when WM_PAINT arrives.
    InvalidateRect(hwnd, nullptr, FALSE);
}

void trace() {
    // With no buffer the call returns the size needed, so 0 means the variable is not set.
    if (traced || GetEnvironmentVariableA("VELMORA_TRACE_FIRST_FRAME", nullptr, 0) == 0) {
        return;
    }
    traced = true;
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // FILETIME counts 100 ns steps from 1601; the subtraction below moves the origin to 1970 and
    // the division by 10 gives microseconds.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    char line[80];
    const int n = std::snprintf(line, sizeof line, "baseline: first frame at %llu us\n",
                                (ticks - 116444736000000000ULL) / 10);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            step(hwnd);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            BitBlt(hdc, 0, 0, kWidth, kHeight, memoryDc, 0, 0, SRCCOPY);
            EndPaint(hwnd, &ps);
            trace();
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the background is erased, since the BitBlt covers the whole client area.
            return 1;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"Baseline";
    RegisterClassW(&wc);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    // A negative height puts the top row first, which the y * kWidth index in step() relies on.
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    memoryDc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<std::uint32_t*>(pixels);
    // Once selected, the pixels step() writes through bits are what BitBlt reads from memoryDc.
    SelectObject(memoryDc, bitmap);

    HWND hwnd =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"Baseline", L"baseline", WS_POPUP, 100,
                        100, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    SetTimer(hwnd, 1, 30, nullptr);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    return 0;
}
