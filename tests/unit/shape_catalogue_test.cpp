// The shape catalogue's bytes, its banded form, and the pictures that follow from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/headless/headless_platform.hpp"
#include "shapes/shape_catalogue.hpp"
#include "shapes/shape_pictures.hpp"

namespace velmora::shapes {
namespace {

using platform::PixelRect;

// The banded decomposition of a picture: pixels unlike the top-left one, split into maximal
// runs per row, identical touching rows merged.
std::vector<PixelRect> Decompose(const platform::Image& picture) {
    std::vector<PixelRect> rects;
    // The top-left pixel must be paper for this to work; the tables' rectangles start at row and
    // column 1 or beyond, which leaves it free.
    const platform::Pixel background = picture.at(0, 0);
    std::vector<std::pair<int, int>> previous;
    std::size_t bandStart = 0;
    for (int y = 0; y < picture.height; ++y) {
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < picture.width;) {
            if (picture.at(x, y) == background) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < picture.width && picture.at(x, y) != background) {
                ++x;
            }
            // Half-open like the rectangles: x is the first column after the run, or the width
            // when the run reaches the edge.
            runs.emplace_back(start, x);
        }
        // A row with the same runs as the row above lengthens that band instead of starting a new
        // one: in picture 0, row 1 gives {1, 1, 3, 2} and row 2 turns it into {1, 1, 3, 3}. An
        // empty row ends the band, because previous is then empty too.
        if (!runs.empty() && runs == previous && !rects.empty() && rects.back().bottom == y) {
            for (std::size_t i = bandStart; i < rects.size(); ++i) {
                rects[i].bottom = y + 1;
            }
        } else {
            bandStart = rects.size();
            for (const auto& [l, r] : runs) {
                rects.push_back({l, y, r, y + 1});
            }
        }
        previous = runs;
    }
    return rects;
}

std::vector<PixelRect> SlotRects(const ShapeSlot& slot) {
    return {slot.Buffer, slot.Buffer + slot.rdh.nCount};
}

// The outlines as the catalogue's tables list them, written out here again so that the slots
// and pictures are checked against the tables and not against the code that made them.
struct TableBand {
    int top, bottom;
    std::vector<std::pair<int, int>> spans;  // left, right
};
// Indexed by shape. Right and bottom are exclusive, as in PixelRect. Shapes 2 and 5 get their dome
// from kTableDome in TableRects.
const std::vector<TableBand> kTableBands[kShapeCount] = {
    {{1, 3, {{1, 3}}}},
    {{1, 46, {{1, 47}, {51, 95}}}, {51, 95, {{1, 47}, {51, 95}}}},
    {{47, 92, {{1, 47}, {51, 95}}}, {97, 141, {{1, 47}, {51, 95}}}},  // below the dome
    {{1, 141, {{1, 14}, {25, 38}, {50, 63}}}},
    {{1,
      106,
      {{1, 9},
       {14, 22},
       {27, 35},
       {40, 48},
       {53, 61},
       {66, 74},
       {79, 87},
       {92, 100},
       {105, 113},
       {118, 126}}}},
    {},  // all dome
    {{1, 24, {{1, 25}, {61, 85}}},
     {24, 25, {{1, 25}}},
     {29, 53, {{31, 55}}},
     {60, 84, {{1, 25}, {61, 85}}}},
};

// D1 to D27: rows of the upper and of the lower half, the left rectangle's left edge and the
// right one's right edge (the bar between them runs from x 47 to 50).
struct TableDome {
    int upperTop, upperBottom, lowerTop, lowerBottom, left, right;
};
// The lower half mirrors the upper one about y 47: in every row upperTop + lowerBottom and
// upperBottom + lowerTop are 94, as in D27 with 37 + 57 and 43 + 51.
const TableDome kTableDome[] = {
    {1, 2, 92, 93, 43, 53},   {2, 3, 91, 92, 37, 59},   {3, 4, 90, 91, 34, 62},
    {4, 5, 89, 90, 30, 66},   {5, 6, 88, 89, 28, 68},   {6, 7, 87, 88, 27, 69},
    {7, 8, 86, 87, 25, 71},   {8, 9, 85, 86, 23, 73},   {9, 10, 84, 85, 21, 75},
    {10, 11, 83, 84, 20, 76}, {11, 12, 82, 83, 19, 77}, {12, 13, 81, 82, 18, 78},
    {13, 14, 80, 81, 16, 80}, {14, 15, 79, 80, 15, 81}, {15, 16, 78, 79, 14, 82},
    {16, 18, 76, 78, 13, 83}, {18, 19, 75, 76, 12, 84}, {19, 20, 74, 75, 11, 85},
    {20, 21, 73, 74, 10, 86}, {21, 23, 71, 73, 9, 87},  {23, 25, 69, 71, 8, 88},
    {25, 26, 68, 69, 7, 89},  {26, 28, 66, 68, 6, 90},  {28, 30, 64, 66, 5, 91},
    {30, 34, 60, 64, 4, 92},  {34, 37, 57, 60, 3, 93},  {37, 43, 51, 57, 2, 94},
};

