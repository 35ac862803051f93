// The icon at every size it ships in: the desktop PNGs of art/icons and the entries of the
// embedded .ico. The small sizes are each drawn on their own pixel grid, not scaled from
// another size; the large ones are whole-number enlargements of a drawing, so that every pixel
// of it stays square.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "art/art.hpp"
#include "art/codec.hpp"

namespace velmora::art {
namespace {

using platform::Image;
using platform::Pixel;

constexpr int kDrawn[] = {16, 24, 32, 48};

std::optional<Image> readPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return std::nullopt;
    }
    png.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB, as Pixel holds it
    Image image(static_cast<int>(png.width), static_cast<int>(png.height), 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        return std::nullopt;
    }
    for (Pixel& p : image.pixels) {
        p = (p >> 24) == 0 ? 0 : p;  // every fully transparent pixel alike
    }
    return image;
}

const std::map<int, Image>& pngs() {
    static const std::map<int, Image> all = [] {
        std::map<int, Image> found;
        for (int size : {16, 24, 32, 48, 64, 96, 128, 256}) {
            const std::string path =
                std::string(VELMORA_ART_DIR) + "/icons/velmora-" + std::to_string(size) + ".png";
            if (std::optional<Image> image = readPng(path)) {
                found.emplace(size, std::move(*image));
            }
        }
        return found;
    }();
    return all;
}

// Nearest-neighbour scaling, the way an icon is shrunk or enlarged without smoothing: each
// pixel takes the source pixel under its top-left corner, or (centred, as ImageMagick's point
// filter does) the one under its centre.
Image scaleNearest(const Image& from, int size, bool centred = false) {
    Image to(size, size, 0);
    const int half = centred ? 1 : 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            to.at(x, y) = from.at((2 * x + half) * from.width / (2 * size),
                                  (2 * y + half) * from.height / (2 * size));
        }
    }
    return to;
}

int differingPixels(const Image& a, const Image& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        count += a.pixels[i] != b.pixels[i] ? 1 : 0;
    }
    return count;
}

TEST(IconSizes, EveryHicolorSizeIsThereAtItsSize) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const auto it = pngs().find(size);
        ASSERT_NE(it, pngs().end()) << "no velmora-" << size << ".png";
        EXPECT_EQ(it->second.width, size);
        EXPECT_EQ(it->second.height, size);
    }
}

// A drawing scaled from another size, up or down, would match that size's nearest-neighbour
// scale nearly everywhere; drawn on its own grid, a tenth of its pixels or more differ.
TEST(IconSizes, NoDrawnSizeIsAScaleOfAnother) {
    for (int size : kDrawn) {
        for (int other : kDrawn) {
            if (other == size) {
                continue;
            }
            for (bool centred : {false, true}) {
                const Image& mine = pngs().at(size);
                const int differ =
                    differingPixels(mine, scaleNearest(pngs().at(other), size, centred));
                EXPECT_GE(differ, size * size / 10)
                    << size << " px against the " << other << "-px drawing scaled"
                    << (centred ? " from pixel centres: " : ": ") << differ << " pixels differ";
            }
        }
    }
}

TEST(IconSizes, LargerSizesAreWholeMultiplesOfADrawing) {
    for (const auto& [size, image] : pngs()) {
        bool found = false;
        for (int drawn : kDrawn) {
            if (drawn < size && size % drawn == 0 &&
                differingPixels(image, scaleNearest(pngs().at(drawn), size)) == 0) {
                found = true;
            }
        }
        const bool isDrawing = std::find(std::begin(kDrawn), std::end(kDrawn), size) !=
                               std::end(kDrawn);
        EXPECT_NE(found, isDrawing) << size << " px: "
                                    << (isDrawing ? "an enlargement, not a drawing"
                                                  : "no whole multiple of a drawing");
    }
}

// Windows shows the .ico's own entries: each of its sizes is the drawing of the desktop PNGs.
TEST(IconSizes, TheIcoHoldsEachDrawnSize) {
    for (int size : kDrawn) {
        const std::optional<Image> entry = decodeIco(iconFile(), size, size);
        ASSERT_TRUE(entry) << "no " << size << "-px entry";
        EXPECT_EQ(differingPixels(*entry, pngs().at(size)), 0) << size << " px";
    }
}

}  // namespace
}  // namespace velmora::art
