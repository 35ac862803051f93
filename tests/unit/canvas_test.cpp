// The Canvas's pixel rule, its edges and the unit conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/headless/headless_platform.hpp"
#include "scene/canvas.hpp"
#include "scene/flake_raster.hpp"
#include "scene/units.hpp"

namespace velmora::scene {
namespace {

using platform::ScreenScale;

struct ConversionCase {
    float twipsPerPixel;
    float twips;
    std::int32_t pixels;
};

class TwipsToPixels : public ::testing::TestWithParam<ConversionCase> {};

// Twips and scale are each rounded to a whole number, halves to even, and then divided as
// integers. At 15, 14.5 twips round to 14 and give pixel 0, while 15.5 round to 16 and give pixel
// 1.
TEST_P(TwipsToPixels, RoundsBothThenTruncates) {
    const ConversionCase c = GetParam();
    const ScreenScale scale{c.twipsPerPixel, c.twipsPerPixel};
    EXPECT_EQ(TwipsToPixelsX(scale, c.twips), c.pixels);
    EXPECT_EQ(TwipsToPixelsY(scale, c.twips), c.pixels);
}

// The last two rows show that the scale is rounded as well: 14.5 becomes 14 and 29 / 14 gives 2,
// where rounding up to 15 would give 1. The negative rows show truncation towards zero: -22 gives
// -1 and -7 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TwipsToPixels,
    ::testing::Values(ConversionCase{15, 1440, 96}, ConversionCase{15, 2130, 142},
                      ConversionCase{15, 22, 1}, ConversionCase{15, 7.5f, 0},
                      ConversionCase{15, 8.5f, 0}, ConversionCase{15, 14.5f, 0},
                      ConversionCase{15, 15.5f, 1}, ConversionCase{15, -22, -1},
                      ConversionCase{15, -7, 0}, ConversionCase{15, 150, 10},
                      ConversionCase{12, 1440, 120}, ConversionCase{12, 2130, 177},
                      ConversionCase{12, 23.5f, 2}, ConversionCase{12, 11.5f, 1},
                      ConversionCase{14.5f, 29, 2}, ConversionCase{15.5f, 32, 2}));

// Here the scale is not rounded first: 8.5 * 5 is 42.5, which goes to the even 42, while a scale
// rounded to 8 would give 40. Likewise 2.5 goes to 2 and 3.5 to 4.
TEST(PixelsToTwips, MultipliesAsFloatsAndRoundsHalfToEven) {
    const struct {
        float tpp;
        std::int32_t n;
        std::int32_t twips;
    } cases[] = {{15, 1, 15},  {15, 5, 75},  {12, 1, 12},   {12, 5, 60},
                 {2.5f, 1, 2}, {3.5f, 1, 4}, {8.5f, 5, 42}, {0.5f, 3, 2}};
    for (const auto& c : cases) {
        const ScreenScale scale{c.tpp, c.tpp};
        EXPECT_EQ(PixelsToTwipsX(scale, c.n), c.twips) << c.tpp << " x " << c.n;
        EXPECT_EQ(PixelsToTwipsY(scale, c.n), c.twips) << c.tpp << " x " << c.n;
    }
}

class CanvasTest : public ::testing::Test {
  protected:
    // The surface gets its size only after the Canvas is built on it. That works because the
    // Canvas reads the size from the surface when asked, and it needs `surface` and `scale`
    // declared before `canvas`.
    CanvasTest() : canvas(surface, scale) { surface.resize(96, 96); }

    // Samples each pixel once, at the twip position of its top left corner, so the result is a
    // number of pixels. It goes through Point() and so relies on the same position rule as the
    // drawing.
    int countColour(Colour c) const {
        int n = 0;
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                n += canvas.Point(static_cast<float>(x * 15), static_cast<float>(y * 15)) == c;
            }
        }
        return n;
    }

    ScreenScale scale{15, 15};
    platform::Surface surface;
    Canvas canvas;
};

TEST_F(CanvasTest, SizeIsPixelsTimesScale) {
    EXPECT_FLOAT_EQ(canvas.Width(), 1440);
    EXPECT_FLOAT_EQ(canvas.Height(), 1440);
}

TEST_F(CanvasTest, BackColorFillsEverything) {
    canvas.SetBackColor(0x123456);
    EXPECT_EQ(countColour(0x123456), 96 * 96);
    canvas.SetBackColor(0);
    EXPECT_EQ(countColour(0), 96 * 96);
    EXPECT_EQ(canvas.BackColor(), 0);
}