// The rectangles of a shape in the tables' order: shapes 2 and 5 start with the upper dome,
// and shape 5 goes on with the lower one from D27 back to D1.
std::vector<PixelRect> TableRects(int index) {
    std::vector<PixelRect> rects;
    // One dome row makes two rectangles with the bar left out between them: the upper half of D1
    // gives {43, 1, 47, 2} and {51, 1, 53, 2}.
    const auto domeBand = [&rects](int top, int bottom, const TableDome& d) {
        rects.push_back({d.left, top, 47, bottom});
        rects.push_back({51, top, d.right, bottom});
    };
    if (index == 2 || index == 5) {
        for (const TableDome& d : kTableDome) {
            domeBand(d.upperTop, d.upperBottom, d);
        }
    }
    if (index == 5) {
        // Going backwards through the table runs downwards through the picture, from y 51 to y 93.
        // The lists are compared entry by entry, so the order counts.
        for (auto d = std::rbegin(kTableDome); d != std::rend(kTableDome); ++d) {
            domeBand(d->lowerTop, d->lowerBottom, *d);
        }
    }
    for (const TableBand& band : kTableBands[index]) {
        for (const auto& [left, right] : band.spans) {
            rects.push_back({left, band.top, right, band.bottom});
        }
    }
    return rects;
}

class ShapeCatalogue : public ::testing::Test {
  protected:
    // ShapeTable outlives a single test, so each one starts from a fresh load.
    void SetUp() override { LoadShapeTables(); }
};

struct SlotCase {
    std::uint32_t count;
    // The 32-byte header plus 16 bytes a rectangle: 58 rectangles make 32 + 928 = 960.
    std::uint32_t bytes;
    PixelRect bound;
    // Given on their own because the margin to the right of the bound differs: shape 3 ends at 63
    // in a picture 65 wide, shape 4 at 126 in one 127 wide.
    int pictureWidth, pictureHeight;
    int inked;  // black pixels; white ones for the sample
};

const SlotCase kSlots[kShapeCount] = {
    {1, 48, {1, 1, 3, 3}, 4, 4, 4},
    {4, 96, {1, 1, 95, 95}, 96, 96, 8010},
    {58, 960, {1, 1, 95, 141}, 96, 142, 10816},
    {3, 80, {1, 1, 63, 141}, 65, 142, 5460},
    {10, 192, {1, 1, 126, 106}, 127, 107, 8400},
    {108, 1760, {2, 1, 94, 93}, 96, 94, 5612},
    {6, 128, {1, 1, 85, 84}, 86, 85, 2856},
};

TEST_F(ShapeCatalogue, SlotHeadersCountsAndBounds) {
    std::uint32_t total = 0;
    for (int i = 0; i < kShapeCount; ++i) {
        const ShapeSlot& slot = ShapeTable[static_cast<std::size_t>(i)];
        const SlotCase& c = kSlots[i];
        EXPECT_EQ(slot.rdh.dwSize, 32u) << i;
        EXPECT_EQ(slot.rdh.iType, 1u) << i;
        EXPECT_EQ(slot.rdh.nCount, c.count) << i;
        EXPECT_EQ(slot.rdh.nRgnSize, 16 * c.count) << i;
        EXPECT_EQ(slot.byteCount(), c.bytes) << i;
        EXPECT_EQ(slot.rdh.rcBound, c.bound) << i;
        // Entries past the count stay zero, so the whole slot has fixed bytes; the ASSERT stops at
        // the first one that is not.
        for (std::size_t k = c.count; k < kSlotRectangles; ++k) {
            ASSERT_EQ(slot.Buffer[k], PixelRect{}) << i << " rect " << k;
        }
        total += slot.rdh.nCount;
    }
    EXPECT_EQ(total, 190u);
    EXPECT_EQ(ShapeTable[5].rdh.nRgnSize, 1728u);
}

TEST_F(ShapeCatalogue, LoadingTwiceWritesTheSameBytes) {
    const auto first = ShapeTable;
    // A byte that the second load fails to write keeps 0xAB and shows up against the first copy,
    // so the unused entries are covered too.
    std::memset(static_cast<void*>(ShapeTable.data()), 0xAB, sizeof ShapeTable);
    LoadShapeTables();
    EXPECT_EQ(std::memcmp(first.data(), ShapeTable.data(), sizeof ShapeTable), 0);
}

