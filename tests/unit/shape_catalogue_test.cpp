// The shape catalogue's bytes, its banded form, and the pictures that follow from it.
#include <gtest/gtest.h>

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
            runs.emplace_back(start, x);
        }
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

class ShapeCatalogue : public ::testing::Test {
  protected:
    void SetUp() override { LoadShapeTables(); }
};

struct SlotCase {
    std::uint32_t count;
    std::uint32_t bytes;
    PixelRect bound;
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
                const bool sameBand = p.top == r.top && p.bottom == r.bottom;
                EXPECT_TRUE(sameBand ? p.right < r.left : p.bottom <= r.top) << i << " rect " << k;
            }
        }
    }
}

TEST_F(ShapeCatalogue, EverySlotIsTheBandedDecompositionOfItsPicture) {
    for (int i = 0; i < kShapeCount; ++i) {
        const platform::Image* picture = ShapePicture(i);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, kSlots[i].pictureWidth) << i;
        EXPECT_EQ(picture->height, kSlots[i].pictureHeight) << i;
        EXPECT_EQ(Decompose(*picture), SlotRects(ShapeTable[static_cast<std::size_t>(i)])) << i;
    }
}

TEST_F(ShapeCatalogue, PicturesAreInkedExactlyOnTheRectangles) {
    for (int i = 0; i < kShapeCount; ++i) {
        const platform::Image& picture = *ShapePicture(i);
        const platform::Pixel ink = i == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        const platform::Pixel paper = i == 0 ? 0xFFFF00FFu : 0xFFFFFFFFu;
        // Painting the rectangles onto paper gives the picture back.
        platform::Image painted(picture.width, picture.height, paper);
        for (const PixelRect& r : SlotRects(ShapeTable[static_cast<std::size_t>(i)])) {
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) {
                    painted.at(x, y) = ink;
                }
            }
        }
        EXPECT_EQ(painted.pixels, picture.pixels) << i;
        EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), ink), kSlots[i].inked)
            << i;
    }
    EXPECT_EQ(ShapePicture(7), nullptr);
    EXPECT_EQ(ShapePicture(-1), nullptr);
}

TEST_F(ShapeCatalogue, TheDomeIsMirroredIntoTheLowerHalfOfTheRoundWindow) {
    const ShapeSlot& round = ShapeTable[5];
    const ShapeSlot& arch = ShapeTable[2];
    for (int k = 0; k < 54; ++k) {
        EXPECT_EQ(round.Buffer[k], arch.Buffer[k]) << k;
    }
    // The lower half runs from D27 back to D1.
    EXPECT_EQ(round.Buffer[54], (PixelRect{2, 51, 47, 57}));
    EXPECT_EQ(round.Buffer[55], (PixelRect{51, 51, 94, 57}));
    EXPECT_EQ(round.Buffer[76], (PixelRect{13, 76, 47, 78}));  // D16
    EXPECT_EQ(round.Buffer[107], (PixelRect{51, 92, 53, 93}));
    EXPECT_EQ(arch.Buffer[54], (PixelRect{1, 47, 47, 92}));
    EXPECT_EQ(arch.Buffer[57], (PixelRect{51, 97, 95, 141}));
}

TEST(SizeToShape, HeightBeforeWidthAndNoChangeWithoutAShape) {
    platform::headless::HeadlessPlatform hp;
    shell::Form form(hp.screenScale(), hp.createWindow("Form1"), "Form1");
    form.SetWidth(3750);
    form.SetHeight(2670);
    hp.window(0).sizeLog.clear();
    SizeToShape(2, form);
    EXPECT_EQ(form.Height(), 2130);
    EXPECT_EQ(form.Width(), 1440);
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
