// A Surface keeps its pixels where a backend lends it memory, and loses none on the way there,
// back, or across a resize.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/surface.hpp"
#include "scene/canvas.hpp"
#include "scene/flake_raster.hpp"

namespace velmora::platform {
namespace {

// Hands out blocks it keeps a record of, filled with a pattern that no Surface pixel has; it
// can be told to have no room.
class LentMemory : public PixelMemory {
  public:
    Pixel* acquire(std::size_t count) override {
        if (!room) {
            return nullptr;
        }
        blocks.push_back(std::make_unique<std::vector<Pixel>>(count, 0x12345678u));
        return blocks.back()->data();
    }
    void release(Pixel* pixels) override {
        ++released;
        std::erase_if(blocks, [pixels](const auto& b) { return b->data() == pixels; });
    }
    bool holds(const Pixel* pixels) const {
        for (const auto& b : blocks) {
            if (b->data() == pixels) {
                return true;
            }
        }
        return false;
    }

    bool room = true;
    int released = 0;
    std::vector<std::unique_ptr<std::vector<Pixel>>> blocks;
};

// Each pixel a value of its own place.
void paint(Surface& s) {
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            s.data()[y * s.width() + x] = kOpaque | static_cast<Pixel>(y * 1000 + x);
        }
    }
}

// The pixels of the top-left `w` x `h` as `paint` left them; the rest opaque black.
void expectKept(const Surface& s, int w, int h) {
    for (int y = 0; y < s.height(); ++y) {
        for (int x = 0; x < s.width(); ++x) {
            const Pixel want =
                x < w && y < h ? kOpaque | static_cast<Pixel>(y * 1000 + x) : kOpaque;
            ASSERT_EQ(s.data()[y * s.width() + x], want) << "at " << x << "," << y;
        }
    }
}

TEST(SurfaceMemory, PixelsMoveIntoLentMemoryAndBackUnchanged) {
    LentMemory memory;
    Surface s;
    s.resize(7, 5);
    paint(s);
    s.setMemory(&memory);
    EXPECT_TRUE(s.inMemory());
    EXPECT_TRUE(memory.holds(s.data()));
    expectKept(s, 7, 5);
    s.setMemory(nullptr);
    EXPECT_FALSE(s.inMemory());
    EXPECT_TRUE(memory.blocks.empty()) << "the lent block was not given back";
    EXPECT_EQ(memory.released, 1);
    expectKept(s, 7, 5);
}

TEST(SurfaceMemory, ResizesTakeNewBlocksAndGiveTheOldBack) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{9, 4}, {3, 8}, {12, 12}, {1, 1}};
    LentMemory memory;
    Surface s;
    s.setMemory(&memory);
    s.resize(6, 6);
    paint(s);
    int w = 6, h = 6;
    for (const Case& c : cases) {
        s.resize(c.width, c.height);
        w = std::min(w, c.width);
        h = std::min(h, c.height);
        ASSERT_EQ(memory.blocks.size(), 1u) << c.width << "x" << c.height;
        EXPECT_TRUE(memory.holds(s.data()));
        expectKept(s, w, h);
    }
    EXPECT_EQ(memory.released, 4);
}

TEST(SurfaceMemory, WithoutRoomThePixelsStayInTheirOwnMemory) {
    LentMemory memory;
    memory.room = false;
    Surface s;
    s.resize(4, 3);
    paint(s);
    s.setMemory(&memory);
    EXPECT_FALSE(s.inMemory());
    expectKept(s, 4, 3);
    // Room again at the next resize: the pixels go there.
    memory.room = true;
    s.resize(5, 3);
    EXPECT_TRUE(s.inMemory());
    expectKept(s, 4, 3);
    // And back out when a later block cannot be had.
    memory.room = false;
    s.resize(5, 2);
    EXPECT_FALSE(s.inMemory());
    EXPECT_TRUE(memory.blocks.empty());
    expectKept(s, 4, 2);
}

TEST(SurfaceMemory, AnEmptySurfaceTakesNoBlockAndTheLastIsGivenBackAtTheEnd) {
    LentMemory memory;
    {
        Surface s;
        s.setMemory(&memory);
        s.resize(0, 4);
        EXPECT_TRUE(memory.blocks.empty());
        s.resize(2, 2);
        EXPECT_EQ(memory.blocks.size(), 1u);
        expectKept(s, 0, 0);
    }
    EXPECT_TRUE(memory.blocks.empty());
    EXPECT_EQ(memory.released, 1);
}

// The X11 presenter shows the Surface's pixels as they are, alpha included: every way of drawing
// on the Canvas leaves them opaque, pictures with alpha and colours out of range too.
TEST(SurfaceOpacity, EveryDrawingLeavesEveryPixelOpaque) {
    const ScreenScale scale{15, 15};
    Image clear(6, 5, 0x00FF8040u);  // a picture whose pixels are all transparent
    clear.at(2, 2) = 0x80FFFFFFu;
    const std::vector<std::pair<const char*, std::function<void(scene::Canvas&)>>> cases = {
        {"SetBackColor", [](scene::Canvas& c) { c.SetBackColor(0x123456); }},
        {"Line", [](scene::Canvas& c) { c.Line(15, 15, 300, 200, 0xFFFFFF); }},
        {"LineExtent", [](scene::Canvas& c) { c.LineExtent(30, 45, 60, 15, 0x00FF00); }},
        {"PSet", [](scene::Canvas& c) { c.PSet(45, 45, 0xABCDEF); }},
        {"PSet out of range", [](scene::Canvas& c) { c.PSet(45, 45, 0x7FFFFFFF); }},
        {"PaintPicture", [&clear](scene::Canvas& c) { c.PaintPicture(clear.view(), 15, 30); }},
        {"PaintPicturePixels",
         [&clear](scene::Canvas& c) { c.PaintPicturePixels(clear.view(), 3, 1, 6, 5, 0, 0); }},
        {"flakes",
         [](scene::Canvas& c) {
             scene::FlakeRaster raster(c);
             const scene::FlakeRaster::Box box = raster.boxOf(60, 60, 15, 15);
             raster.Fill(box, 60, 60, 15, 15, 0xEEEEEE);
             raster.PSet4(raster.boxOf(90, 30, 15, 15), {1, 2, 3, 4});
         }},
    };
    for (const auto& [name, draw] : cases) {
        Surface surface;
        surface.resize(24, 16);
        scene::Canvas canvas(surface, scale);
        draw(canvas);
        int clearPixels = 0;
        for (int i = 0; i < surface.width() * surface.height(); ++i) {
            clearPixels += (surface.data()[i] & kOpaque) != kOpaque;
        }
        EXPECT_EQ(clearPixels, 0) << name;
    }
}

}  // namespace
}  // namespace velmora::platform