TEST_F(ShapeCatalogue, RectanglesAreBandedAndDisjoint) {
    for (int i = 0; i < kShapeCount; ++i) {
        const std::vector<PixelRect> rects = SlotRects(ShapeTable[static_cast<std::size_t>(i)]);
        for (std::size_t k = 0; k < rects.size(); ++k) {
            const PixelRect& r = rects[k];
            EXPECT_FALSE(r.empty()) << i;
            EXPECT_GE(r.left, 1) << i;  // off the picture's left column and top row
            EXPECT_GE(r.top, 1) << i;
            EXPECT_LE(r.right, kSlots[i].pictureWidth) << i;
            EXPECT_LE(r.bottom, kSlots[i].pictureHeight) << i;
            if (k > 0) {
                const PixelRect& p = rects[k - 1];
                // Within a band the next rectangle starts beyond a gap, as touching ones would be
                // one run. Bands may touch: D1 ends at y 2, where D2 starts. With each neighbour
                // in this order apart, all pairs are.
                const bool sameBand = p.top == r.top && p.bottom == r.bottom;
                EXPECT_TRUE(sameBand ? p.right < r.left : p.bottom <= r.top) << i << " rect " << k;
            }
        }
    }
}

TEST_F(ShapeCatalogue, TheSlotsAndTheBandedPicturesHoldTheTablesRectangles) {
    for (int i = 0; i < kShapeCount; ++i) {
        const platform::Image* picture = ShapePicture(i);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, kSlots[i].pictureWidth) << i;
        EXPECT_EQ(picture->height, kSlots[i].pictureHeight) << i;
        EXPECT_EQ(Decompose(*picture), TableRects(i)) << i;
        EXPECT_EQ(SlotRects(ShapeTable[static_cast<std::size_t>(i)]), TableRects(i)) << i;
    }
}

TEST_F(ShapeCatalogue, PicturesAreInkedExactlyOnTheRectangles) {
    for (int i = 0; i < kShapeCount; ++i) {
        const platform::Image& picture = *ShapePicture(i);
        const platform::Pixel ink = i == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        const platform::Pixel paper = i == 0 ? 0xFFFF00FFu : 0xFFFFFFFFu;
        // Painting the rectangles onto paper gives the picture back.
        platform::Image painted(picture.width, picture.height, paper);
        for (const PixelRect& r : TableRects(i)) {
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) {
                    painted.at(x, y) = ink;
                }
            }
        }
        EXPECT_EQ(painted.pixels, picture.pixels) << i;
        // A count that does not come from TableRects, so a slip in the tables shows as well: shape
        // 3 has three bars of 13 by 140 pixels, 5460 in all.
        EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), ink), kSlots[i].inked)
            << i;
    }
    // The first index past the last shape and the first below zero give no picture.
    EXPECT_EQ(ShapePicture(7), nullptr);
    EXPECT_EQ(ShapePicture(-1), nullptr);
}

TEST_F(ShapeCatalogue, TheDomeIsMirroredIntoTheLowerHalfOfTheRoundWindow) {
    const ShapeSlot& round = ShapeTable[5];
    const ShapeSlot& arch = ShapeTable[2];
    // 27 dome rows of two rectangles each make 54; the lower half takes entries 54 to 107.
    for (int k = 0; k < 54; ++k) {
        EXPECT_EQ(round.Buffer[k], arch.Buffer[k]) << k;
    }
    // The lower half runs from D27 back to D1.
    EXPECT_EQ(round.Buffer[54], (PixelRect{2, 51, 47, 57}));
    EXPECT_EQ(round.Buffer[55], (PixelRect{51, 51, 94, 57}));
    // 54 + 2 x (27 - 16) = 76: two entries for each of the eleven rows before it, then this row's
    // left rectangle.
    EXPECT_EQ(round.Buffer[76], (PixelRect{13, 76, 47, 78}));  // D16
    EXPECT_EQ(round.Buffer[107], (PixelRect{51, 92, 53, 93}));
    EXPECT_EQ(arch.Buffer[54], (PixelRect{1, 47, 47, 92}));
    EXPECT_EQ(arch.Buffer[57], (PixelRect{51, 97, 95, 141}));
}

TEST(SizeToShape, HeightBeforeWidthAndNoChangeWithoutAShape) {
    platform::headless::HeadlessPlatform hp;
    shell::Form form(hp.screenScale(), hp.createWindow("Form1"), "Form1");
    // At 15 twips a pixel this is 250 by 178 pixels, so both sides differ from shape 2's 96 by
    // 142.
    form.SetWidth(3750);
    form.SetHeight(2670);
    // Drops the entries of the two calls above, so the log holds the steps of SizeToShape alone.
    hp.window(0).sizeLog.clear();
    SizeToShape(2, form);
    EXPECT_EQ(form.Height(), 2130);
    EXPECT_EQ(form.Width(), 1440);
    // The height changes first, at the old width of 250, and the width follows: 2130 / 15 = 142
    // and 1440 / 15 = 96.
    const std::vector<platform::PixelSize> log = {{250, 142}, {96, 142}};
    EXPECT_EQ(hp.window(0).sizeLog, log);
    for (int index : {7, -1, 100}) {
        SizeToShape(index, form);
        EXPECT_EQ(form.Height(), 2130);
        EXPECT_EQ(form.Width(), 1440);
    }
    EXPECT_EQ(hp.window(0).sizeLog.size(), 2u);
}

}  // namespace
}  // namespace velmora::shapes