TEST_F(CanvasTest, PointOutsideIsNoColourAndPSetThereChangesNothing) {
    canvas.SetBackColor(0);
    // -1 and -0.5 twips would land on pixel 0 if the quotient were truncated towards zero, so
    // positions must round down. 1440 is the first twip past the far edge, and 1e30 is beyond what
    // an integer pixel index can hold.
    const float outside[][2] = {{0, -1}, {1440, 0}, {-0.5f, 10}, {10, 1440}, {1e30f, 0}};
    for (const auto& p : outside) {
        EXPECT_EQ(canvas.Point(p[0], p[1]), kNoColour) << p[0] << "," << p[1];
        canvas.PSet(p[0], p[1], 0xFFFFFF);
        canvas.PSet(p[0], p[1], kNoColour);
    }
    EXPECT_EQ(countColour(0), 96 * 96);
}

TEST_F(CanvasTest, PSetAndPointUseTheSamePixel) {
    canvas.SetBackColor(0);
    // 29.9 / 15 is just under 2 and 15 / 15 is 1, so this is pixel (1, 1). The point (16, 29.9)
    // falls in it too, while x = 30 already belongs to column 2.
    canvas.PSet(29.9f, 15.0f, 0x0000FF);
    EXPECT_EQ(canvas.Point(16, 29.9f), 0x0000FF);
    EXPECT_EQ(canvas.Point(30, 15), 0);
    // A Colour keeps red in its lowest byte and a Pixel above green and blue, so the bytes are
    // swapped on the way and the alpha is set.
    EXPECT_EQ(surface.data()[1 * 96 + 1], 0xFFFF0000u);  // red, as the backends present it
    EXPECT_EQ(countColour(0x0000FF), 1);
}

