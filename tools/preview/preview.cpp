// Runs the real start-up on the headless backend for given choices, lets it snow for a
// number of ticks, and writes what the window shows as a PNG: pixels outside the outline are
// transparent.
#include <png.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/settings_file.hpp"
#include "app/velmora_app.hpp"
#include "platform/headless/headless_platform.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::platform::headless::HeadlessPlatform;
using velmora::platform::headless::WindowState;

// Checks the command line, writes the choices to a settings file in a temporary folder, and runs
// the application on the headless platform with that folder as its executable's. The event loop
// handed to the platform replaces waiting for a user: it advances the clock by the wanted ticks
// and saves the first window as a PNG. The settings file, seed and event loop must therefore all
// be in place before the program runs. The flag set by the event loop carries the outcome back to
// main, which removes the folder and then picks the exit code.
constexpr const char* kUsage =
    "usage: velmora-preview --type 1..6 --amount 0..3 --strength 0..2 --effect 0..2 "
    "--ticks N --seed S [--scale K] --out FILE.png";

// What --help prints: the usage line and what each choice means.
constexpr const char* kHelp =
    "Renders what the window shows, without a display, after N ticks of 30 ms, to a PNG in\n"
    "which the holes are transparent.\n"
    "\n"
    "  --type 1..6       the window design, Type1 to Type6 of the menu\n"
    "  --amount 0..3     amount of snow: very little, little, normal, much\n"
    "  --strength 0..2   strength of snow: weak, normal, strong\n"
    "  --effect 0..2     none, the window fogs up, with background\n"
    "  --ticks N         animation steps before the picture is taken\n"
    "  --seed S          the random generator's seed\n"
    "  --scale K         each pixel as K x K pixels (1 to 32, default 1)\n"
    "  --out FILE.png    where the picture goes\n"
    "  --help            print this help and exit\n";

// -1 marks a choice not given yet, as no valid value is negative. The seed may be any 64-bit
// number, leaving none to spare as a marker, so haveSeed records its presence. Only scale has a
// usable default.
struct Options {
    long type = -1;  // 1..6, as the menu names the designs
    long amount = -1, strength = -1, effect = -1, ticks = -1, scale = 1;
    unsigned long long seed = 0;
    bool haveSeed = false;
    std::string out;
};

// Exits with 2, apart from the 1 used when the work itself fails. Being noreturn, it lets callers
// carry on as if their input were valid.
[[noreturn]] void usageError(const std::string& why) {
    std::cerr << "velmora-preview: " << why << " (" << kUsage << ")\n";
    std::exit(2);
}

// Accepts the text only if from_chars consumes all of it, so '12x', an empty string and a leading
// plus are refused; overflow arrives through ec. Both limits are inclusive.
template <typename T>
T number(std::string_view flag, std::string_view text, T low, T high) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        usageError(std::string(flag) + " wants a whole number from " + std::to_string(low) +
                   " to " + std::to_string(high) + ", not '" + std::string(text) + "'");
    }
    return value;
}

Options parse(int argc, char** argv) {
    Options o;
    // Asked for help, the tool helps, whatever else the command line holds.
    for (int i = 1; i < argc; ++i) {
        // This pass runs before any option is checked, so a bad option ahead of --help does not
        // hide the help.
        if (std::string_view(argv[i]) == "--help") {
            std::cout << kUsage << "\n\n" << kHelp;
            std::exit(std::cout.flush() ? 0 : 1);
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) {
            usageError(std::string(flag) + " needs a value");
        }
        // Takes the next argument as the value whatever it looks like, so in '--amount --type' the
        // second word is refused as a number. When an option is repeated, the last one wins.
        const std::string_view value = argv[++i];
        if (flag == "--type") {
            o.type = number<long>(flag, value, 1, 6);
        } else if (flag == "--amount") {
            o.amount = number<long>(flag, value, 0, 3);
        } else if (flag == "--strength") {
            o.strength = number<long>(flag, value, 0, 2);
        } else if (flag == "--effect") {
            o.effect = number<long>(flag, value, 0, 2);
        } else if (flag == "--ticks") {
            o.ticks = number<long>(flag, value, 0, 1000000);
        } else if (flag == "--seed") {
            o.seed = number<unsigned long long>(flag, value, 0, ~0ULL);
            o.haveSeed = true;
        } else if (flag == "--scale") {
            o.scale = number<long>(flag, value, 1, 32);
        } else if (flag == "--out") {
            o.out = std::string(value);
        } else {
            usageError("unknown option '" + std::string(flag) + "'");
        }
    }
    if (o.type < 0 || o.amount < 0 || o.strength < 0 || o.effect < 0 || o.ticks < 0 ||
        !o.haveSeed || o.out.empty()) {
        usageError("missing option");
    }
    return o;
}

