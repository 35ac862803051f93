// Sizing, cutting, clearing and painting a window with a catalogue shape.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/headless_platform.hpp"
#include "shapes/shape_catalogue.hpp"
#include "shapes/window_shaping.hpp"

namespace velmora::shapes {
namespace {

using platform::PixelRect;
using platform::RectRegion;

// Builds the expected region from the first nCount rectangles of the slot. It reads the live
// table, so the tables must be loaded and undamaged when it is called.
RectRegion ShapeRegion(int index) {
    const ShapeSlot& slot = ShapeTable[static_cast<std::size_t>(index)];
    return RectRegion::fromRects(
        std::vector<PixelRect>(slot.Buffer, slot.Buffer + slot.rdh.nCount));
}

// Every test starts with the tables loaded, as after the first shaping, and leaves them so
// whatever it changed: the table and its flag are process-wide.
class WindowShaping : public ::testing::Test {
  protected:
    // At 15 twips a pixel this is 250 by 178 pixels, larger than the shapes the tests cut, so
    // sizing to a shape has a visible effect.
    WindowShaping() : form(hp.screenScale(), hp.createWindow("Form1"), "Form1") {
        form.SetWidth(3750);
        form.SetHeight(2670);
    }
    void SetUp() override { LoadLikeTheFirstShaping(); }
    void TearDown() override { LoadLikeTheFirstShaping(); }
    // Setting the flag along with the load keeps the next shaping from loading again, which would
    // hide changes a test makes to a slot. Running it in TearDown too repairs a table that a test
    // emptied or damaged.
    static void LoadLikeTheFirstShaping() {
        LoadShapeTables();
        ShapeTablesLoaded = true;
    }

    platform::headless::WindowState& state() { return hp.window(0); }
    // A window without an outline gives an empty region, so a comparison fails plainly where
    // reading the missing value would throw.
    RectRegion outline() { return state().outline.value_or(RectRegion{}); }
    // The canvas counts in twips: pixel 10 is read at 150.
    scene::Colour pixel(int x, int y) {
        return form.canvas().Point(static_cast<float>(x * 15), static_cast<float>(y * 15));
    }

    platform::headless::HeadlessPlatform hp;
    shell::Form form;
};

// Shape 1 sizes the form to 1440 twips, 96 pixels each way, which is the area the loops compare
// with the region pixel by pixel.
TEST_F(WindowShaping, ShapeOnePaintedOnALargeWindow) {
    form.canvas().SetBackColor(0xFFFFFF);
    ShapeWindow(hp, 1, form, true);
    EXPECT_EQ(form.Width(), 1440);
    EXPECT_EQ(form.Height(), 1440);
    EXPECT_TRUE(form.AutoRedraw());
    EXPECT_EQ(outline(), ShapeRegion(1));
    EXPECT_EQ(outline().rects().size(), 4u);
    int black = 0;
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            const bool pane = ShapeRegion(1).contains(x, y);
            EXPECT_EQ(pixel(x, y), pane ? 0 : 0xFFFFFF) << x << "," << y;
            black += pixel(x, y) == 0;
        }
    }
    // The region's bounds are 94 by 94, or 8836 pixels; the 826 not painted are the gaps between
    // its four rectangles.
    EXPECT_EQ(black, 8010);
    // Each region handle made while cutting and painting must be released by the end of the call.
    EXPECT_EQ(hp.regionServices().liveCount(), 0u);
}

TEST_F(WindowShaping, WithoutPaintItSizesCutsAndClearsOnly) {
    form.canvas().SetBackColor(0x00FF00);
    // A red pixel that must be gone afterwards, which shows the clearing.
    form.canvas().PSet(0, 0, 0x0000FF);
    ShapeWindow(hp, 3, form, false);
    EXPECT_EQ(form.Width(), 975);
    EXPECT_EQ(form.Height(), 2130);
    EXPECT_EQ(outline(), ShapeRegion(3));
    // 975 by 2130 twips are 65 by 142 pixels, so this covers the whole resized window.
    for (int y = 0; y < 142; ++y) {
        for (int x = 0; x < 65; ++x) {
            ASSERT_EQ(pixel(x, y), 0x00FF00) << x << "," << y;
        }
    }
    EXPECT_EQ(hp.regionServices().liveCount(), 0u);
}

