// velmora-preview renders every window type and effect, with the holes transparent, and
// refuses bad arguments with exit code 2.
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shapes/shape_catalogue.hpp"

namespace {

namespace fs = std::filesystem;

struct Png {
    int width = 0, height = 0;
    std::vector<png_byte> rgba;
    png_byte alpha(int x, int y) const { return rgba[(y * width + x) * 4 + 3]; }
    std::uint32_t rgb(int x, int y) const {
        const png_byte* p = &rgba[(y * width + x) * 4];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    }
};

bool ReadPng(const std::string& path, Png& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

int RunPreview(const std::string& args) {
    const int status =
        std::system((std::string(VELMORA_PREVIEW) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Preview, EveryTypeAndEffect) {
    const fs::path out =
        fs::path(::testing::TempDir()) / ("preview-" + std::to_string(::getpid()) + ".png");
    velmora::shapes::LoadShapeTables();
    for (int type = 0; type < 6; ++type) {
        const auto& slot = velmora::shapes::ShapeTable[static_cast<std::size_t>(type + 1)];
        const auto region = velmora::platform::RectRegion::fromRects(
            std::vector<velmora::platform::PixelRect>(slot.Buffer, slot.Buffer + slot.rdh.nCount));
        const auto size = velmora::shapes::kShapeSizes[static_cast<std::size_t>(type + 1)];
        for (int effect = 0; effect < 3; ++effect) {
            const std::string args = "--type " + std::to_string(type) +
                                     " --amount 3 --strength 2 --effect " + std::to_string(effect) +
                                     " --ticks 40 --seed 3 --scale 2 --out " + out.string();
            ASSERT_EQ(RunPreview(args), 0) << args;
            Png png;
            ASSERT_TRUE(ReadPng(out.string(), png)) << args;
            ASSERT_EQ(png.width, size.width / 15 * 2) << args;
            ASSERT_EQ(png.height, size.height / 15 * 2) << args;
            int lit = 0;
            for (int y = 0; y < png.height; ++y) {
                for (int x = 0; x < png.width; ++x) {
                    const bool pane = region.contains(x / 2, y / 2);
                    ASSERT_EQ(png.alpha(x, y), pane ? 255 : 0) << args << " at " << x << "," << y;
                    lit += pane && png.rgb(x, y) != 0;
                }
            }
            // Snow, or the landscape, shows in the panes.
            EXPECT_GT(lit, effect == 2 ? png.width * png.height / 4 : 20) << args;
        }
    }
    fs::remove(out);
}

TEST(Preview, BadArgumentsExitWithTwo) {
    const char* cases[] = {
        "",
        "--type 6 --amount 0 --strength 0 --effect 0 --ticks 1 --seed 1 --out /dev/null",
        "--type 0 --amount 0 --strength 0 --effect 3 --ticks 1 --seed 1 --out /dev/null",
        "--type 0 --amount 0 --strength 0 --effect 0 --ticks x --seed 1 --out /dev/null",
        "--type 0 --amount 0 --strength 0 --effect 0 --ticks 1 --out /dev/null",
        "--type 0 --amount 0 --strength 0 --effect 0 --ticks 1 --seed 1 --out",
        "--colour red",
    };
    for (const char* args : cases) {
        EXPECT_EQ(RunPreview(args), 2) << args;
    }
}

}  // namespace
