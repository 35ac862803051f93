// Tests of the Win32 backend against the real USER and GDI calls, run under Wine by the
// Windows stage: one "PASS name" or "FAIL name: why" line per case, exit status 1 on a failure.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/about_dialog.hpp"
#include "platform/win32/win32_platform.hpp"

namespace velmora::platform::win32 {
namespace {

// Cases failed so far; main turns it into the exit status.
int failures = 0;
// The first failed expectation of the running case. Empty means that the case passes, so a message
// given to expect must not be empty.
std::string why;

// Records a failure but does not stop the case: the lines after it still run, so a case has to
// guard for itself whatever depends on the outcome. Later failures are dropped, as they often
// follow from the first.
void expect(bool ok, const std::string& what) {
    if (!ok && why.empty()) {
        why = what;
    }
}

void run(const char* name, void (*body)()) {
    why.clear();
    body();
    if (why.empty()) {
        std::printf("PASS %s\n", name);
    } else {
        std::printf("FAIL %s: %s\n", name, why.c_str());
        ++failures;
    }
    // Flushed after each case, so that the lines so far are not lost if a later case brings the
    // process down.
    std::fflush(stdout);
}

std::string str(const std::vector<PixelRect>& rects) {
    std::string s;
    for (const PixelRect& r : rects) {
        s += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
             "," + std::to_string(r.bottom) + " ";
    }
    return s;
}

// A region-data block as the shape table stores one: header, then the rectangles.
std::vector<unsigned char> slot(const std::vector<RECT>& rects, DWORD type = RDH_RECTANGLES) {
    // The bytes start as zero, so rcBound begins as an empty rectangle.
    std::vector<unsigned char> bytes(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = type;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    for (const RECT& r : rects) {
        // UnionRect ignores an empty rectangle, so the first one is taken whole and the others
        // widen it. For kShape1 the bound ends at 1,1,95,95.
        UnionRect(&data->rdh.rcBound, &data->rdh.rcBound, &r);
    }
    std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return bytes;
}

// Four tiles with a gap 4 wide (47 to 51) and 5 high (46 to 51): two bands of two spans, which
// neither GDI nor fromRects can merge any further.
const std::vector<RECT> kShape1 = {
    {1, 1, 47, 46}, {51, 1, 95, 46}, {1, 51, 47, 95}, {51, 51, 95, 95}};
// The same tiles in the program's own type, as the expected value. Comparisons pass them through
// fromRects to get the banded form first.
const std::vector<PixelRect> kShape1Rects = {
    {1, 1, 47, 46}, {51, 1, 95, 46}, {1, 51, 47, 95}, {51, 51, 95, 95}};

// Points to the instance that main holds. It is set before the first case runs, and the cases
// share it, so a case must undo what it changes there.
Win32Platform* platform = nullptr;

void executableLocation() {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // A drive root keeps its backslash while other folders lose theirs. Only the last extension is
    // cut, so velmora.v2.exe is named velmora.v2; the dot in the folder a.b does not count, and a
    // name without an extension stays whole.
    const Case cases[] = {
        {"C:\\velmora.exe", "C:\\", "velmora"},
        {"D:\\Tools\\snow.exe", "D:\\Tools", "snow"},
        {"Z:\\tmp\\a.b\\velmora.v2.exe", "Z:\\tmp\\a.b", "velmora.v2"},
        {"\\\\server\\share\\velmora.exe", "\\\\server\\share", "velmora"},
        {"C:\\apps\\velmora", "C:\\apps", "velmora"},
    };
    for (const Case& c : cases) {
        const ExecutableLocation got = locationFromModulePath(c.path);
        expect(got.folder == c.folder && got.name == c.name && got.separator == '\\',
               std::string(c.path) + " gave [" + got.folder + "] [" + got.name + "]");
    }
}

void utf8Captions() {
    // Each of the four characters takes three bytes in UTF-8 and one UTF-16 unit, so 12 bytes
    // become 4 units. This needs the compiler to store narrow literals as UTF-8.
    expect(widen("窓の種類") == L"\u7a93\u306e\u7a2e\u985e", "窓の種類 did not convert");
    expect(widen("Type1") == L"Type1", "ASCII did not convert");
    expect(widen("").empty(), "the empty text did not stay empty");
}

void regionFromSlot() {
    RegionServices& rs = platform->regions();
    const std::vector<unsigned char> block = slot(kShape1);
    const RegionHandle region =
        rs.createFromData(block.data(), static_cast<std::uint32_t>(block.size()));
    expect(region != 0, "no region from a valid block");
    if (region != 0) {
        // Reads the rectangles back from GDI itself, so the check covers what the system made of
        // the block and not what was put into it.
        const RectRegion got = rectsOf(reinterpret_cast<HRGN>(region));
        expect(got == RectRegion::fromRects(kShape1Rects), "rectangles " + str(got.rects()));
        rs.destroy(region);
    }
}

void malformedSlots() {
    RegionServices& rs = platform->regions();
    const std::vector<unsigned char> block = slot(kShape1);
    // The header is 32 bytes long, so 16 ends in the middle of it, before the bounding rectangle.
    expect(rs.createFromData(block.data(), 16) == 0, "a block shorter than its header");
    // The block is 32 + 4 * 16 = 96 bytes. With 95 given, the header still announces four
    // rectangles but the last lacks a byte.
    expect(rs.createFromData(block.data(), static_cast<std::uint32_t>(block.size() - 1)) == 0,
           "a block whose last rectangle runs past the byte count");
    // RDH_RECTANGLES is 1, so 2 is a wrong type in a block that is otherwise well formed.
    const std::vector<unsigned char> wrongType = slot(kShape1, 2);
    expect(rs.createFromData(wrongType.data(), static_cast<std::uint32_t>(wrongType.size())) == 0,
           "a block that is not of rectangles");
}

void offsetAndUnion() {
    RegionServices& rs = platform->regions();
    const RegionHandle a = rs.createRect(0, 0, 2, 2);
    const RegionHandle b = rs.createRect(0, 0, 3, 1);
    // Combining writes into a region that already exists, so the destination is created empty
    // first.
    const RegionHandle dest = rs.createRect(0, 0, 0, 0);
    rs.offset(a, 10, 5);
    // The 2x2 square at 0,0 moves by 10,5 and keeps its size: 10,5 to 12,7.
    expect(rectsOf(reinterpret_cast<HRGN>(a)).rects() == std::vector<PixelRect>{{10, 5, 12, 7}},
           "offset gave " + str(rectsOf(reinterpret_cast<HRGN>(a)).rects()));
    rs.combineOr(dest, a, b);
    // The two do not touch, so the union has two bands, rows 0 to 1 and rows 5 to 7. fromRects
    // puts them in that order although they are listed the other way round.
    const RectRegion want =
        RectRegion::fromRects(std::vector<PixelRect>{{10, 5, 12, 7}, {0, 0, 3, 1}});
    expect(rectsOf(reinterpret_cast<HRGN>(dest)) == want,
           "union gave " + str(rectsOf(reinterpret_cast<HRGN>(dest)).rects()));
    rs.destroy(a);
    rs.destroy(b);
    rs.destroy(dest);
}

void windowOutline() {
    RegionServices& rs = platform->regions();
    auto window = platform->createWindow("Form1");
    window->setPixelSize({96, 96});
    expect(!window->outline().has_value(), "a new window has an outline");

    // Copying leaves the destination alone when the window has no outline, so this region starts
    // empty and must still be empty afterwards.
    const RegionHandle none = rs.createRect(0, 0, 0, 0);
    rs.copyWindowOutline(*window, none);
    expect(rectsOf(reinterpret_cast<HRGN>(none)).empty(), "no outline copied as something");
    rs.destroy(none);

    const std::vector<unsigned char> block = slot(kShape1);
    const RegionHandle region =
        rs.createFromData(block.data(), static_cast<std::uint32_t>(block.size()));
    // On success the region belongs to the window, which is why this case destroys `none` and
    // `copy` but not `region`.
    expect(rs.setWindowOutline(*window, region), "SetWindowRgn refused the shape");
    const std::optional<RectRegion> outline = window->outline();
    expect(outline && *outline == RectRegion::fromRects(kShape1Rects),
           "outline " + (outline ? str(outline->rects()) : std::string("none")));

    // The copy is a region of its own that the caller has to destroy; doing so leaves the window's
    // outline in place.
    const RegionHandle copy = rs.createRect(0, 0, 0, 0);
    rs.copyWindowOutline(*window, copy);
    expect(rectsOf(reinterpret_cast<HRGN>(copy)) == RectRegion::fromRects(kShape1Rects),
           "copied outline " + str(rectsOf(reinterpret_cast<HRGN>(copy)).rects()));
    rs.destroy(copy);
}

void clipFollowsSurface() {
    RegionServices& rs = platform->regions();
    auto window = platform->createWindow("Form1");
    window->setPixelSize({96, 96});
    const std::vector<unsigned char> block = slot(kShape1);
    const RegionHandle region =
        rs.createFromData(block.data(), static_cast<std::uint32_t>(block.size()));
    rs.selectClip(*window, region);
    rs.destroy(region);  // the clip is a copy
    const auto& clip = window->surface().clip();
    expect(clip && *clip == RectRegion::fromRects(kShape1Rects), "the Surface clip did not follow");
    // Handle 0 takes the clip away altogether: the Surface must then hold no clip, which differs
    // from an empty one that would let nothing be drawn.
    rs.selectClip(*window, 0);
    expect(!window->surface().clip().has_value(), "removing the clip left one on the Surface");
}

void sizeAndPosition() {
    auto window = platform->createWindow("Form1");
    window->setPixelSize({65, 142});
    // The negative x lies left of the primary monitor's origin, so the position has to come
    // through with its sign.
    window->setPixelPosition({-20, 300});
    expect(window->pixelSize() == PixelSize{65, 142}, "size did not stick");
    expect(window->surface().width() == 65 && window->surface().height() == 142,
           "the Surface did not follow the size");
    const PixelPoint at = window->pixelPosition();
    expect(at == PixelPoint{-20, 300},
           "position read back as " + std::to_string(at.x) + "," + std::to_string(at.y));
    expect(!window->isVisible(), "a new window is visible");
}

// Path of a scratch file in the temporary folder. The folder comes back with its trailing
// backslash, so the name is simply appended. A file left by an earlier run is deleted, since the
// case begins by reading a file that does not exist.
std::string tempIni(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + name;
    DeleteFileA(path.c_str());
    return path;
}

// Reads one key as a string. The store returns the number of bytes without the terminating NUL,
// and only those are taken, so the blanks that fill the buffer do not show up in the result.
std::string read(const std::string& path, const std::string& section, const std::string& key,
                 std::size_t capacity = 511) {
    std::vector<char> buffer(capacity, ' ');
    const std::size_t n =
        platform->profile().readString(path, section, key, buffer.data(), capacity);
    return std::string(buffer.data(), n);
}

void profileKeys() {
    ProfileStore& profile = platform->profile();
    const std::string path = tempIni("velmora-test.ini");
    expect(read(path, "Inf", "WINDOW").empty(), "a missing file read as something");
    expect(profile.writeString(path, "Other", "a", "1"), "write refused");
    // Written with a leading blank, which reading drops: the value must come back as "2".
    expect(profile.writeString(path, "Inf", "WINDOW", " 2"), "write refused");
    expect(profile.writeString(path, "Inf", "XPOS", "-300"), "write refused");
    expect(read(path, "Inf", "WINDOW") == "2",
           "WINDOW read back as [" + read(path, "Inf", "WINDOW") + "]");
    expect(read(path, "Inf", "XPOS") == "-300", "XPOS read back wrong");
    expect(read(path, "Other", "a") == "1", "another section changed");
    expect(read(path, "Inf", "COUNT").empty(), "a missing key read as something");
    // At most capacity - 1 bytes, the last of them the terminating NUL.
    const std::string longValue(600, 'x');
    profile.writeString(path, "Inf", "LONG", longValue);
    // One byte larger than the capacity passed, and filled with blanks, so a NUL at index 510 can
    // only come from the call.
    std::vector<char> buffer(512, ' ');
    // Of the 600 bytes stored, 510 fit beside the NUL in a capacity of 511.
    const std::size_t n = profile.readString(path, "Inf", "LONG", buffer.data(), 511);
    expect(n == 510 && buffer[510] == '\0', "a long value gave " + std::to_string(n) + " bytes");
    DeleteFileA(path.c_str());
}

void timerRuns() {
    auto timer = platform->createTimer();
    int fired = 0;
    timer->setInterval(10);
    // The handler refers to a local of this case. It is replaced further down, and the timer is
    // stopped before the case returns.
    timer->setHandler([&] { ++fired; });
    timer->setEnabled(true);
    const ULONGLONG until = GetTickCount64() + 2000;
    // Ticks are delivered by processPendingEvents, so the wait has to keep calling it. The two
    // seconds only bound a failing run; normally the first tick ends the loop.
    while (fired == 0 && GetTickCount64() < until) {
        platform->processPendingEvents();
        Sleep(1);
    }
    expect(fired > 0, "an enabled timer never fired");
    timer->setEnabled(false);
    // Read after disabling, so ticks up to that point do not count against the timer.
    const int before = fired;
    // 100 ms is ten intervals of 10 ms, enough for a timer that is still running to show itself.
    const ULONGLONG quiet = GetTickCount64() + 100;
    while (GetTickCount64() < quiet) {
        platform->processPendingEvents();
        Sleep(1);
    }
    expect(fired == before, "a disabled timer fired");
    expect(!timer->isEnabled(), "disabled but reports enabled");

    // Enabling starts a full interval: never a tick sooner than that after the enable.
    timer->setInterval(40);
    // 0 stands for no tick yet; the handler keeps the time of the first tick only.
    std::int64_t firstAt = 0;
    timer->setHandler([&] {
        if (firstAt == 0) {
            firstAt = platform->nowMicros();
        }
    });
    // The clock is read before enabling, so the measured time can only be longer than the real
    // wait and never makes a correct timer look early. The bound is 40 ms = 40000 us.
    const std::int64_t enabledAt = platform->nowMicros();
    timer->setEnabled(true);
    while (firstAt == 0 && platform->nowMicros() < enabledAt + 2000000) {
        platform->processPendingEvents();
        Sleep(1);
    }
    expect(firstAt != 0, "the timer did not fire after a new interval");
    expect(firstAt >= enabledAt + 40000, "a tick came " + std::to_string(firstAt - enabledAt) +
                                             " us after enabling a 40 ms timer");
    timer->setEnabled(false);
}

// Inside a modal loop of the system the program's own loop does not run: the timer must tick
// through that loop's messages.
void timerInSystemLoop() {
    auto timer = platform->createTimer();
    int fired = 0;
    timer->setInterval(15);
    // Each tick stops and restarts the timer from inside its own handler, so the case also shows
    // that re-arming there does not lose the next tick.
    timer->setHandler([&] {
        ++fired;
        timer->setEnabled(false);  // as the animation does, every tick
        timer->setEnabled(true);
    });
    {
        // The system loop lasts as long as this object, so the end of the block is what returns
        // the timer to the program's loop.
        Win32Platform::SystemLoop loop(*platform);
        timer->setEnabled(true);
        const ULONGLONG until = GetTickCount64() + 3000;
        MSG msg;
        while (fired < 3 && GetTickCount64() < until) {
            // Messages are only fetched and dispatched, as a modal loop of the system does it.
            // processPendingEvents must not be called here, or the program's own loop could
            // deliver the ticks and hide a failure.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
            }
            Sleep(1);
        }
    }
    expect(fired >= 3, "only " + std::to_string(fired) + " ticks in a system loop");
    // Back in the program's loop the system timer is gone and the program's own goes on.
    const int before = fired;
    // The SystemLoop object is gone but messages are still only dispatched, so no tick may arrive.
    // 100 ms is more than six intervals of 15 ms.
    const ULONGLONG quiet = GetTickCount64() + 100;
    MSG msg;
    while (GetTickCount64() < quiet) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
    expect(fired == before, "the system timer still ticked after the system loop");
    // Now the program's loop runs again. The timer was not re-enabled after the block, so a tick
    // here shows that it stayed enabled throughout.
    const ULONGLONG until = GetTickCount64() + 2000;
    while (fired == before && GetTickCount64() < until) {
        platform->processPendingEvents();
        Sleep(1);
    }
    expect(fired > before, "the timer stopped after the system loop");
    timer->setEnabled(false);
}

// The program's cosf against the runtime's double cosine: within one float step everywhere,
// equal nearly everywhere, and the runtime's own answer where the reduction does not reach.
void cosine() {
    // Distance between two floats in representable steps, found by comparing their bit patterns as
    // integers.
    auto ulps = [](float a, float b) {
        std::int32_t ia = 0;
        std::int32_t ib = 0;
        std::memcpy(&ia, &a, sizeof a);
        std::memcpy(&ib, &b, sizeof b);
        // The patterns of negative floats grow as the value falls. Subtracting from INT32_MIN
        // turns them round into one ordered scale: -0.0 maps to 0, the same as 0.0, and the next
        // float below it to -1.
        if (ia < 0)
            ia = INT32_MIN - ia;
        if (ib < 0)
            ib = INT32_MIN - ib;
        return ia > ib ? ia - ib : ib - ia;
    };
    int differ = 0;
    int worst = 0;
    float worstAt = 0;
    int count = 0;
    auto check = [&](float x) {
        const float got = std::cos(x);
        // The reference is the double cosine rounded to float, which is far more exact than one
        // float step.
        const float want = static_cast<float>(std::cos(static_cast<double>(x)));
        const int d = ulps(got, want);
        ++count;
        if (d != 0)
            ++differ;
        if (d > worst) {
            worst = d;
            worstAt = x;
        }
    };
    // The phases of the sway, 0 to 53 radians, and both signs; near multiples of pi/2, where
    // the reduction cancels most.
    for (float x = -60.0f; x <= 60.0f; x += 0.000731f) check(x);
    // For each of the 81 multiples from -40 to 40, checks 20 consecutive floats, starting at the
    // one nearest to the multiple and going up.
    for (int k = -40; k <= 40; ++k) {
        const float centre = static_cast<float>(k * 1.5707963267948966);
        float x = centre;
        for (int i = 0; i < 20; ++i) {
            check(x);
            x = std::nextafter(x, 1e9f);
        }
    }
    // Single values outside the sweeps or at their special points: both zeros, a tiny number, and
    // large ones up to 1e30 of either sign.
    for (float x : {0.0f, -0.0f, 1e-30f, 0.5f, 1e4f, 99999.0f, 1e5f, 3e6f, 1e30f, -1e30f}) check(x);
    expect(worst <= 1,
           "cos(" + std::to_string(worstAt) + ") is " + std::to_string(worst) + " float steps off");
    // Fewer than one in a thousand may differ. The sweep makes roughly 165,000 checks, so about
    // 165 differences pass. Multiplying avoids the rounding of an integer division.
    expect(differ * 1000 < count, std::to_string(differ) + " of " + std::to_string(count) +
                                      " cosines differ in the last place");
    // NaN equals nothing, itself included, so these results are tested with isnan and not through
    // check.
    expect(std::isnan(std::cos(std::numeric_limits<float>::quiet_NaN())), "cos(NaN) is a number");
    expect(std::isnan(std::cos(std::numeric_limits<float>::infinity())), "cos(inf) is a number");
    expect(std::cos(0.0f) == 1.0f, "cos(0) is not 1");
}

// The program's floor and floorf against the plain definition, the sign of zero included.
void floors() {
    // 2 to the power 52. From here on doubles have no fraction bits, and big - 0.5 is the largest
    // double that still has one.
    const double big = 4503599627370496.0;
    // Each pair holds the argument and its expected floor.
    const double cases[][2] = {
        {0.0, 0.0},
        {-0.0, -0.0},
        {0.5, 0.0},
        {-0.5, -1.0},
        {1.0, 1.0},
        {-1.0, -1.0},
        {2.999, 2.0},
        {-2.001, -3.0},
        {1e-300, 0.0},
        {-1e-300, -1.0},
        {7.5 / 15, 0.0},
        {-7.5, -8.0},
        {big - 0.5, big - 1.0},
        {big, big},
        {-big, -big},
        {1e300, 1e300},
        {-1e300, -1e300},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
        {9.223372036854775e18, 9.223372036854775e18},
        {-4.5e15, -4.5e15},
    };
    for (const auto& c : cases) {
        volatile double x = c[0];  // no folding at compile time
        const double got = std::floor(x);
        // 0.0 == -0.0 holds, so the sign needs a test of its own: floor(-0.0) must stay -0.0, and
        // floor(0.5) must be a positive zero.
        expect(got == c[1] && std::signbit(got) == std::signbit(c[1]),
               "floor(" + std::to_string(c[0]) + ") gave " + std::to_string(got));
        volatile float xf = static_cast<float>(c[0]);
        // Applies where the argument is exact in float as well, such as -7.5, with floor -8.
        const float want = static_cast<float>(c[1]);
        const float gotf = std::floor(xf);
        // A double case can round to another float; the float answer is then its own floor.
        const float wantf = static_cast<double>(xf) == c[0] ? want : gotf;
        expect(gotf == wantf && std::signbit(gotf) == std::signbit(wantf),
               "floorf(" + std::to_string(c[0]) + ") gave " + std::to_string(gotf));
    }
    volatile double nan = std::numeric_limits<double>::quiet_NaN();
    expect(std::isnan(std::floor(nan)), "floor(NaN) is a number");
    volatile float nanf = std::numeric_limits<float>::quiet_NaN();
    expect(std::isnan(std::floor(nanf)), "floorf(NaN) is a number");
    // Against the integer rule on a sweep of fractions of both signs.
    for (int i = -3000; i <= 3000; ++i) {
        // Sevenths from about -428.6 to 428.6. Every seventh one is a whole number, which floor
        // must leave unchanged; volatile again keeps the call for run time.
        volatile float x = static_cast<float>(i) / 7.0f;
        const float f = std::floor(x);
        // Together the three conditions admit one answer only: f is not above x, less than one
        // below it, and whole. For i = -10, x is about -1.43 and only -2 passes.
        expect(f <= x && x < f + 1.0f && f == static_cast<float>(static_cast<int>(f)),
               "floorf(" + std::to_string(x) + ") gave " + std::to_string(f));
    }
}

void scaleRule() {
    // Pairs of dpi and scale. The scale is the whole number of times 96 goes into the dpi, and at
    // least 1: 191 gives 1, 192 gives 2, 240 is 2.5 times and gives 2, and 72 gives 1.
    const int cases[][2] = {{72, 1},  {96, 1},  {120, 1}, {144, 1}, {168, 1},
                            {191, 1}, {192, 2}, {240, 2}, {288, 3}, {384, 4}};
    for (const auto& c : cases) {
        expect(scaleForDpi(c[0]) == c[1],
               std::to_string(c[0]) + " dpi gave scale " + std::to_string(scaleForDpi(c[0])));
    }
    const ScreenScale& tpp = platform->screenScale();
    // A logical inch has 1440 twips and 96 pixels, and 1440 / 96 = 15. The value must hold
    // whatever scale the screen has.
    expect(tpp.twipsPerPixelX == 15.0f && tpp.twipsPerPixelY == 15.0f,
           "twips per pixel are not 15");
}

// Moving to a monitor of another scale: the same program pixels, presented at that scale.
void dpiChange() {
    RegionServices& rs = platform->regions();
    auto window = platform->createWindow("Form1");
    // The case needs handle() and scale() of the Win32 type, so it relies on this platform
    // creating its windows as Win32Window.
    auto& w = static_cast<Win32Window&>(*window);
    // The scale at creation is kept because positions stay in its pixels through all the later
    // changes.
    const int start = w.scale();
    window->setPixelSize({96, 96});
    window->setPixelPosition({100, 50});
    const std::vector<unsigned char> block = slot(kShape1);
    // The new region goes straight to the window, which owns it once the call succeeds, so no
    // handle is kept here.
    rs.setWindowOutline(*window,
                        rs.createFromData(block.data(), static_cast<std::uint32_t>(block.size())));
    // Pairs of dpi and the expected scale. The steps go up and down again, so a size or outline
    // that was scaled from the previous step and not from the program's pixels would drift and
    // show.
    const int steps[][2] = {{192, 2}, {288, 3}, {120, 1}, {144, 1}, {96, 1}};
    for (const auto& step : steps) {
        const int dpi = step[0];
        const int scale = step[1];
        // The suggested size grows with the dpi itself: at 120 dpi it is 120 pixels a side, while
        // the window must be 96 at scale 1. So the window has to take over the position but work
        // out its own size.
        RECT suggested{300, 200, 300 + 96 * dpi / 96, 200 + 96 * dpi / 96};
        // SendMessageW returns once the window has handled the message, so the checks can follow
        // without waiting for events.
        SendMessageW(w.handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        const std::string at = std::to_string(dpi) + " dpi: ";
        RECT r{};
        GetWindowRect(w.handle(), &r);
        expect(w.scale() == scale, at + "scale " + std::to_string(w.scale()));
        expect(r.left == 300 && r.top == 200 && r.right - r.left == 96 * scale &&
                   r.bottom - r.top == 96 * scale,
               at + "window " + std::to_string(r.right - r.left) + "x" +
                   std::to_string(r.bottom - r.top) + " at " + std::to_string(r.left) + "," +
                   std::to_string(r.top));
        // GetWindowRgn copies into a region that must already exist; the copy belongs to this case
        // and is deleted below.
        HRGN device = CreateRectRgn(0, 0, 0, 0);
        GetWindowRgn(w.handle(), device);
        std::vector<PixelRect> want = kShape1Rects;
        for (PixelRect& p : want) {
            // The outline on the device is the program's times the scale: at 288 dpi the tile
            // 1,1,47,46 becomes 3,3,141,138.
            p = {p.left * scale, p.top * scale, p.right * scale, p.bottom * scale};
        }
        expect(rectsOf(device) == RectRegion::fromRects(want),
               at + "device outline " + str(rectsOf(device).rects()));
        DeleteObject(device);
        // Read through the program's interface, the outline must not show the scale at all.
        const std::optional<RectRegion> outline = window->outline();
        expect(outline && *outline == RectRegion::fromRects(kShape1Rects),
               at + "program outline " + (outline ? str(outline->rects()) : std::string("none")));
        expect(window->pixelSize() == PixelSize{96, 96}, at + "the program's size changed");
        // Positions keep the start-up scale's program pixels.
        const PixelPoint p = window->pixelPosition();
        // Divided by the scale at creation and not by the current one: if the window began at
        // scale 2, the position is 150,100 after every step.
        expect(p == PixelPoint{300 / start, 200 / start},
               at + "position " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
}

// The About dialog's label fonts as the system realizes them: where a face is missing, the
// substitute is still a proportional serif of the weight and character set asked for.
void aboutFonts() {
    const DialogModel model = app::AboutDialogModel();
    // Counted so that the final check catches a dialog whose fonts are missing; otherwise the loop
    // would test nothing and pass.
    int labels = 0;
    HDC screen = GetDC(nullptr);
    for (const DialogControl& c : model.controls) {
        if (!c.font) {
            continue;
        }
        ++labels;
        HFONT font = createDialogFont(*c.font, 96);
        // The metrics describe the face that is selected, so they show what the system really
        // chose for the request.
        HGDIOBJ old = SelectObject(screen, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(screen, &tm);
        OUTLINETEXTMETRICW otm{};
        otm.otmSize = sizeof otm;
        // The call gives 0 for a font that is not an outline font. The zeroed structure then
        // leaves the serif style at 0, and the check below fails for that label.
        const bool outline = GetOutlineTextMetricsW(screen, sizeof otm, &otm) != 0;
        // A font must not be deleted while a device context holds it, so the old one is put back
        // first.
        SelectObject(screen, old);
        DeleteObject(font);
        const int serif = otm.otmPanoseNumber.bSerifStyle;
        const std::string what = c.name + " (serif style " + std::to_string(serif) + ", weight " +
                                 std::to_string(tm.tmWeight) + ")";
        // The face's own classification: serif styles are 2 to 10, sans serif 11 to 13.
        expect(outline && serif >= 2 && serif <= 10, what + " is not a serif face");
        // Set for a proportional face, despite the name.
        expect((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0, what + " is not proportional");
        // Checked in one direction only: a label that asks for bold must get it, while the weight
        // of the others is left open.
        expect(!c.font->bold || tm.tmWeight >= FW_BOLD, what + " is not bold");
        expect(tm.tmCharSet == c.font->charset,
               what + " has character set " + std::to_string(tm.tmCharSet));
        // Pixels at the 96 dpi asked for above. A range, because faces differ in height at the
        // same font size.
        expect(tm.tmHeight >= 12 && tm.tmHeight <= 20,
               what + " is " + std::to_string(tm.tmHeight) + " px high");
    }
    ReleaseDC(nullptr, screen);
    expect(labels == 2, "the dialog has " + std::to_string(labels) + " labels with a font");
}

// The monitors as the system lists them, in program pixels, the primary one first at 0,0 with
// the work area that windows are kept in; and the two messages that tell of a change.
void monitorList() {
    const std::vector<Monitor> monitors = platform->monitors();
    expect(!monitors.empty(), "no monitors");
    // expect does not end the case, and front() on an empty vector is undefined, so the case has
    // to stop here.
    if (monitors.empty()) {
        return;
    }
    RECT work{};
    // The work area of the primary monitor in device pixels; it is brought to program pixels
    // below.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const DisplayScale scale = readDisplayScale();
    const int f = scale.factor;
    // The primary monitor starts at 0,0, so its size is also its right and bottom edge. At factor
    // 2 a 1920x1080 screen counts as 960x540.
    const PixelRect wantArea{0, 0, GetSystemMetrics(SM_CXSCREEN) / f,
                             GetSystemMetrics(SM_CYSCREEN) / f};
    const PixelRect wantWork{floorDiv(work.left, f), floorDiv(work.top, f),
                             floorDiv(work.right, f), floorDiv(work.bottom, f)};
    const Monitor& primary = monitors.front();
    expect(primary.area == wantArea, "primary " + str({primary.area}) + ", want " + str({wantArea}));
    expect(primary.workArea == wantWork,
           "primary work area " + str({primary.workArea}) + ", want " + str({wantWork}));
    // The list must hold as many monitors as the system counts, so none is dropped or listed twice
    // unnoticed.
    expect(static_cast<int>(monitors.size()) == GetSystemMetrics(SM_CMONITORS),
           std::to_string(monitors.size()) + " monitors, the system counts " +
               std::to_string(GetSystemMetrics(SM_CMONITORS)));

    auto window = platform->createWindow("Form1");
    const HWND hwnd = static_cast<Win32Window&>(*window).handle();
    int told = 0;
    // The handler refers to the local `told`, and the platform outlives this case, so it has to be
    // taken away again before the case returns.
    platform->setMonitorsChangedHandler([&told] { ++told; });
    SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(wantArea.right, wantArea.bottom));
    expect(told == 1, "WM_DISPLAYCHANGE told " + std::to_string(told) + " times");
    RECT suggested{0, 0, 96, 96};
    // A change of dpi can alter the monitors' scale as well, so it must call the same handler,
    // even when the dpi sent is the ordinary 96.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
    expect(told == 2, "WM_DPICHANGED: told " + std::to_string(told) + " times in all");
    platform->setMonitorsChangedHandler(nullptr);
    // Sent once more without a handler: the window must cope with none being set, and the count
    // must stay at 2.
    SendMessageW(hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(wantArea.right, wantArea.bottom));
    expect(told == 2, "told after the handler was taken away");
}

// As the first of two arguments, makes this program act as the child of sessionEnd; the second
// names the window to tell.
constexpr const char* kEndSessionMode = "--end-session";
// Differs from the other codes the child can end with: 7 when the message returns, and 0 or 1 from
// an ordinary test run.
constexpr DWORD kUnloadedAtSessionEnd = 3;

// The child's side of sessionEnd: a form loaded, then the session's end told to `which` window.
// The form's unload handler ends the process with its own code; coming back is a failure.
int endSessionChild(const std::string& which) {
    std::unique_ptr<Window> window = platform->createWindow("Form1");
    const HWND target =
        which == "helper" ? platform->helper() : static_cast<Win32Window&>(*window).handle();
    // ExitProcess does not return, so the code reaches the parent only if the form is unloaded
    // while the message is being handled.
    platform->forms().load("frmSession", [] { ExitProcess(kUnloadedAtSessionEnd); });
    SendMessageW(target, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Reached only when the message came back with the process still running, which means that the
    // form's unload handler did not run.
    return 7;
}

// The end of the session reaches the program through its main window and through the hidden
// helper window alike: asked, each agrees; told the session goes on, nothing happens; told it
// ends (in a child process), the forms unload before the process ends.
void sessionEnd() {
    std::unique_ptr<Window> window = platform->createWindow("Form1");
    const struct {
        const char* name;
        HWND hwnd;
    } targets[] = {{"window", static_cast<Win32Window&>(*window).handle()},
                   {"helper", platform->helper()}};
    for (const auto& t : targets) {
        const std::string name = t.name;
        expect(SendMessageW(t.hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) == TRUE,
               "the " + name + " refused the end of the session");
        // Loads a form so that there is something a cancelled end could wrongly unload.
        platform->forms().load("frmSession");
        // FALSE says that the session goes on after all. 0 is the answer of a window that has
        // handled the message.
        expect(SendMessageW(t.hwnd, WM_ENDSESSION, FALSE, 0) == 0,
               "the " + name + " did not handle a cancelled end");
        expect(platform->forms().isLoaded("frmSession"),
               "a cancelled end of the session told to the " + name + " unloaded the forms");
        // Unloaded by hand, so the second target starts from the same state as the first.
        platform->forms().unload("frmSession");

        // The path is quoted because it may contain spaces. The string is not const, as
        // CreateProcessW needs a command line it may write to.
        std::wstring command =
            L"\"" + widen(modulePath()) + L"\" " + widen(kEndSessionMode) + L" " + widen(name);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &child)) {
            expect(false, "the child did not start");
            // Without a child there are no handles to wait for or close, so the case goes on with
            // the next target.
            continue;
        }
        // At most 30 seconds, so a child that hangs cannot hold up the whole run.
        WaitForSingleObject(child.hProcess, 30000);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(child.hProcess, &code);
        // Still running after the wait: the child is ended here. `code` keeps STILL_ACTIVE, so the
        // check below fails and reports 259.
        if (code == STILL_ACTIVE) {
            TerminateProcess(child.hProcess, 9);
        }
        // The process and its first thread come with separate handles, and both have to be closed.
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        expect(code == kUnloadedAtSessionEnd, "the end of the session told to the " + name +
                                                  " left with code " + std::to_string(code));
    }
}

}  // namespace
}  // namespace velmora::platform::win32

int main(int argc, char** argv) {
    using namespace velmora::platform::win32;
    // Made before the arguments are looked at, because the child mode needs a platform too. It
    // lives until main returns, so the pointer stays valid for every case.
    Win32Platform instance(GetModuleHandleW(nullptr));
    platform = &instance;
    // The child runs none of the cases; if it started them, sessionEnd would start further
    // children in turn.
    if (argc == 3 && std::string(argv[1]) == kEndSessionMode) {
        return endSessionChild(argv[2]);
    }
    run("executable_location", executableLocation);
    run("utf8_captions", utf8Captions);
    run("region_from_slot", regionFromSlot);
    run("malformed_slots", malformedSlots);
    run("offset_and_union", offsetAndUnion);
    run("window_outline", windowOutline);
    run("clip_follows_surface", clipFollowsSurface);
    run("size_and_position", sizeAndPosition);
    run("profile_keys", profileKeys);
    run("timer_runs", timerRuns);
    run("timer_in_system_loop", timerInSystemLoop);
    run("about_fonts", aboutFonts);
    run("cosine", cosine);
    run("floors", floors);
    run("scale_rule", scaleRule);
    run("dpi_change", dpiChange);
    run("monitor_list", monitorList);
    run("session_end", sessionEnd);
    return failures == 0 ? 0 : 1;
}