TEST_F(WindowShaping, ASecondShapeReplacesTheFirstAndMergeUnites) {
    ShapeWindow(hp, 1, form, true);
    ShapeWindow(hp, 4, form, true);
    EXPECT_EQ(outline(), ShapeRegion(4));

    // Shape 1 replaces shape 4 first, so that the merge below starts from shape 1 alone. The final
    // true asks for the union, and with kApplyCut as the only flag the size stays 1440.
    ShapeWindow(hp, 1, form, true);
    ApplyShape(hp, 6, form, kApplyCut, 0, 0, true);
    EXPECT_EQ(outline(), ShapeRegion(1).united(ShapeRegion(6)));
    EXPECT_EQ(form.Width(), 1440);
    EXPECT_EQ(form.Height(), 1440);
    EXPECT_EQ(hp.regionServices().liveCount(), 0u);
}

TEST_F(WindowShaping, MergeOnAWindowWithoutOutlineAddsNothing) {
    ApplyShape(hp, 6, form, kApplyCut, 0, 0, true);
    EXPECT_EQ(outline(), ShapeRegion(6));
    EXPECT_EQ(hp.regionServices().liveCount(), 0u);
}

// Neither 0 nor 8 selects sizing, cutting or painting, so size and outline stay as they were while
// the dot is still cleared.
TEST_F(WindowShaping, FlagsWithoutStepsOnlySetAutoRedrawAndClear) {
    for (int flags : {0, 8}) {
        shell::Form other(hp.screenScale(), hp.createWindow("Other"), "Other");
        other.SetWidth(600);
        other.SetHeight(300);
        other.canvas().SetBackColor(0x112233);
        other.canvas().PSet(15, 15, 0xFFFFFF);
        ApplyShape(hp, 1, other, flags, 0, 0, false);
        EXPECT_TRUE(other.AutoRedraw());
        EXPECT_EQ(other.Width(), 600);
        EXPECT_EQ(other.Height(), 300);
        // The fixture's form owns window(0); the window just created is the last in the list.
        EXPECT_FALSE(hp.windows().back()->outline.has_value());
        EXPECT_EQ(other.canvas().Point(15, 15), 0x112233);
    }
}

// Offsets become whole pixels: 150 twips move the left edge from 2 to 12, and 75 move the top from
// 1 to 6. 7 twips are less than half a pixel and move nothing, while -22, about a pixel and a
// half, moves one to the left.
TEST_F(WindowShaping, RegionOffsetsInTwips) {
    const struct {
        int index;
        float x, y;
        PixelRect bound;
    } cases[] = {
        {5, 0, 0, {2, 1, 94, 93}},   {5, 150, 0, {12, 1, 104, 93}}, {1, 7, 0, {1, 1, 95, 95}},
        {1, -22, 0, {0, 1, 94, 95}}, {1, 0, 75, {1, 6, 95, 100}},
    };
    for (const auto& c : cases) {
        const platform::RegionHandle h = CreateShapeRegion(hp, c.index, c.x, c.y);
        const RectRegion* region = hp.regionServices().find(h);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->bounds(), c.bound) << c.index << " at " << c.x << "," << c.y;
        RectRegion moved = ShapeRegion(c.index);
        // The shift is taken from the bounds and applied to the whole shape, so a rectangle that
        // moved differently from the rest would show.
        moved.offset(c.bound.left - ShapeRegion(c.index).bounds().left,
                     c.bound.top - ShapeRegion(c.index).bounds().top);
        EXPECT_EQ(*region, moved);
        // The caller owns the handle that CreateShapeRegion returns; without this the live count
        // below would not be 0.
        hp.regions().destroy(h);
    }
    EXPECT_EQ(hp.regionServices().liveCount(), 0u);
}

TEST_F(WindowShaping, PaintingAtAnOffsetLinesPictureAndClipUp) {
    form.canvas().SetBackColor(0xFFFFFF);
    // PaintShapePicture is called directly here, without the clearing that ShapeWindow does, so
    // the white ground is laid by hand.
    form.canvas().Cls();
    PaintShapePicture(hp, 1, form, 150, 75);
    RectRegion clip = ShapeRegion(1);
    // The same offset in pixels: 150 / 15 = 10 and 75 / 15 = 5. The moved shape still fits the
    // window, so the count of black pixels stays 8010.
    clip.offset(10, 5);
    int black = 0;
    for (int y = 0; y < 178; ++y) {
        for (int x = 0; x < 250; ++x) {
            const scene::Colour c = pixel(x, y);
            ASSERT_EQ(c, clip.contains(x, y) ? 0 : 0xFFFFFF) << x << "," << y;
            black += c == 0;
        }
    }
    EXPECT_EQ(black, 8010);
    // A clip left on the surface would cut off later drawing.
    EXPECT_FALSE(form.window().surface().clip().has_value());
    EXPECT_EQ(hp.regionServices().liveCount(), 0u);
}

