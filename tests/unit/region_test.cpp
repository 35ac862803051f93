// Our own region type keeps the banded form that GDI keeps.
#include <gtest/gtest.h>

#include "platform/region.hpp"

namespace velmora::platform {
namespace {

// A rectangle without width or height must not stretch the result: {9, 9, 9, 12} has no columns,
// so uniting with it leaves the other as it was.
TEST(PixelRect, UnitedHoldsBothAndAnEmptyOneAddsNothing) {
    const struct {
        PixelRect a, b, united;
    } cases[] = {
        {{}, {}, {}},
        {{}, {2, 3, 5, 7}, {2, 3, 5, 7}},
        {{2, 3, 5, 7}, {}, {2, 3, 5, 7}},
        {{2, 3, 5, 7}, {9, 9, 9, 12}, {2, 3, 5, 7}},  // empty, though far away
        {{-4, 0, -1, 2}, {0, -6, 3, 1}, {-4, -6, 3, 2}},
        {{0, 0, 10, 10}, {2, 2, 4, 4}, {0, 0, 10, 10}},
        {{0, 0, 1, 1}, {5, 8, 6, 9}, {0, 0, 6, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.united(c.b), c.united)
            << c.a.left << "," << c.a.top << " with " << c.b.left << "," << c.b.top;
        // The same union the other way round, so the handling of an empty operand is checked on
        // both sides.
        EXPECT_EQ(c.b.united(c.a), c.united);
    }
}

TEST(RectRegion, OverlappingRectanglesBecomeBands) {
    // The row edges 0, 2, 4 and 6 cut the union into three bands. In the middle one the spans 0 to
    // 4 and 2 to 6 join into 0 to 6.
    const std::vector<PixelRect> input = {{0, 0, 4, 4}, {2, 2, 6, 6}};
    const RectRegion r = RectRegion::fromRects(input);
    const std::vector<PixelRect> expected = {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}};
    EXPECT_EQ(r.rects(), expected);
    // The 2 x 2 overlap counts once.
    EXPECT_EQ(r.area(), 16 + 16 - 4);
    EXPECT_EQ(r.bounds(), (PixelRect{0, 0, 6, 6}));
}

TEST(RectRegion, TouchingRowsWithTheSameSpansMerge) {
    // The lower pair is listed right before left, so the result must not depend on the input's
    // order.
    const std::vector<PixelRect> input = {{1, 1, 3, 2}, {5, 1, 7, 2}, {5, 2, 7, 4}, {1, 2, 3, 4}};
    const std::vector<PixelRect> expected = {{1, 1, 3, 4}, {5, 1, 7, 4}};
    EXPECT_EQ(RectRegion::fromRects(input).rects(), expected);
}

TEST(RectRegion, AdjacentSpansJoinAndEmptyRectanglesVanish) {
    // Right edges are exclusive, so spans ending and starting at 2 leave no gap between them.
    const std::vector<PixelRect> input = {{0, 0, 2, 1}, {2, 0, 4, 1}, {5, 5, 5, 9}};
    const std::vector<PixelRect> expected = {{0, 0, 4, 1}};
    EXPECT_EQ(RectRegion::fromRects(input).rects(), expected);
}

TEST(RectRegion, UnionOffsetAndContains) {
    RectRegion a = RectRegion::fromRect({0, 0, 2, 2});
    // offset changes the region itself: it now covers x 10 to 11 and y 5 to 6, which is why x 12
    // is outside.
    a.offset(10, 5);
    EXPECT_TRUE(a.contains(10, 5));
    EXPECT_TRUE(a.contains(11, 6));
    EXPECT_FALSE(a.contains(12, 6));
    const RectRegion u = a.united(RectRegion::fromRect({0, 0, 1, 1}));
    EXPECT_EQ(u.area(), 5);
    EXPECT_TRUE(u.contains(0, 0));
    EXPECT_TRUE(RectRegion::fromRect({3, 3, 3, 3}).empty());
}

}  // namespace
}  // namespace velmora::platform
