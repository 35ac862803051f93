// The embedded backdrop and icon: sizes, the fixed rows and places of the landscape, and the
// layout and colours of the icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "art/art.hpp"
#include "art/codec.hpp"

namespace velmora::art {
namespace {

using platform::Image;
using platform::Pixel;

// All six have alpha 0xFF, so comparing a pixel with one of them also checks that it is opaque.
constexpr Pixel kSilver = 0xFFC0C0C0u;
constexpr Pixel kLavender = 0xFFDEDEEFu;
constexpr Pixel kWhite = 0xFFFFFFFFu;
constexpr Pixel kBlack = 0xFF000000u;
constexpr Pixel kFirGreen = 0xFF008000u;
constexpr Pixel kTrunk = 0xFF800000u;

// The shift binds tighter than the mask, so this is (p >> 16) & 0xFF.
int red(Pixel p) {
    return static_cast<int>(p >> 16 & 0xFF);
}
int green(Pixel p) {
    return static_cast<int>(p >> 8 & 0xFF);
}
int blue(Pixel p) {
    return static_cast<int>(p & 0xFF);
}
// A plain unweighted sum from 0 to 765; silver gives 3 * 192 = 576.
int brightness(Pixel p) {
    return red(p) + green(p) + blue(p);
}

TEST(Backdrop, IsOpaqueAndOfItsSize) {
    const Image& b = backdrop();
    ASSERT_EQ(b.width, 135);
    ASSERT_EQ(b.height, 151);
    // The pixel count is checked apart from the sides, since later tests index the vector directly
    // by row.
    ASSERT_EQ(b.pixels.size(), 135u * 151u);
    EXPECT_TRUE(
        std::all_of(b.pixels.begin(), b.pixels.end(), [](Pixel p) { return (p >> 24) == 0xFF; }));
    // The same address on a second call shows that the image is kept rather than decoded anew.
    EXPECT_EQ(&backdrop(), &b) << "decoded once";
}

TEST(Backdrop, FlatBandsHaveTheirColour) {
    struct Band {
        int first, last;
        Pixel colour;
    };
    const Image& b = backdrop();
    // Both row numbers of a band are included. Rows 14 to 84, between the first two bands, are the
    // shaded sky tested next.
    for (const Band band :
         {Band{0, 13, kSilver}, Band{85, 92, kLavender}, Band{133, 150, kWhite}}) {
        for (int y = band.first; y <= band.last; ++y) {
            for (int x = 0; x < b.width; ++x) {
                ASSERT_EQ(b.at(x, y), band.colour) << "x " << x << " y " << y;
            }
        }
    }
}

TEST(Backdrop, SkyShadesFromGreyToLavenderLighterOnTheLeft) {
    const Image& b = backdrop();
    // Mean brightness over columns x0 to x1, both included, hence the + 1 in the divisor.
    auto rowMean = [&](int y, int x0, int x1) {
        long sum = 0;
        for (int x = x0; x <= x1; ++x) {
            sum += brightness(b.at(x, y));
        }
        return static_cast<double>(sum) / (x1 - x0 + 1);
    };
    for (int y = 14; y <= 84; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const Pixel p = b.at(x, y);
            // The floor 192 is silver's channel value; the ceilings 222, 222 and 239 further down
            // are the lavender's DE, DE and EF. Each sky pixel therefore lies between the two flat
            // bands that enclose it.
            ASSERT_GE(std::min({red(p), green(p), blue(p)}), 192) << x << "," << y;
            ASSERT_LE(red(p), green(p) + 1) << "a grey-lavender, not a hue: " << x << "," << y;
            ASSERT_GE(blue(p), red(p)) << x << "," << y;
            // The shading ends in the lavender and never goes beyond it.
            ASSERT_LE(red(p), 222) << x << "," << y;
            ASSERT_LE(green(p), 222) << x << "," << y;
            ASSERT_LE(blue(p), 239) << x << "," << y;
        }
    }
    // Whole-row means at three heights smooth out the clouds, so the sky need not brighten from
    // every row to the next.
    EXPECT_LT(rowMean(20, 0, 134), rowMean(50, 0, 134));
    EXPECT_LT(rowMean(50, 0, 134), rowMean(80, 0, 134));
    for (int y = 20; y <= 78; ++y) {
        // Compares the outer thirds of the 135 columns, 45 on each side; the middle third is left
        // free.
        EXPECT_GT(rowMean(y, 0, 44), rowMean(y, 90, 134)) << "row " << y;
    }
    // Cloudy, not a plain ramp: some row holds more than two shades.
    int most = 0;
    for (int y = 14; y <= 84; ++y) {
        std::vector<Pixel> row(b.pixels.begin() + y * b.width,
                               b.pixels.begin() + (y + 1) * b.width);
        // std::unique removes only neighbouring duplicates, so the row is sorted first to count
        // its distinct colours.
        std::sort(row.begin(), row.end());
        most = std::max(most, static_cast<int>(std::unique(row.begin(), row.end()) - row.begin()));
    }
    EXPECT_GT(most, 4);
}

// The first row below the sky's lavender in column x.
int skyline(const Image& b, int x) {
    // Row 85 is the top of the flat lavender band, so the walk starts inside it. A column that is
    // lavender to the bottom returns the image height, which is not a valid row.
    int y = 85;
    while (y < b.height && b.at(x, y) == kLavender) {
        ++y;
    }
    return y;
}

TEST(Backdrop, SkylineRunsThroughItsTurningPoints) {
    struct Stretch {
        int first, last, row;
    };
    const Image& b = backdrop();
    // Columns 0 and 134 are the image's edges, given as stretches of one column; the neighbour
    // checks below skip them because first equals last.
    for (const Stretch s : {Stretch{0, 0, 101}, Stretch{36, 52, 93}, Stretch{91, 96, 110},
                            Stretch{121, 128, 103}, Stretch{134, 134, 104}}) {
        for (int x = s.first; x <= s.last; ++x) {
            EXPECT_EQ(skyline(b, x), s.row) << "x " << x;
        }
        // Each level stretch ends at its turning points: the next column on either side
        // lies on a slope.
        if (s.first < s.last && s.first > 0) {
            EXPECT_NE(skyline(b, s.first - 1), s.row) << "left of x " << s.first;
        }
        // The test against the width keeps s.last + 1 inside the image.
        if (s.first < s.last && s.last < b.width - 1) {
            EXPECT_NE(skyline(b, s.last + 1), s.row) << "right of x " << s.last;
        }
    }
    // Rows count downwards, so the highest point is the smallest row. Both extremes must equal
    // rows in the list above, 93 and 110, so no other column may rise or dip beyond them.
    int highest = b.height;
    int lowest = 0;
    for (int x = 0; x < b.width; ++x) {
        highest = std::min(highest, skyline(b, x));
        lowest = std::max(lowest, skyline(b, x));
    }
    EXPECT_EQ(highest, 93);
    EXPECT_EQ(lowest, 110);
}

TEST(Backdrop, SkylineIsADottedSilverRim) {
    const Image& b = backdrop();
    int silver = 0;
    for (int x = 0; x < b.width; ++x) {
        // Looks at one pixel per column, the first below the sky. More than half of the 135 must
        // be silver, at least 68, but not all.
        silver += b.at(x, skyline(b, x)) == kSilver ? 1 : 0;
    }
    EXPECT_GT(silver, b.width / 2);
    EXPECT_LT(silver, b.width) << "dotted, not a solid line";
    int specks = 0;
    // The box lies under the level stretch at row 93.
    for (int y = 94; y <= 100; ++y) {
        for (int x = 30; x <= 58; ++x) {
            // Skips the rim and the row right under it, then counts pixels of silver's brightness
            // or darker. The skyline is taken per column because the box reaches past the level
            // stretch onto the slopes.
            specks += y > skyline(b, x) + 1 && brightness(b.at(x, y)) <= 3 * 192 ? 1 : 0;
        }
    }
    EXPECT_GE(specks, 3);
    EXPECT_LE(specks, 12);
}

TEST(Backdrop, TreesStandAtTheLowerLeft) {
    const Image& b = backdrop();
    // Two trunks, each two pixels wide and four rows high.
    for (int x : {9, 10, 18, 19}) {
        for (int y = 125; y <= 128; ++y) {
            EXPECT_EQ(b.at(x, y), kTrunk) << x << "," << y;
        }
    }
    int crown = 0;
    int snowOnCrowns = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const Pixel p = b.at(x, y);
            // The crowns' box; it shares row 125 with the top of the trunks.
            const bool inTrees = x >= 4 && x <= 25 && y >= 110 && y <= 125;
            if (p == kFirGreen) {
                // Green and trunk colour are checked over the whole image, so a stray pixel of
                // either anywhere else fails.
                ASSERT_TRUE(inTrees) << x << "," << y;
                ++crown;
            }
            if (p == kTrunk) {
                ASSERT_TRUE((x == 9 || x == 10 || x == 18 || x == 19) && y >= 125 && y <= 128)
                    << x << "," << y;
            }
            // Counts a white pixel only with green directly on both sides. Two white pixels next
            // to each other count as none, and the plain snow around the trees does not count
            // either.
            if (inTrees && p == kWhite && x > 0 && b.at(x - 1, y) == kFirGreen &&
                b.at(x + 1, y) == kFirGreen) {
                ++snowOnCrowns;
            }
        }
    }
    EXPECT_GT(crown, 80);
    EXPECT_GT(snowOnCrowns, 5);
}

