// The BMP and ICO decoders on small hand-built files, on damaged headers and on every kind of
// truncation of the committed files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "art/art.hpp"
#include "art/codec.hpp"

namespace velmora::art {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first, as both file formats store numbers: 0x1234 is written as 34 12.
// Bits above the sixteenth are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Overwrites four bytes in place, so the buffer must already reach at + 4; the damage cases use it
// to change one field of a finished file.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Writes the 40-byte bitmap header. Counted from its start, the width is at 4, the height at 8,
// the planes at 12, the bits at 14, the compression at 16 and the colour count at 32. In a BMP the
// header starts at byte 14, in the one-entry icon at byte 22, and the offsets patched below are
// these sums.
void infoHeader(Bytes& b, std::int32_t w, std::int32_t h, std::uint32_t bits,
                std::uint32_t colours) {
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(w));
    put32(b, static_cast<std::uint32_t>(h));
    put16(b, 1);
    put16(b, bits);
    for (int i = 0; i < 4; ++i) {
        put32(b, 0);  // compression, image size, resolution
    }
    put32(b, colours);
    put32(b, 0);
}

// A 3 x 2 BMP, 24 bits: rows are 9 bytes padded to 12.
Bytes bmp24(bool topDown) {
    Bytes b{'B', 'M'};
    // The 14-byte file header and the 40-byte bitmap header make 54; two padded rows add 24.
    put32(b, 54 + 24);
    put32(b, 0);
    put32(b, 54);
    // A negative height marks rows stored from the top down. The pixel bytes are the same either
    // way, so only their place in the image changes.
    infoHeader(b, 3, topDown ? -2 : 2, 24, 0);
    // Pixels are stored blue, green, red: 01 02 03 must decode to 0xFF030201.
    const Bytes first{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 0, 0};
    const Bytes second{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0, 0, 0};
    b.insert(b.end(), first.begin(), first.end());
    b.insert(b.end(), second.begin(), second.end());
    return b;
}

// A 3 x 2 BMP, 4 bits, with a palette of `colours` entries and the given indices.
Bytes bmp4(std::uint32_t colours, std::uint8_t last) {
    Bytes b{'B', 'M'};
    // Each palette entry takes four bytes, so 16 colours put the pixels at 54 + 64 = 118. The 8
    // added for the file size are two rows of 12 bits, each padded to 4 bytes.
    const std::uint32_t offset = 54 + 4 * colours;
    put32(b, offset + 8);
    put32(b, 0);
    put32(b, offset);
    infoHeader(b, 3, 2, 4, colours);
    for (std::uint32_t i = 0; i < colours; ++i) {
        // Grey steps that tell the index: entry 2 is 0x202020.
        put32(b, 0x00101010u * i);
    }
    // The high half of a byte is the left pixel. The first stored row, which is the bottom one,
    // holds indices 0, 1 and last; the second holds 1, 0, 0.
    const Bytes rows{0x01, static_cast<std::uint8_t>(last << 4), 0, 0, 0x10, 0x00, 0, 0};
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A 2 x 2 ICO with one 4-bit entry: top row black and transparent, bottom row white and silver.
Bytes ico2x2() {
    Bytes dib;
    // An icon's bitmap states twice the image height, 4 for 2 rows, because the mask rows follow
    // the colour rows.
    infoHeader(dib, 2, 4, 4, 16);
    const std::uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (std::uint32_t c : palette) {
        put32(dib, c);
    }
    // F is index 15, white, and 7 is silver; the top row is index 0 twice.
    const Bytes colour{0xF7, 0, 0, 0, 0x00, 0, 0, 0};  // bottom row first
    // One bit per pixel, highest bit first: 0x40 sets the second bit, so only the right pixel of
    // the top row is transparent.
    const Bytes mask{0x00, 0, 0, 0, 0x40, 0, 0, 0};
    dib.insert(dib.end(), colour.begin(), colour.end());
    dib.insert(dib.end(), mask.begin(), mask.end());
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);
    b.insert(b.end(), {2, 2, 16, 0});
    put16(b, 1);
    put16(b, 4);
    put32(b, static_cast<std::uint32_t>(dib.size()));
    // The bitmap follows the 6-byte file header and one 16-byte directory entry.
    put32(b, 22);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

TEST(Codec, DecodesTwentyFourBitRowsInEitherOrder) {
    for (bool topDown : {false, true}) {
        const auto image = decodeBmp(bmp24(topDown));
        ASSERT_TRUE(image.has_value()) << topDown;
        ASSERT_EQ(image->width, 3);
        ASSERT_EQ(image->height, 2);
        const int firstRow = topDown ? 0 : 1;  // the first stored row
        EXPECT_EQ(image->at(0, firstRow), 0xFF030201u);
        EXPECT_EQ(image->at(2, firstRow), 0xFF090807u);
        EXPECT_EQ(image->at(0, 1 - firstRow), 0xFFFFFFFFu);
        EXPECT_EQ(image->at(1, 1 - firstRow), 0xFF000000u);
        EXPECT_EQ(image->at(2, 1 - firstRow), 0xFFFF0000u);
    }
}

TEST(Codec, DecodesPaletteIndicesAndRejectsOnesBeyondThePalette) {
    const auto image = decodeBmp(bmp4(16, 2));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->at(0, 1), 0xFF000000u);
    EXPECT_EQ(image->at(1, 1), 0xFF101010u);
    EXPECT_EQ(image->at(2, 1), 0xFF202020u);
    EXPECT_EQ(image->at(0, 0), 0xFF101010u);
    // The same pixels with one more colour pass below, so the limit is exactly the palette's
    // length.
    EXPECT_FALSE(decodeBmp(bmp4(2, 2)).has_value()) << "index 2 of a two-colour palette";
    EXPECT_TRUE(decodeBmp(bmp4(3, 2)).has_value());
}

