// Where a window stands on the monitors: kept while one shows a part of it big enough to grab,
// otherwise brought wholly onto the nearest one.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/monitors.hpp"

namespace velmora::platform {
namespace {

// Gives the monitor and its work area the same rectangle, so these monitors have no panel. Right
// and bottom are exclusive: 0 to 1024 is 1024 columns.
Monitor Whole(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return {{left, top, right, bottom}, {left, top, right, bottom}};
}

const Monitor kPrimary = Whole(0, 0, 1024, 768);
// Right of the primary and shorter: below it lies an area that no monitor shows.
const Monitor kRight = Whole(1024, 0, 1824, 600);
// Left of the primary, so at negative positions.
const Monitor kLeft = Whole(-800, 0, 0, 600);
// A panel along the bottom: 40 pixels that windows are not put under.
const Monitor kWithPanel{{0, 0, 1024, 768}, {0, 0, 1024, 728}};

// On the primary, a window of this size that is brought back from the right or below ends up at
// 1024 - 96 = 928 or 768 - 96 = 672, the numbers that recur in the table.
constexpr PixelSize kType1{96, 96};
// With kMin, the ends of the coordinate range: adding the window's 96 pixels to kMax does not fit
// 32 bits, so the placing has to work out edges without overflowing.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct Case {
    const char* what;
    // The order counts: when two monitors are equally near, the first in the list wins.
    std::vector<Monitor> monitors;
    PixelSize size;
    PixelPoint wanted;
    // Equal to wanted when the window may stay where it is.
    PixelPoint placed;
};

// Which monitor takes a lost window: the one showing most of it, else the nearest. At {1010, 590}
// the primary shows 14 x 96 = 1344 pixels and the right one 82 x 10 = 820, so the primary takes
// it. At {152, 0} the gaps are 152 - 100 and 300 - 248, both 52, so the list's order decides.
TEST(PlaceOnMonitors, KeepsAReachableWindowAndBringsBackALostOne) {
    // A window stays if one monitor shows at least 24 x 24 pixels of it, or its full width or
    // height where that is smaller. At x 1000 there are 24 columns left and it stays; at 1001
    // there are 23 and it moves to 928. Moving changes a coordinate only as far as being wholly
    // shown needs. The panel matters only for a move: at y 740 there are 28 rows on the monitor,
    // enough to stay, but a lost window goes to 728 - 96 = 632.
    const Case cases[] = {
        {"inside", {kPrimary}, kType1, {100, 100}, {100, 100}},
        {"24 columns at the right edge", {kPrimary}, kType1, {1000, 100}, {1000, 100}},
        {"23 columns at the right edge", {kPrimary}, kType1, {1001, 100}, {928, 100}},
        {"24 rows at the bottom edge", {kPrimary}, kType1, {100, 744}, {100, 744}},
        {"23 rows at the bottom edge", {kPrimary}, kType1, {100, 745}, {100, 672}},
        {"24 columns past the left edge", {kPrimary}, kType1, {-72, 100}, {-72, 100}},
        {"23 columns past the left edge", {kPrimary}, kType1, {-73, 100}, {0, 100}},
        {"24 rows past the top edge", {kPrimary}, kType1, {100, -72}, {100, -72}},
        {"23 rows past the top edge", {kPrimary}, kType1, {100, -73}, {100, 0}},
        {"24 x 24 in the corner", {kPrimary}, kType1, {1000, 744}, {1000, 744}},
        {"23 x 24 in the corner: wholly onto it", {kPrimary}, kType1, {1001, 744}, {928, 672}},
        {"23 x 23 in the corner", {kPrimary}, kType1, {1001, 745}, {928, 672}},
        {"far off", {kPrimary}, kType1, {20000, 20000}, {928, 672}},
        {"at the ends of the range", {kPrimary}, kType1, {kMax, kMin}, {928, 0}},
        {"small, wholly shown", {kPrimary}, {16, 16}, {1008, 752}, {1008, 752}},
        {"small, one column cut", {kPrimary}, {16, 16}, {1009, 752}, {1008, 752}},
        {"small, one row cut at the top", {kPrimary}, {16, 16}, {500, -1}, {500, 0}},
        {"narrow: all 16 columns and 24 rows", {kPrimary}, {16, 96}, {1008, 744}, {1008, 744}},
        {"narrow: all 16 columns and 23 rows", {kPrimary}, {16, 96}, {1008, 745}, {1008, 672}},
        {"narrow: 15 of 16 columns", {kPrimary}, {16, 96}, {1009, 100}, {1008, 100}},
        {"no area counts as a pixel", {kPrimary}, {0, 0}, {1024, 10}, {1023, 10}},
        {"under a panel, still on the monitor", {kWithPanel}, kType1, {100, 740}, {100, 740}},
        {"lost below a panel: above it", {kWithPanel}, kType1, {100, 2000}, {100, 632}},
        {"on the second monitor", {kPrimary, kRight}, kType1, {1200, 100}, {1200, 100}},
        {"below the second monitor: onto it", {kPrimary, kRight}, kType1, {1200, 650},
         {1200, 504}},
        {"below the gap's edge: the primary is nearer", {kPrimary, kRight}, kType1, {1030, 700},
         {928, 672}},
        {"across two monitors, 82 columns on one", {kPrimary, kRight}, kType1, {1010, 100},
         {1010, 100}},
        {"across two monitors, neither enough: the one showing most", {kPrimary, kRight}, kType1,
         {1010, 590}, {928, 590}},
        {"left of the primary", {kPrimary, kLeft}, kType1, {-400, 100}, {-400, 100}},
        {"below the left monitor", {kPrimary, kLeft}, kType1, {-400, 650}, {-400, 504}},
        {"past the left monitor", {kPrimary, kLeft}, kType1, {-2000, 100}, {-800, 100}},
        {"larger than the monitor: top-left corner on it", {Whole(-800, 0, -720, 60)}, kType1,
         {500, 500}, {-800, 0}},
        {"an empty monitor is passed over", {Whole(0, 0, 0, 0), kRight}, kType1, {0, 0},
         {1024, 0}},
        {"no work area: the whole monitor", {{{0, 0, 1024, 768}, {}}}, kType1, {5000, 5000},
         {928, 672}},
        {"as near to two: the first", {Whole(0, 0, 100, 100), Whole(300, 0, 400, 100)}, kType1,
         {152, 0}, {4, 0}},
        {"as near to two: the first, the other way round",
         {Whole(300, 0, 400, 100), Whole(0, 0, 100, 100)}, kType1, {152, 0}, {300, 0}},
        {"no monitors: nothing is known", {}, kType1, {20000, 20000}, {20000, 20000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceOnMonitors(c.wanted, c.size, c.monitors), c.placed) << c.what;
    }
}

}  // namespace
}  // namespace velmora::platform
