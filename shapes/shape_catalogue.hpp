// The region kit's catalogue: seven window outlines as ready-made RGNDATA blocks, and the
// window size that goes with each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/geometry.hpp"
#include "shell/form.hpp"

namespace velmora::shapes {

using platform::PixelRect;

// RGNDATAHEADER.
struct RgnDataHeader {
    std::uint32_t dwSize;
    std::uint32_t iType;
    std::uint32_t nCount;
    std::uint32_t nRgnSize;
    PixelRect rcBound;
};

constexpr std::size_t kSlotRectangles = 109;
constexpr std::uint32_t kRdhRectangles = 1;

// One RGNDATA block: the header, then room for 109 rectangles.
struct ShapeSlot {
    RgnDataHeader rdh;
    PixelRect Buffer[kSlotRectangles];

    // dwSize + nRgnSize: the bytes that make a complete region-data block.
    std::uint32_t byteCount() const { return rdh.dwSize + rdh.nRgnSize; }
};
static_assert(sizeof(RgnDataHeader) == 32);
static_assert(offsetof(ShapeSlot, Buffer) == 32);
static_assert(sizeof(ShapeSlot) == 32 + 16 * kSlotRectangles);

constexpr int kShapeCount = 7;

// The process-wide table and its loaded flag; zero and false until the first shaping.
extern std::array<ShapeSlot, kShapeCount> ShapeTable;
extern bool ShapeTablesLoaded;

// Writes all seven slots from the constant data; calling it again writes the same bytes.
void LoadShapeTables();

// The rectangles of a shape as the constant data lists them; empty for an index without one.
std::vector<PixelRect> ShapeRectangles(int index);

// How many times the tables were loaded in this process.
int ShapeTableLoads();

// The window's outer size for a shape, height first, in 16-bit twips; an index without a
// shape leaves the window as it is.
void SizeToShape(int index, shell::Form& window);

struct ShapeSize {
    std::int16_t height;
    std::int16_t width;
};
// The size table, for the shape pictures and tests.
extern const std::array<ShapeSize, kShapeCount> kShapeSizes;

}  // namespace velmora::shapes
