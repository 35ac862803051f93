// velmora-artgen: draws the backdrop and the icon and writes them, with the desktop icon PNGs,
// into the art directory. Usage: velmora-artgen <art-dir> [--preview <dir>]
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "backdrop.hpp"
#include "icon.hpp"
#include "writers.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

bool check(bool ok, const fs::path& path) {
    if (!ok) {
        std::fprintf(stderr, "velmora-artgen: cannot write %s\n", path.string().c_str());
    }
    return ok;
}

// Nearest-neighbour enlargements at 4x, for looking at the pictures.
bool writePreviews(const fs::path& dir, const platform::Image& backdrop,
                   const platform::Image& icon16, const platform::Image& icon24,
                   const platform::Image& icon32, const platform::Image& icon48) {
    fs::create_directories(dir);
    bool ok = true;
    auto preview = [&](const char* name, const platform::Image& image, int factor) {
        const fs::path path = dir / name;
        ok = check(artgen::writePng(path, artgen::scaleNearest(image, image.width * factor,
                                                               image.height * factor)),
                   path) &&
             ok;
    };
    preview("backdrop-4x.png", backdrop, 4);
    preview("icon48-8x.png", icon48, 8);
    preview("icon32-8x.png", icon32, 8);
    preview("icon24-8x.png", icon24, 8);
    preview("icon16-8x.png", icon16, 8);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--preview")) {
        std::fprintf(stderr, "usage: velmora-artgen <art-dir> [--preview <dir>]\n");
        return 2;
    }
    const fs::path art = argv[1];
    const platform::Image backdrop = artgen::drawBackdrop();
    const platform::Image icon32 = artgen::drawIcon(32);
    const platform::Image icon24 = artgen::drawIcon(24);
    const platform::Image icon16 = artgen::drawIcon(16);
    const platform::Image icon48 = artgen::drawIcon(48);

    bool ok = check(artgen::writeFile(art / "backdrop.bmp", artgen::encodeBmp24(backdrop)),
                    art / "backdrop.bmp");
    // The 32-pixel entry comes first: it is the icon. Windows takes the others where it would
    // otherwise scale that one: 16 for title bars and small lists, 24 and 48 for those at
    // 150 % and for Explorer's larger views.
    const artgen::Bytes ico = artgen::encodeIco4({&icon32, &icon16, &icon24, &icon48});
    ok = check(!ico.empty() && artgen::writeFile(art / "icon.ico", ico), art / "icon.ico") && ok;

    fs::create_directories(art / "icons");
    // Each size drawn on its own grid; the larger ones whole multiples of a drawing, so that
    // every pixel of it stays square.
    struct Png {
        int size;
        const platform::Image& drawing;
    };
    for (const Png& png : {Png{16, icon16}, Png{24, icon24}, Png{32, icon32}, Png{48, icon48},
                           Png{64, icon32}, Png{96, icon48}, Png{128, icon32},
                           Png{256, icon32}}) {
        const fs::path path = art / "icons" / ("velmora-" + std::to_string(png.size) + ".png");
        ok = check(png.size % png.drawing.width == 0 &&
                       artgen::writePng(path, artgen::scaleNearest(png.drawing, png.size, png.size)),
                   path) &&
             ok;
    }
    if (argc == 4) {
        ok = writePreviews(argv[3], backdrop, icon16, icon24, icon32, icon48) && ok;
    }
    return ok ? 0 : 1;
}