// Both corners select a pixel and both pixels are filled, so a box of zero size is still one
// pixel. {30, 30, 29, 14} runs from column 2 to 59 / 15 = 3 and stays in row 2: two pixels.
// Negative sizes run backwards, and what falls outside is cut off.
TEST_F(CanvasTest, FilledBoxes) {
    const struct {
        float x, y, w, h;
        int pixels;
    } cases[] = {
        {0, 0, 0, 0, 1},   {15, 15, 15, 15, 4}, {1425, 1425, 15, 15, 1},   {-15, -15, 15, 15, 1},
        {-30, 0, 0, 0, 0}, {30, 30, 29, 14, 2}, {1439, 1439, 100, 100, 1}, {45, 60, -15, -15, 4},
    };
    for (const auto& c : cases) {
        canvas.SetBackColor(0);
        canvas.LineExtent(c.x, c.y, c.w, c.h, 0xFFFFFF);
        EXPECT_EQ(countColour(0xFFFFFF), c.pixels) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST_F(CanvasTest, WholeWindowBoxFillsExactlyTheCanvas) {
    canvas.SetBackColor(0xFFFFFF);
    // The far corner at 1440 selects column and row 96, one past the last. It has to be clipped
    // there without losing the row or column before it.
    canvas.Line(0, 0, canvas.Width(), canvas.Height(), 0);
    EXPECT_EQ(countColour(0), 96 * 96);
}

TEST_F(CanvasTest, PaintPictureCopiesTheSourceRectangle) {
    platform::Image picture(4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Each picture pixel gets its own value, and none is 0, so a pixel copied from the
            // wrong place or left as background shows up.
            picture.at(x, y) = toPixel(y * 16 + x + 1);
        }
    }
    canvas.SetBackColor(0);
    canvas.PaintPicture(picture.view(), 15, 30);
    EXPECT_EQ(canvas.Point(15, 30), 1);
    // (60, 60) is canvas pixel (4, 4). The picture starts at pixel (1, 2), so this is its last
    // one, (3, 2), with the value 36.
    EXPECT_EQ(canvas.Point(60, 60), 2 * 16 + 4);
    EXPECT_EQ(canvas.Point(75, 30), 0);
    EXPECT_EQ(countColour(0), 96 * 96 - 12);

    canvas.SetBackColor(0);
    // The source rectangle is in twips like the target: it starts at picture pixel (1, 2) and is
    // two pixels wide and one high, which gives the values 34 and 35.
    canvas.PaintPicture(picture.view(), 0, 0, 30, 15, SourceRect{15, 30, 30, 15});
    EXPECT_EQ(canvas.Point(0, 0), 2 * 16 + 2);
    EXPECT_EQ(canvas.Point(15, 0), 2 * 16 + 3);
    EXPECT_EQ(countColour(0), 96 * 96 - 2);

    // Off the edges: only what overlaps is copied.
    canvas.SetBackColor(0);
    // The picture starts at pixel (-2, 94), so only its columns 2 and 3 and rows 0 and 1 overlap
    // the canvas: four pixels. The source has to shift with the cut, so that canvas column 0 shows
    // picture column 2.
    canvas.PaintPicture(picture.view(), -30, 1410);
    EXPECT_EQ(canvas.Point(0, 1425), 16 + 2 + 1);
    EXPECT_EQ(countColour(0), 96 * 96 - 4);
}

TEST_F(CanvasTest, ClipRestrictsDrawing) {
    canvas.SetBackColor(0);
    // The clip is in surface pixels and given by its edges, so {2, 2, 4, 4} lets through two by
    // two pixels. It holds for PSet as well as for boxes.
    surface.setClip(platform::RectRegion::fromRect({2, 2, 4, 4}));
    canvas.Line(0, 0, 1440, 1440, 0xFFFFFF);
    canvas.PSet(0, 0, 0xFFFFFF);
    EXPECT_EQ(countColour(0xFFFFFF), 4);
    surface.setClip(std::nullopt);
    canvas.PSet(0, 0, 0xFFFFFF);
    EXPECT_EQ(countColour(0xFFFFFF), 5);
}

TEST(CanvasAt12TwipsPerPixel, NextPixelIsOnePixelOfTwipsAway) {
    ScreenScale scale{12, 12};
    platform::Surface surface;
    surface.resize(120, 120);
    Canvas canvas(surface, scale);
    canvas.SetBackColor(0);
    canvas.LineExtent(12, 12, 12, 12, 0xFFFFFF);
    EXPECT_EQ(canvas.Point(12, 12), 0xFFFFFF);
    EXPECT_EQ(canvas.Point(24, 24), 0xFFFFFF);
    EXPECT_EQ(canvas.Point(36, 24), 0);
    EXPECT_EQ(canvas.Point(11.9f, 12), 0);
    EXPECT_FLOAT_EQ(canvas.Width(), 1440);
}

// Just below a pixel edge, a float quotient rounds up to the edge while the float sum with one
// pixel of twips rounds up to the edge after it: the box spanned three columns (14.999999 gave
// columns 0 and 2, 1019.99994 gave 67 and 69). Every such coordinate, on both axes, at both
// whole-number scales, must select its pixel and exactly the next one.
TEST(CanvasPixelEdges, OnePixelOfTwipsMoreIsExactlyTheNextPixel) {
    for (const float tpp : {15.0f, 12.0f}) {
        ScreenScale scale{tpp, tpp};
        platform::Surface surface;
        surface.resize(1100, 4);
        Canvas canvas(surface, scale);
        for (int edge = 1; edge <= 1090; ++edge) {
            // The largest float below the edge, where rounding in the division or the sum does the
            // most harm.
            const float below = std::nextafter(static_cast<float>(edge) * tpp, 0.0f);
            const Canvas::PixelSpan columns = canvas.columnsOf(below, tpp);
            ASSERT_EQ(columns.first, edge - 1) << below << " at " << tpp;
            ASSERT_EQ(columns.last, edge) << below << " at " << tpp;
            // The surface is only 4 rows high while the edges go up to 1090, so this also pins
            // that the span is returned unclipped.
            const Canvas::PixelSpan rows = canvas.rowsOf(below, tpp);
            ASSERT_EQ(rows.first, edge - 1) << below;
            ASSERT_EQ(rows.last, edge) << below;
            ASSERT_EQ(canvas.column(below), edge - 1) << below;
            // The sum is made in double, which keeps it below the next edge; as a float it could
            // round up onto that edge and select one column too many.
            ASSERT_EQ(canvas.column(static_cast<double>(below) + tpp), edge) << below;
        }
        // The box of a two-by-two flake there covers two columns, and PSet and Point at the
        // corner plus one pixel of twips meet its second column.
        for (const float x : {14.999999f, 509.999969f, 1019.99994f}) {
            // The positions are given for 15 twips per pixel and moved to the same place at 12:
            // 14.999999 becomes about 11.999999, still just below column 1.
            const float xs = x * tpp / 15.0f;
            canvas.SetBackColor(0);
            canvas.LineExtent(xs, 0, tpp, tpp, 0xFFFFFF);
            int lit = 0;
            for (int c = 0; c < surface.width(); ++c) {
                lit += canvas.PointAt(c, 0) == 0xFFFFFF;
            }
            EXPECT_EQ(lit, 2) << xs << " at " << tpp;
            EXPECT_EQ(canvas.Point(static_cast<double>(xs) + tpp, 0), 0xFFFFFF) << xs;
            EXPECT_EQ(canvas.PointAt(canvas.column(xs) + 2, 0), 0) << xs;
        }
    }
}

// The flakes' raster finds and draws the same pixels as the Canvas, at whole-number scales
// (by multiplication) and at others (by division), for positions inside, near the edges, far
// outside and not numbers at all.
TEST(FlakeRasterTest, SamePixelsAsTheCanvas) {
    std::uint64_t state = 12345;
    // The start value is fixed, so each run draws the same sequence and a failure can be repeated.
    // The top 53 bits divided by 2 to the 53rd give a double from 0 up to, but not including, 1.
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (const float tpp : {15.0f, 12.0f, 10.0f, 1.0f, 14.4f, 7.5f}) {
        ScreenScale scale{tpp, tpp};
        platform::Surface mine, theirs;
        mine.resize(40, 30);
        theirs.resize(40, 30);
        Canvas canvas(mine, scale), reference(theirs, scale);
        // One pixel in whole twips, which at uneven scales is not the scale itself: 14.4 gives 14
        // and 7.5 gives 8. Two corners dx apart can then share a pixel or lie two apart.
        const float dx = static_cast<float>(PixelsToTwipsX(scale, 1));
        const float special[] = {0.0f,
                                 -0.0f,
                                 std::nextafter(tpp, 0.0f),
                                 tpp,
                                 -tpp,
                                 -2 * tpp,
                                 std::nextafter(-2 * tpp, 0.0f),
                                 40 * tpp,
                                 std::nextafter(42 * tpp, 0.0f),
                                 1e30f,
                                 -1e30f,
                                 std::numeric_limits<float>::quiet_NaN()};
        for (int n = 0; n < 4000; ++n) {
            // About one draw in ten takes a special value. The others lie between 0.02 and 1.1
            // times the span, so some pass the far edge; positions before the near edge come from
            // the special values.
            const auto pick = [&](float span) {
                const double u = next();
                if (u < 0.1) {
                    return special[static_cast<std::size_t>(next() * std::size(special))];
                }
                return static_cast<float>((u * 1.2 - 0.1) * span);
            };
            const float x = pick(40 * tpp), y = pick(30 * tpp);
            const float size = next() < 0.5 ? 0.0f : dx;
            const Colour colour = static_cast<Colour>(next() * 0xFFFFFF);
            reference.LineExtent(x, y, size, size, colour);
            {
                // The inner scope ends the raster before the pixels and dirty rectangle of `mine`
                // are compared below.
                FlakeRaster raster(canvas);
                const FlakeRaster::Box box = raster.boxOf(x, y, size, size);
                // The pixel of a corner is the Canvas's; at a whole-number scale one far
                // beyond the far edge is held two pixels past it.
                const auto held = [&](std::int32_t index, std::int32_t pixels) {
                    return tpp == std::floor(tpp) ? std::min(index, pixels + 2) : index;
                };
                ASSERT_EQ(box.left, held(canvas.column(x), 40)) << x << " at " << tpp;
                ASSERT_EQ(box.top, held(canvas.row(y), 30)) << y << " at " << tpp;
                raster.Fill(box, x, y, size, size, colour);
                // The four corners are taken one pixel of twips apart whatever the size of the
                // flake, so this box is worked out anew and not taken from `box`.
                const FlakeRaster::Box under = raster.boxOf(x, y, dx, dx);
                const FlakeRaster::Corners c = raster.Point4(under);
                ASSERT_EQ(c.topLeft, reference.Point(x, y)) << x << "," << y << " at " << tpp;
                ASSERT_EQ(c.topRight, reference.Point(static_cast<double>(x) + dx, y));
                ASSERT_EQ(c.bottomLeft, reference.Point(x, static_cast<double>(y) + dx));
                ASSERT_EQ(c.bottomRight, reference.Point(static_cast<double>(x) + dx,
                                                         static_cast<double>(y) + dx));
                // The corners come in the order top left, top right, bottom left, bottom right.
                // The -1 leaves its pixel alone, which is why the reference has only three PSet
                // calls; the different colours would show swapped corners.
                raster.PSet4(under, {colour ^ 0x10, colour ^ 0x20, -1, colour ^ 0x40});
            }
            // Same order as the raster's corners. It matters when two of them fall on one pixel,
            // as at x = 0 with a scale of 14.4 and dx of 14: the later colour has to win in both.
            reference.PSet(x, y, colour ^ 0x10);
            reference.PSet(static_cast<double>(x) + dx, y, colour ^ 0x20);
            reference.PSet(static_cast<double>(x) + dx, static_cast<double>(y) + dx, colour ^ 0x40);
            ASSERT_TRUE(std::equal(mine.data(), mine.data() + 40 * 30, theirs.data()))
                << x << "," << y << " size " << size << " at " << tpp;
            // Taking the dirty rectangles also resets them, so each round compares only what it
            // changed itself. The edges are compared only when there is something in the
            // rectangle.
            const platform::PixelRect a = mine.takeDirty(), b = theirs.takeDirty();
            ASSERT_EQ(a.empty(), b.empty());
            if (!a.empty()) {
                ASSERT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right &&
                            a.bottom == b.bottom)
                    << x << "," << y << " at " << tpp;
            }
        }
    }
}

}  // namespace
}  // namespace velmora::scene