// Streams the picture one row at a time, so a single enlarged row is all the pixel memory it
// needs, even at scale 32.
bool writePng(const std::string& path, const WindowState& window, long scale) {
    const int w = window.surface.width(), h = window.surface.height();
    const auto sw = static_cast<png_uint_32>(w * scale), sh = static_cast<png_uint_32>(h * scale);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first; a libpng error further down jumps back here with a nonzero value,
    // so the same clean-up serves failed set-up and failed writing.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, sw, sh, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(sw) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = window.surface.data()[y * w + x];
            // A window without an outline is shown as its full rectangle.
            const bool shown = !window.outline || window.outline->contains(x, y);
            for (long k = 0; k < scale; ++k) {
                // Repeats the pixel sideways: at scale 3, x = 2 fills output pixels 6 to 8, which
                // are bytes 24 to 35 of the row.
                png_byte* px = &row[static_cast<std::size_t>((x * scale + k) * 4)];
                px[0] = static_cast<png_byte>(p >> 16);
                px[1] = static_cast<png_byte>(p >> 8);
                px[2] = static_cast<png_byte>(p);
                // Pixels outside the outline keep their colour values; only the alpha hides them.
                px[3] = shown ? 255 : 0;
            }
        }
        // Writes the same row scale times, which makes up the h * scale rows promised in the
        // header.
        for (long k = 0; k < scale; ++k) {
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);

    // The choices reach the program the way they always do: through its settings file, in a
    // folder of its own.
    std::error_code ec;
    // The process id keeps previews running at the same time out of each other's folders.
    const fs::path dir =
        fs::temp_directory_path(ec) / ("velmora-preview-" + std::to_string(::getpid()));
    fs::create_directories(dir, ec);
    if (ec) {
        std::cerr << "velmora-preview: cannot make a working folder: " << ec.message() << "\n";
        return 1;
    }
    {
        using velmora::app::ValueText;
        // The enclosing block ends the stream's life, so the file is flushed and closed before the
        // program starts.
        std::ofstream ini(dir / "velmora.ini", std::ios::binary);
        // The command line counts designs from 1 and the file from 0, so --type 6 is stored as 5.
        // The ranges checked in parse keep the narrowing to 16 bits lossless.
        ini << "[Inf]\nWINDOW=" << ValueText(static_cast<std::int16_t>(o.type - 1))
            << "\nCOUNT=" << ValueText(static_cast<std::int16_t>(o.amount))
            << "\nPOWER=" << ValueText(static_cast<std::int16_t>(o.strength))
            << "\nEFFECT=" << ValueText(static_cast<std::int16_t>(o.effect))
            << "\nXPOS= 0\nYPOS= 0\n";
    }

    HeadlessPlatform platform;
    platform.setExecutable({dir.string(), "velmora", '/'});
    platform.setClockSeed(o.seed);
    bool written = false;
    // The lambda works on main's own variables by reference, so they have to outlive runProgram. A
    // tick is 30 ms: 100 ticks advance the clock by 3000.
    platform.setEventLoop([&] {
        platform.advance(static_cast<std::uint64_t>(o.ticks) * 30);
        written = writePng(o.out, platform.window(0), o.scale);
    });
    // The program's own result is not used; success is judged by written alone, which stays false
    // if the event loop is never reached.
    platform.runProgram([&] { return velmora::app::run(platform); });
    // Comes before the check so that the folder is removed after a failed picture too; an error
    // here goes into ec and does not change the exit code.
    fs::remove_all(dir, ec);
    if (!written) {
        std::cerr << "velmora-preview: cannot write " << o.out << "\n";
        return 1;
    }
    return 0;
}
