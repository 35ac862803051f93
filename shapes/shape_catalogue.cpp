#include "shapes/shape_catalogue.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace velmora::shapes {

std::array<ShapeSlot, kShapeCount> ShapeTable{};
bool ShapeTablesLoaded = false;

namespace {

int loads = 0;

struct Span {
    std::int32_t left, right;
};

// One band: its rows and up to ten rectangles from left to right.
struct Band {
    std::int32_t top, bottom;
    std::vector<Span> spans;
};

// --- Shape 0: the sample, a 2 x 2 square.
const Band kShape0[] = {
    {1, 3, {{1, 3}}},
};

// --- Shape 1: four panes.
const Band kShape1[] = {
    {1, 46, {{1, 47}, {51, 95}}},
    {51, 95, {{1, 47}, {51, 95}}},
};

// --- The dome of shapes 2 and 5: the upper half of a circle split at x 47 to 50. Every band
// is a left rectangle ending at 47 and a right one starting at 51; shape 5 mirrors each band
// into its lower half at rows 94 - bottom to 94 - top.
struct DomeBand {
    std::int32_t top, bottom;
    std::int32_t leftStart, rightEnd;
};
constexpr std::int32_t kDomeLeftEnd = 47;
constexpr std::int32_t kDomeRightStart = 51;
constexpr std::int32_t kDomeMirror = 94;

const DomeBand kDome[] = {
    // top bottom  left  right       band
    {1, 2, 43, 53},    // D1
    {2, 3, 37, 59},    // D2
    {3, 4, 34, 62},    // D3
    {4, 5, 30, 66},    // D4
    {5, 6, 28, 68},    // D5
    {6, 7, 27, 69},    // D6
    {7, 8, 25, 71},    // D7
    {8, 9, 23, 73},    // D8
    {9, 10, 21, 75},   // D9
    {10, 11, 20, 76},  // D10
    {11, 12, 19, 77},  // D11
    {12, 13, 18, 78},  // D12
    {13, 14, 16, 80},  // D13
    {14, 15, 15, 81},  // D14
    {15, 16, 14, 82},  // D15
    {16, 18, 13, 83},  // D16
    {18, 19, 12, 84},  // D17
    {19, 20, 11, 85},  // D18
    {20, 21, 10, 86},  // D19
    {21, 23, 9, 87},   // D20
    {23, 25, 8, 88},   // D21
    {25, 26, 7, 89},   // D22
    {26, 28, 6, 90},   // D23
    {28, 30, 5, 91},   // D24
    {30, 34, 4, 92},   // D25
    {34, 37, 3, 93},   // D26
    {37, 43, 2, 94},   // D27
};

// --- Shape 2: the dome, then two rows of two panes.
const Band kShape2Below[] = {
    {47, 92, {{1, 47}, {51, 95}}},
    {97, 141, {{1, 47}, {51, 95}}},
};

// --- Shape 3: three slits.
const Band kShape3[] = {
    {1, 141, {{1, 14}, {25, 38}, {50, 63}}},
};

// --- Shape 4: ten slats.
const Band kShape4[] = {
    {1,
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
      {118, 126}}},
};

// --- Shape 6: five squares like the five on a die.
const Band kShape6[] = {
    {1, 24, {{1, 25}, {61, 85}}},
    {24, 25, {{1, 25}}},
    {29, 53, {{31, 55}}},
    {60, 84, {{1, 25}, {61, 85}}},
};

void addBands(std::vector<PixelRect>& out, std::span<const Band> bands) {
    for (const Band& band : bands) {
        for (const Span& s : band.spans) {
            out.push_back({s.left, band.top, s.right, band.bottom});
        }
    }
}

void addUpperDome(std::vector<PixelRect>& out) {
    for (const DomeBand& d : kDome) {
        out.push_back({d.leftStart, d.top, kDomeLeftEnd, d.bottom});
        out.push_back({kDomeRightStart, d.top, d.rightEnd, d.bottom});
    }
}

void addLowerDome(std::vector<PixelRect>& out) {
    for (auto d = std::rbegin(kDome); d != std::rend(kDome); ++d) {
        const std::int32_t top = kDomeMirror - d->bottom;
        const std::int32_t bottom = kDomeMirror - d->top;
        out.push_back({d->leftStart, top, kDomeLeftEnd, bottom});
        out.push_back({kDomeRightStart, top, d->rightEnd, bottom});
    }
}

}  // namespace

std::vector<PixelRect> ShapeRectangles(int index) {
    std::vector<PixelRect> rects;
    switch (index) {
        case 0:
            addBands(rects, kShape0);
            break;
        case 1:
            addBands(rects, kShape1);
            break;
        case 2:
            addUpperDome(rects);
            addBands(rects, kShape2Below);
            break;
        case 3:
            addBands(rects, kShape3);
            break;
        case 4:
            addBands(rects, kShape4);
            break;
        case 5:
            addUpperDome(rects);
            addLowerDome(rects);
            break;
        case 6:
            addBands(rects, kShape6);
            break;
        default:
            break;
    }
    return rects;
}

namespace {

void fillSlot(ShapeSlot& slot, const std::vector<PixelRect>& rects) {
    slot = ShapeSlot{};
    const auto count = static_cast<std::uint32_t>(std::min(rects.size(), kSlotRectangles));
    slot.rdh.dwSize = sizeof(RgnDataHeader);
    slot.rdh.iType = kRdhRectangles;
    slot.rdh.nCount = count;
    slot.rdh.nRgnSize = count * static_cast<std::uint32_t>(sizeof(PixelRect));
    for (std::uint32_t i = 0; i < count; ++i) {
        slot.Buffer[i] = rects[i];
        slot.rdh.rcBound = slot.rdh.rcBound.united(rects[i]);
    }
}

}  // namespace

const std::array<ShapeSize, kShapeCount> kShapeSizes = {{
    {60, 60},
    {1440, 1440},
    {2130, 1440},
    {2130, 975},
    {1605, 1905},
    {1410, 1440},
    {1275, 1290},
}};

void LoadShapeTables() {
    for (int i = 0; i < kShapeCount; ++i) {
        fillSlot(ShapeTable[static_cast<std::size_t>(i)], ShapeRectangles(i));
    }
    ++loads;
}

int ShapeTableLoads() {
    return loads;
}

void SizeToShape(int index, shell::Form& window) {
    for (int i = 0; i < kShapeCount; ++i) {
        if (index == i) {
            const ShapeSize& size = kShapeSizes[static_cast<std::size_t>(i)];
            window.SetHeight(size.height);
            window.SetWidth(size.width);
            return;
        }
    }
}

}  // namespace velmora::shapes