TEST(Backdrop, SnowIsWhiteWithAShadowUnderTheTrees) {
    const Image& b = backdrop();
    int shadow = 0;
    for (int y = 127; y <= 132; ++y) {
        for (int x = 0; x <= 31; ++x) {
            shadow += b.at(x, y) == kSilver ? 1 : 0;
        }
    }
    // Of the 32 * 6 = 192 pixels, between 97 and 191 must be silver.
    EXPECT_GT(shadow, 32 * 6 / 2);
    EXPECT_LT(shadow, 32 * 6) << "ragged";
    for (int y = 112; y < 133; ++y) {  // below the rim at its lowest
        // Starts at column 32 to leave out the shadow, which the loop above searches in columns 0
        // to 31. The floor of 224 is above silver's 192, so no silver speck may appear here.
        for (int x = 32; x < b.width; ++x) {
            const Pixel p = b.at(x, y);
            ASSERT_GE(std::min({red(p), green(p), blue(p)}), 224) << "snow at " << x << "," << y;
        }
    }
}

// Looks at alpha alone; the palette test below is stricter and wants a transparent pixel to be
// exactly 0.
bool transparent(Pixel p) {
    return (p >> 24) == 0;
}

TEST(Icon, UsesOnlyBlackSilverWhiteAndTransparency) {
    const Image& i = icon();
    ASSERT_EQ(i.width, 32);
    ASSERT_EQ(i.height, 32);
    for (Pixel p : i.pixels) {
        ASSERT_TRUE(p == 0 || p == kBlack || p == kSilver || p == kWhite) << std::hex << p;
    }
}