TEST(Codec, DecodesAnIconWithItsMask) {
    const auto image = decodeIco(ico2x2(), 2, 2);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->at(0, 0), 0xFF000000u);
    // A masked pixel comes out as zero throughout, not as black with its alpha removed.
    EXPECT_EQ(image->at(1, 0), 0x00000000u);
    EXPECT_EQ(image->at(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(image->at(1, 1), 0xFFC0C0C0u);
    EXPECT_FALSE(decodeIco(ico2x2(), 4, 4).has_value()) << "no entry of that size";
}

struct Damage {
    std::string what;
    std::function<void(Bytes&)> apply;
};

TEST(Codec, RejectsDamagedBmpHeaders) {
    // Each case spoils one field of a 78-byte file. Pixels at 60 would need 60 + 24 = 84 bytes; an
    // offset of 0xFFFFFFF0 plus 24 wraps to 8 in 32 bits and would pass a careless end check.
    const std::vector<Damage> cases{
        {"magic", [](Bytes& b) { b[0] = 'P'; }},
        {"header size", [](Bytes& b) { set32(b, 14, 12); }},
        {"header larger than the file", [](Bytes& b) { set32(b, 14, 4000); }},
        {"zero width", [](Bytes& b) { set32(b, 18, 0); }},
        {"negative width", [](Bytes& b) { set32(b, 18, 0xFFFFFFFDu); }},
        {"huge width", [](Bytes& b) { set32(b, 18, 1u << 30); }},
        {"huge height", [](Bytes& b) { set32(b, 22, 1u << 30); }},
        {"two planes", [](Bytes& b) { b[26] = 2; }},
        {"16 bits", [](Bytes& b) { b[28] = 16; }},
        {"RLE", [](Bytes& b) { set32(b, 30, 1); }},
        {"pixels past the end", [](Bytes& b) { set32(b, 10, 60); }},
        {"pixels inside the header", [](Bytes& b) { set32(b, 10, 20); }},
        {"pixel offset wraps", [](Bytes& b) { set32(b, 10, 0xFFFFFFF0u); }},
    };
    // The undamaged file must decode, or the rejections below would prove nothing.
    ASSERT_TRUE(decodeBmp(bmp24(false)).has_value());
    for (const Damage& d : cases) {
        Bytes b = bmp24(false);
        d.apply(b);
        EXPECT_FALSE(decodeBmp(b).has_value()) << d.what;
    }
    Bytes palette = bmp4(16, 2);
    // Byte 46 is 14 + 32, the colour count; four bits can address only 16 entries.
    set32(palette, 46, 17);
    EXPECT_FALSE(decodeBmp(palette).has_value()) << "17 colours for 4 bits";
}

TEST(Codec, RejectsDamagedIconHeaders) {
    // The file is 142 bytes long. In the directory entry, byte 14 is the bitmap's size and byte 18
    // its offset. The size 40 + 64 + 8 = 112 covers header, palette and colour rows but leaves out
    // the 8 mask bytes.
    const std::vector<Damage> cases{
        {"cursor, not icon", [](Bytes& b) { b[2] = 2; }},
        {"no entries", [](Bytes& b) { b[4] = 0; }},
        {"more entries than bytes", [](Bytes& b) { b[4] = 40; }},
        {"entry past the end", [](Bytes& b) { set32(b, 18, 5000); }},
        {"entry larger than the file", [](Bytes& b) { set32(b, 14, 5000); }},
        {"entry size wraps", [](Bytes& b) { set32(b, 14, 0xFFFFFFFFu); }},
        {"height not doubled", [](Bytes& b) { set32(b, 22 + 8, 2); }},
        {"width differs from the entry", [](Bytes& b) { set32(b, 22 + 4, 3); }},
        {"entry too small for its bitmap", [](Bytes& b) { set32(b, 14, 40 + 64 + 8); }},
        {"PNG entry", [](Bytes& b) { set32(b, 22, 0x474E5089u); }},
    };
    ASSERT_TRUE(decodeIco(ico2x2(), 2, 2).has_value());
    for (const Damage& d : cases) {
        Bytes b = ico2x2();
        d.apply(b);
        EXPECT_FALSE(decodeIco(b, 2, 2).has_value()) << d.what;
    }
}

// Every cut of a file must fail cleanly; cutting the committed files short probes each
// header field, the palette, the rows and the mask in turn.
TEST(Codec, RejectsEveryTruncation) {
    const std::span<const std::uint8_t> ico = iconFile();
    ASSERT_TRUE(decodeIco(ico, 32, 32).has_value());
    // The directory is cut or left unchanged here, so the sizes it states no longer fit the
    // shortened file.
    for (std::size_t n = 0; n < ico.size(); ++n) {
        ASSERT_FALSE(decodeIco(ico.first(n), 32, 32).has_value()) << "ICO cut to " << n;
    }
    // The 32-pixel entry alone, its bitmap cut short while the directory agrees with the cut.
    const auto entry = findIcoEntry(ico, 32, 32);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->bitCount, 4);
    for (std::size_t n = 0; n <= entry->data.size(); ++n) {
        // The file header and the first 8 bytes of a single entry; the size n and the offset 22
        // complete it. With the directory in step, only the bitmap's own length checks can notice
        // the cut.
        Bytes one{0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 1, 0, 4, 0};
        put32(one, static_cast<std::uint32_t>(n));
        put32(one, 22);
        one.insert(one.end(), entry->data.begin(),
                   entry->data.begin() + static_cast<std::ptrdiff_t>(n));
        const bool whole = n == entry->data.size();
        ASSERT_EQ(decodeIco(one, 32, 32).has_value(), whole) << "entry cut to " << n;
    }
    const std::span<const std::uint8_t> bmp = backdropFile();
    const auto full = decodeBmp(bmp);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->pixels, backdrop().pixels);
    // Byte by byte through the first 200, then in strides of 409 to keep the test short.
    for (std::size_t n = 0; n < bmp.size(); n += n < 200 ? 1 : 409) {
        ASSERT_FALSE(decodeBmp(bmp.first(n)).has_value()) << "BMP cut to " << n;
    }
    // The strides may step over the last possible cut, one byte short, so it is tried by itself.
    EXPECT_FALSE(decodeBmp(bmp.first(bmp.size() - 1)).has_value());
}

}  // namespace
}  // namespace velmora::art