TEST_F(WindowShaping, TheFirstShapingLoadsTheTablesOnce) {
    const auto loaded = ShapeTable;
    ShapeTable = {};  // as at process start
    ShapeTablesLoaded = false;
    // The counter runs for the whole process, so only its growth from here on says anything.
    const int before = ShapeTableLoads();
    ShapeWindow(hp, 2, form, true);
    EXPECT_TRUE(ShapeTablesLoaded);
    EXPECT_EQ(ShapeTableLoads(), before + 1);
    EXPECT_EQ(std::memcmp(loaded.data(), ShapeTable.data(), sizeof ShapeTable), 0);
    EXPECT_EQ(outline(), ShapeRegion(2));
    ShapeWindow(hp, 3, form, true);
    ShapeWindow(hp, 1, form, false);
    ApplyShape(hp, 4, form, kApplyCut, 0, 0, true);
    EXPECT_EQ(ShapeTableLoads(), before + 1);
}

// press returns true where the window itself takes the click. Points are in pixels, and those
// outside the cut region fall through.
TEST_F(WindowShaping, APressInAHoleReachesTheWindowBehind) {
    ShapeWindow(hp, 1, form, true);
    form.SetVisible(true);
    EXPECT_TRUE(hp.press(state(), {10, 10}, platform::MouseButton::Left));
    EXPECT_FALSE(hp.press(state(), {48, 10}, platform::MouseButton::Left));  // vertical bar
    EXPECT_FALSE(hp.press(state(), {10, 48}, platform::MouseButton::Left));  // horizontal bar
    EXPECT_FALSE(hp.press(state(), {0, 0}, platform::MouseButton::Left));    // margin
}

TEST_F(WindowShaping, AnIndexWithoutAShapeEndsWithTheRegionDataMessage) {
    for (int index : {7, -1, 1000}) {
        // A new platform for each index, since the ended state and the messages would carry over
        // to the next.
        platform::headless::HeadlessPlatform local;
        shell::Form target(local.screenScale(), local.createWindow("Form1"), "Form1");
        // runProgram gives back the exit code. The lambda's 0 is returned only if shaping comes
        // back normally, so another code shows that the program ended inside it.
        const int code = local.runProgram([&] {
            ShapeWindow(local, index, target, true);
            return 0;
        });
        EXPECT_TRUE(local.ended());
        EXPECT_NE(code, 0);
        ASSERT_EQ(local.messages().size(), 1u);
        EXPECT_EQ(local.messages()[0], "It failed in reading of region data.");
        EXPECT_FALSE(local.window(0).outline.has_value());
    }
}

TEST_F(WindowShaping, UnreadableRegionDataEndsWithTheRegionDataMessage) {
    // Only the header is spoiled and the rectangles stay, so it is the header that must be
    // rejected.
    ShapeTable[3].rdh.iType = 0;  // loaded already, so it stays damaged
    const int code = hp.runProgram([&] {
        ShapeWindow(hp, 3, form, true);
        return 0;
    });
    EXPECT_NE(code, 0);
    ASSERT_EQ(hp.messages().size(), 1u);
    EXPECT_EQ(hp.messages()[0], "It failed in reading of region data.");
}

// The region data is good here and the window turns down the finished outline, which is why the
// message differs from that for unreadable data.
TEST_F(WindowShaping, ARefusedOutlineEndsWithTheSurgeryMessage) {
    state().refuseOutline = true;
    const int code = hp.runProgram([&] {
        ShapeWindow(hp, 1, form, true);
        return 0;
    });
    EXPECT_NE(code, 0);
    ASSERT_EQ(hp.messages().size(), 1u);
    EXPECT_EQ(hp.messages()[0], "It failed in plastic surgery of a window.");
}

}  // namespace
}  // namespace velmora::shapes
