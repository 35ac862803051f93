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

// Drives the built preview program from outside, as a shell would, and judges it by its exit code,
// its standard output and the picture it writes. For each type and effect, the program renders to
// a PNG, which is read back into RGBA bytes and compared pixel by pixel with a region built from
// the shape table. That table has to be loaded first. The other tests need no picture and look
// only at how the command line is answered.
struct Png {
    int width = 0, height = 0;
    std::vector<png_byte> rgba;
    png_byte alpha(int x, int y) const { return rgba[(y * width + x) * 4 + 3]; }
    // Packs the pixel as 0xRRGGBB and leaves alpha out, so a comparison with zero asks whether any
    // colour channel is set.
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
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer from it: four
    // bytes a pixel, whatever the file itself holds.
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the index (y * width + x) * 4 relies on.
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// Gives -1 when there is no normal exit status, a value that no expected exit code can equal.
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
        // The loop counts from 0 while both the table and --type count from 1, hence the + 1 in
        // each place.
        const auto& slot = velmora::shapes::ShapeTable[static_cast<std::size_t>(type + 1)];
        const auto region = velmora::platform::RectRegion::fromRects(
            std::vector<velmora::platform::PixelRect>(slot.Buffer, slot.Buffer + slot.rdh.nCount));
        const auto size = velmora::shapes::kShapeSizes[static_cast<std::size_t>(type + 1)];
        for (int effect = 0; effect < 3; ++effect) {
            // --type counts as the menu does: Type1 is --type 1.
            const std::string args = "--type " + std::to_string(type + 1) +
                                     " --amount 3 --strength 2 --effect " + std::to_string(effect) +
                                     " --ticks 40 --seed 3 --scale 2 --out " + out.string();
            // All runs share one output file, so a failed run must end the test here, before an
            // earlier picture is read as its own.
            ASSERT_EQ(RunPreview(args), 0) << args;
            Png png;
            ASSERT_TRUE(ReadPng(out.string(), png)) << args;
            ASSERT_EQ(png.width, size.width / 15 * 2) << args;
            ASSERT_EQ(png.height, size.height / 15 * 2) << args;
            int lit = 0;
            for (int y = 0; y < png.height; ++y) {
                for (int x = 0; x < png.width; ++x) {
                    // At --scale 2 each region pixel becomes a two-by-two block: picture columns 6
                    // and 7 both belong to region column 3.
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

// The numbered faults sit just outside the accepted ranges, and the output goes to /dev/null, so a
// run that is accepted after all leaves no picture behind.
TEST(Preview, BadArgumentsExitWithTwo) {
    const char* cases[] = {
        "",
        "--type 0 --amount 0 --strength 0 --effect 0 --ticks 1 --seed 1 --out /dev/null",
        "--type 7 --amount 0 --strength 0 --effect 0 --ticks 1 --seed 1 --out /dev/null",
        "--type 1 --amount 0 --strength 0 --effect 3 --ticks 1 --seed 1 --out /dev/null",
        "--type 1 --amount 0 --strength 0 --effect 0 --ticks x --seed 1 --out /dev/null",
        "--type 1 --amount 0 --strength 0 --effect 0 --ticks 1 --out /dev/null",
        "--type 1 --amount 0 --strength 0 --effect 0 --ticks 1 --seed 1 --out",
        "--colour red",
    };
    for (const char* args : cases) {
        EXPECT_EQ(RunPreview(args), 2) << args;
    }
}

// --help, alone or among other options, prints the usage on standard output and succeeds.
TEST(Preview, HelpPrintsTheUsageAndSucceeds) {
    for (const char* args : {"--help", "--type 1 --help", "--type 9 --help"}) {
        const std::string command = std::string(VELMORA_PREVIEW) + " " + args + " 2>/dev/null";
        // Standard output has to be captured here, which std::system cannot do; it is read to its
        // end before pclose collects the status.
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
            out += chunk;
        }
        const int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 0) << args;
        // Searching backwards from position 0 can match only at the start, so nothing may be
        // printed ahead of the usage line.
        EXPECT_EQ(out.rfind("usage: velmora-preview --type 1..6 ", 0), 0u) << args << ": " << out;
        EXPECT_NE(out.find("Type1 to Type6"), std::string::npos) << args << ": " << out;
    }
}

}  // namespace
