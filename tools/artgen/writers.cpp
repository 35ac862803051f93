// BMP, ICO and PNG writers of the generator.
#include "writers.hpp"

#include <png.h>

#include <cstdio>
#include <fstream>

namespace velmora::artgen {

// Turns pictures in memory into file bytes and puts them on disk. The BMP and ICO encoders each
// build a whole file in a byte vector, sharing the little-endian put helpers, the info header and
// the row-padding rule, and writeFile then stores the result. writePng goes another way and hands
// the pixels to libpng with a stdio file of its own. All of them read a pixel as alpha in the top
// byte, then red, green and blue. An empty buffer from the ICO encoder means failure, so callers
// test for it before writeFile, which would store it as an empty file.
const std::uint32_t kPalette16[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

namespace {

// Shifts put the low byte first on any host; bits above the lowest 16 are dropped, so 0x1234 goes
// out as 34 12.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A positive height declares the rows bottom-up, which is why both encoders walk y downwards from
// the last row. A colours value of 0 goes with 24-bit data, which has no palette.
void putInfoHeader(Bytes& out, std::int32_t width, std::int32_t height, std::uint32_t bits,
                   std::uint32_t imageSize, std::uint32_t colours) {
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, bits);
    put32(out, 0);  // BI_RGB
    put32(out, imageSize);
    put32(out, 2835);  // 72 dpi, as most tools write
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);
}

// Rows are padded to whole 32-bit words, so the division must come before the multiplication: 135
// pixels at 24 bits are 3240 bits, 3271 / 32 gives 102 words, hence 408 bytes for 405 of colour.
std::uint32_t rowBytes(std::int32_t width, std::uint32_t bits) {
    return (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
}

}  // namespace

// Alpha is masked off, so a transparent 0 would also match black; encodeIco4 therefore tests alpha
// first.
int paletteIndex(platform::Pixel pixel) {
    for (int i = 0; i < 16; ++i) {
        if ((pixel & 0xFFFFFFu) == kPalette16[i]) {
            return i;
        }
    }
    return -1;
}

Bytes encodeBmp24(const platform::Image& image) {
    const std::uint32_t stride = rowBytes(image.width, 24);
    const std::uint32_t dataSize = stride * static_cast<std::uint32_t>(image.height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels written below.
    put32(out, 54 + dataSize);
    put32(out, 0);
    put32(out, 54);
    putInfoHeader(out, image.width, image.height, 24, dataSize, 0);
    for (std::int32_t y = image.height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (std::int32_t x = 0; x < image.width; ++x) {
            const platform::Pixel p = image.at(x, y);
            out.push_back(static_cast<std::uint8_t>(p));
            out.push_back(static_cast<std::uint8_t>(p >> 8));
            out.push_back(static_cast<std::uint8_t>(p >> 16));
        }
        // Fills the row up to the stride with zeros, 3 bytes for a width of 135.
        out.resize(rowStart + stride, 0);
    }
    return out;
}

// Works in two passes, because the directory at the front needs the size of each bitmap: first
// every bitmap is built, then the directory is written, then the bitmaps in the same order as the
// images.
Bytes encodeIco4(const std::vector<const platform::Image*>& images) {
    std::vector<Bytes> entries;
    for (const platform::Image* image : images) {
        const std::uint32_t xorStride = rowBytes(image->width, 4);
        const std::uint32_t andStride = rowBytes(image->width, 1);
        const auto h = static_cast<std::uint32_t>(image->height);
        Bytes dib;
        // The height counts the colour rows and the mask rows together, hence the doubling. A
        // 16-pixel image has 8-byte colour rows and 4-byte mask rows, 192 bytes in all.
        putInfoHeader(dib, image->width, image->height * 2, 4, (xorStride + andStride) * h, 16);
        for (std::uint32_t rgb : kPalette16) {
            put32(dib, rgb);  // RGBQUAD is blue, green, red, 0: the same bytes little-endian
        }
        Bytes andMask;
        for (std::int32_t y = image->height - 1; y >= 0; --y) {
            const std::size_t xorStart = dib.size();
            const std::size_t andStart = andMask.size();
            dib.resize(xorStart + xorStride, 0);
            andMask.resize(andStart + andStride, 0);
            for (std::int32_t x = 0; x < image->width; ++x) {
                const platform::Pixel p = image->at(x, y);
                const auto ux = static_cast<std::size_t>(x);
                if ((p >> 24) == 0) {
                    // Index 0 under a set mask bit leaves the screen as it is.
                    andMask[andStart + ux / 8] |= static_cast<std::uint8_t>(0x80u >> (ux % 8));
                    continue;
                }
                const int index = paletteIndex(p);
                if (index < 0) {
                    return {};
                }
                // Two pixels share a byte, the left one in the high half: silver (7) then white
                // (15) gives 0x7F. OR is enough since the row starts as zeros.
                dib[xorStart + ux / 2] |=
                    static_cast<std::uint8_t>(ux % 2 == 0 ? index << 4 : index);
            }
        }
        // The mask has to follow the last colour row, so it was gathered in a buffer of its own.
        dib.insert(dib.end(), andMask.begin(), andMask.end());
        entries.push_back(std::move(dib));
    }

    Bytes out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<std::uint32_t>(images.size()));
    // The first bitmap starts after the 6-byte header and 16 bytes per directory entry, at 70 for
    // four images.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The size fields are one byte each; a size of 256 would be cut to 0, which is how the
        // format spells it.
        out.push_back(static_cast<std::uint8_t>(images[i]->width));
        out.push_back(static_cast<std::uint8_t>(images[i]->height));
        out.push_back(16);
        out.push_back(0);
        put16(out, 1);
        put16(out, 4);
        put32(out, static_cast<std::uint32_t>(entries[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(entries[i].size());
    }
    for (const Bytes& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

bool writePng(const std::filesystem::path& path, const platform::Image& image) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(image.pixels.size() * 4);
    for (platform::Pixel p : image.pixels) {
        rgba.push_back(static_cast<std::uint8_t>(p >> 16));
        rgba.push_back(static_cast<std::uint8_t>(p >> 8));
        rgba.push_back(static_cast<std::uint8_t>(p));
        rgba.push_back(static_cast<std::uint8_t>(p >> 24));
    }
    // The zero stride tells libpng that the rows are packed without gaps, as the loop above left
    // them.
    const bool ok = png_image_write_to_stdio(&png, file, 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    // fclose stands first so that the file is closed even after a failed write; it also reports
    // errors in the data it flushes.
    return std::fclose(file) == 0 && ok;
}

// A failed open needs no test of its own: the stream stays in its failed state and the result is
// false. The flush comes before the test so that errors in buffered data count too.
bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// Integer division picks the source pixel: from 32 to 64, columns 0 and 1 read source column 0,
// and 2 and 3 read column 1. Only whole factors give every pixel the same size.
platform::Image scaleNearest(const platform::Image& image, std::int32_t width,
                             std::int32_t height) {
    platform::Image out(width, height, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            out.at(x, y) = image.at(x * image.width / width, y * image.height / height);
        }
    }
    return out;
}

}  // namespace velmora::artgen