// Both limits are included, so the square is 22 pixels each way.
bool flakeSquare(int x, int y) {
    return x >= 9 && x <= 30 && y >= 2 && y <= 23;
}
bool paneArea(int x, int y) {  // the panes' rectangles, before the dome
    // Column 9 and rows 16 and 24 belong to no pane: they are the bars between them.
    const bool column = (x >= 1 && x <= 8) || (x >= 10 && x <= 17);
    const bool row = (y >= 8 && y <= 15) || (y >= 17 && y <= 23) || (y >= 25 && y <= 31);
    return column && row;
}
bool domeCorner(int x, int y) {  // the rounded corner of the upper-left pane
    // Has no lower limits of its own; the callers combine it with paneArea, which starts at column
    // 1 and row 8.
    return x <= 8 && y <= 12;
}

TEST(Icon, WindowPanesAndBars) {
    const Image& i = icon();
    // Part of the window: within a pane's rectangle and not cut away by the dome.
    auto windowAt = [&](int x, int y) {
        // paneArea is false for coordinates outside the image and stops the expression there, so a
        // neighbour at row 32 is never read from the image.
        return paneArea(x, y) && !(domeCorner(x, y) && transparent(i.at(x, y)));
    };
    // Outside the flake's square the window is all there is: black panes with a silver rim
    // where they meet a bar or the outside.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (flakeSquare(x, y)) {
                continue;
            }
            const Pixel p = i.at(x, y);
            if (!paneArea(x, y)) {
                // Bars count as background here: outside the flake's square they must let the
                // desktop show through.
                EXPECT_TRUE(transparent(p)) << x << "," << y;
                continue;
            }
            if (domeCorner(x, y) && transparent(p)) {
                // A transparent pixel in the corner is accepted as part of the dome; its exact
                // curve is pinned only by the sample points near the end.
                continue;
            }
            // Rim means that one of the four direct neighbours is not window. At (8, 20) the right
            // neighbour is the bar at column 9, so silver is expected; at (4, 20) all four are
            // window, so black.
            const bool rim = !windowAt(x - 1, y) || !windowAt(x + 1, y) || !windowAt(x, y - 1) ||
                             !windowAt(x, y + 1);
            EXPECT_EQ(p, rim ? kSilver : kBlack) << x << "," << y;
        }
    }
    // Inside the flake's square: the upper-right pane is a full rectangle, not domed, and
    // nothing outside the panes belongs to the window.
    for (int y = 2; y <= 23; ++y) {
        for (int x = 9; x <= 30; ++x) {
            const Pixel p = i.at(x, y);
            if (paneArea(x, y)) {
                // The flake may lie over the pane, so any opaque colour will do here.
                EXPECT_FALSE(transparent(p)) << "pane at " << x << "," << y;
            } else if (x == 9 || y == 16) {
                EXPECT_TRUE(transparent(p) || p == kWhite || p == kSilver || p == kBlack)
                    << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(transparent(i.at(17, 8))) << "the upper-right pane's outer corner";
    EXPECT_FALSE(transparent(i.at(10, 8)));
    // The dome: the corner is cut away, the pane's top reaches row 8 near the middle bar.
    EXPECT_TRUE(transparent(i.at(1, 8)));
    // With (1, 8) above, two points of the cut-away corner; (8, 8) next shows that the curve has
    // reached the top by the middle bar.
    EXPECT_TRUE(transparent(i.at(2, 9)));
    EXPECT_FALSE(transparent(i.at(8, 8)));
    // One pixel of the pane's inside just below the dome's rows, then one on its left and bottom
    // rim.
    EXPECT_EQ(i.at(3, 13), kBlack);
    EXPECT_EQ(i.at(1, 15), kSilver);
    for (int y = 8; y <= 31; ++y) {
        // Down to row 23 the flake may cross this bar, so only rows 24 to 31 must be clear.
        if (y > 23) {
            EXPECT_TRUE(transparent(i.at(9, y))) << "bar at x 9, y " << y;
        }
    }
    // Stops at column 8 because the flake's square starts at 9. The bar at row 24 lies below that
    // square and is checked over both panes' full width.
    for (int x = 1; x <= 8; ++x) {
        EXPECT_TRUE(transparent(i.at(x, 16))) << "bar at y 16, x " << x;
    }
    for (int x = 1; x <= 17; ++x) {
        EXPECT_TRUE(transparent(i.at(x, 24))) << "bar at y 24, x " << x;
    }
}

// Legible on dark and on light backgrounds: no white pixel meets the background directly
// (it would vanish on a light one), nor does any black pixel of the panes (it would vanish on
// a dark one). Every size of the file, each with its panes and its flake's square.
TEST(Icon, NeitherWhiteNorThePanesBlackMeetsTheBackground) {
    // First and last column or row of each range, both included, with a separate set for each size
    // because the drawings do not share one scale: the flake's left edge is 9 at 32 pixels but 4
    // at 16.
    struct Layout {
        int size;
        int columns[2][2], rows[3][2];
        int flakeLeft, flakeTop;  // the square runs to the right and bottom edges' neighbours
        int flakeRight, flakeBottom;
    };
    const Layout layouts[] = {
        {32, {{1, 8}, {10, 17}}, {{8, 15}, {17, 23}, {25, 31}}, 9, 2, 30, 23},
        {16, {{0, 3}, {5, 8}}, {{4, 7}, {9, 11}, {13, 15}}, 4, 0, 15, 12},
        {24, {{1, 6}, {8, 13}}, {{6, 11}, {13, 17}, {19, 23}}, 7, 1, 23, 17},
        {48, {{1, 12}, {14, 25}}, {{12, 23}, {25, 35}, {37, 47}}, 15, 4, 45, 32},
    };
    for (const Layout& l : layouts) {
        const std::optional<Image> decoded = decodeIco(iconFile(), l.size, l.size);
        ASSERT_TRUE(decoded) << l.size;
        const Image& i = *decoded;
        // Beyond the image counts as background too, so a white pixel on the outermost row or
        // column fails. The range tests come first and keep the read inside the image.
        auto background = [&](int x, int y) {
            return x < 0 || y < 0 || x >= l.size || y >= l.size || transparent(i.at(x, y));
        };
        auto pane = [&](int x, int y) {
            bool column = false, row = false;
            for (const auto& c : l.columns) {
                column = column || (x >= c[0] && x <= c[1]);
            }
            for (const auto& r : l.rows) {
                row = row || (y >= r[0] && y <= r[1]);
            }
            const bool flake =
                x >= l.flakeLeft && x <= l.flakeRight && y >= l.flakeTop && y <= l.flakeBottom;
            // Black inside the flake's square is neither counted nor tested, even where a pane
            // lies beneath it.
            return column && row && !flake;
        };
        int white = 0, paneBlack = 0;
        for (int y = 0; y < l.size; ++y) {
            for (int x = 0; x < l.size; ++x) {
                const Pixel p = i.at(x, y);
                // Only the four direct neighbours matter; touching the background at a corner is
                // allowed.
                const bool touches = background(x - 1, y) || background(x + 1, y) ||
                                     background(x, y - 1) || background(x, y + 1);
                if (p == kWhite) {
                    ++white;
                    EXPECT_FALSE(touches) << "white at " << x << "," << y << " of " << l.size;
                } else if (p == kBlack && pane(x, y)) {
                    ++paneBlack;
                    EXPECT_FALSE(touches) << "black at " << x << "," << y << " of " << l.size;
                }
            }
        }
        // Without these counts an image with no white or no pane black would pass unexamined. At
        // 16 pixels they ask for at least 17 white and 9 black.
        EXPECT_GT(white, l.size);
        EXPECT_GT(paneBlack, l.size / 2);
    }
}

TEST(Icon, SnowflakeFillsItsSquare) {
    const Image& i = icon();
    // The box starts inside out, so the first matching pixel sets all four sides; if none matches,
    // the impossible values remain and the checks fail.
    int left = 32, right = -1, top = 32, bottom = -1, white = 0, silver = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // White counts everywhere, silver only outside the panes, so the box and the silver
            // count leave out flake silver that lies over a pane.
            const Pixel p = i.at(x, y);
            // The panes' silver rim is the window's, not the flake's.
            if (p != kWhite && (p != kSilver || paneArea(x, y))) {
                continue;
            }
            (p == kWhite ? white : silver) += 1;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The same limits as flakeSquare: the flake must reach all four sides and have no pixel beyond
    // them.
    EXPECT_EQ(left, 9);
    EXPECT_EQ(right, 30);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(bottom, 23);
    EXPECT_GT(white, 60);
    EXPECT_GT(silver, 20);
    // Six arms: a straight line through the centre in each of the three directions.
    EXPECT_EQ(i.at(20, 12), kSilver) << "the hexagonal centre";
    // The level arm ends nine pixels either side of column 20. The next four points are the
    // slanting arms, 4 columns and 8 rows from the centre, so (24, 4) faces (16, 20).
    EXPECT_EQ(i.at(11, 12), kWhite);
    EXPECT_EQ(i.at(29, 12), kWhite);
    EXPECT_EQ(i.at(24, 4), kWhite);
    EXPECT_EQ(i.at(16, 4), kWhite);
    EXPECT_EQ(i.at(24, 20), kWhite);
    EXPECT_EQ(i.at(16, 20), kWhite);
    // Symmetric about the centre column and row, as a six-armed star drawn on pixels is.
    for (int dy = -10; dy <= 10; ++dy) {
        // Pairs each pixel with the one opposite through (20, 12), a half turn: dx 4, dy -8
        // compares (24, 4) with (16, 20). Only white is compared, and a reach of 10 leaves out
        // column 9 and row 23.
        for (int dx = -10; dx <= 10; ++dx) {
            const bool a = i.at(20 + dx, 12 + dy) == kWhite;
            const bool b = i.at(20 - dx, 12 - dy) == kWhite;
            ASSERT_EQ(a, b) << dx << "," << dy;
        }
    }
}

// Reads four bytes, low byte first, without a bounds check; callers make sure that at + 4 is
// within the file. The top byte is widened before its shift so that it does not move into the sign
// bit of an int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads the file's 32-pixel 4-bpp entry directly, with the standard layout, and compares.
TEST(Icon, MatchesTheFilesSixteenColourEntry) {
    // Walks the file without decodeIco, so a mistake in the decoder cannot hide by appearing on
    // both sides of the comparison.
    const std::span<const std::uint8_t> f = iconFile();
    ASSERT_GE(f.size(), 6u);
    ASSERT_EQ(f[2], 1);
    const int count = f[4] | f[5] << 8;
    std::size_t offset = 0;
    for (int e = 0; e < count; ++e) {
        // Entries of 16 bytes follow the 6-byte file header. In each, bytes 0 and 1 are the sides,
        // byte 6 the bits per pixel and byte 12 the start of the bitmap's offset.
        const std::size_t at = 6 + static_cast<std::size_t>(e) * 16;
        ASSERT_LE(at + 16, f.size());
        if (f[at] == 32 && f[at + 1] == 32 && f[at + 6] == 4) {
            EXPECT_EQ(f[at + 2], 16) << "colour count";
            // Offset 0 would be the file header itself, so it can stand for not found.
            offset = le32(f, at + 12);
        }
    }
    ASSERT_NE(offset, 0u) << "no 32 x 32 entry of 4 bits per pixel";
    // A row of 32 pixels takes 16 bytes at four bits and 4 bytes at one bit; both are multiples of
    // 4, so there is no padding.
    constexpr std::size_t kXorStride = 16, kAndStride = 4;
    // Header, palette and both bit planes come to 40 + 64 + 640 = 744 bytes. This one check covers
    // the unguarded reads that follow.
    ASSERT_LE(offset + 40 + 64 + 32 * (kXorStride + kAndStride), f.size());
    EXPECT_EQ(le32(f, offset + 4), 32u);
    // Twice 32, for the colour rows and the mask rows together.
    EXPECT_EQ(le32(f, offset + 8), 64u);
    const std::size_t palette = offset + 40;
    EXPECT_EQ(le32(f, palette) & 0xFFFFFF, 0x000000u);
    // Palette entries 7 and 15 are silver and white, at 4 bytes each; the fourth byte is not a
    // colour and is masked off.
    EXPECT_EQ(le32(f, palette + 7 * 4) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(le32(f, palette + 15 * 4) & 0xFFFFFF, 0xFFFFFFu);
    const std::size_t xorBits = palette + 64;
    const std::size_t andBits = xorBits + 32 * kXorStride;
    const Image& i = icon();
    for (int y = 0; y < 32; ++y) {
        // Rows are stored from the bottom up, so y = 0 reads stored row 31.
        const auto row = static_cast<std::size_t>(31 - y);
        for (int x = 0; x < 32; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            // Two pixels share a byte, the left one in the high half: x = 5 is the low half of
            // byte 2.
            const int index = f[xorBits + row * kXorStride + ux / 2] >> (ux % 2 == 0 ? 4 : 0) & 15;
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
            const bool masked = (f[andBits + row * kAndStride + ux / 8] >> (7 - ux % 8) & 1) != 0;
            // The palette entry holds no alpha, so opaque is added here; a masked pixel is 0
            // whatever its index.
            const Pixel expected =
                masked ? 0
                       : (0xFF000000u |
                          (le32(f, palette + static_cast<std::size_t>(index) * 4) & 0xFFFFFF));
            ASSERT_EQ(i.at(x, y), expected) << x << "," << y;
            if (masked) {
                EXPECT_EQ(index, 0) << "transparent pixels leave the screen as it is";
            }
        }
    }
}

}  // namespace
}  // namespace velmora::art
