// BMP and ICO decoding over a bounds-checked reader.
#include "art/codec.hpp"

#include <array>
#include <limits>

namespace velmora::art {
namespace {

using platform::Image;
using platform::Pixel;

// Larger than anything the program carries, small enough that a forged header cannot ask
// for a huge allocation.
constexpr std::int64_t kMaxSide = 1024;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;

// Reads little-endian numbers from bytes it does not own. Only has() checks bounds; the other
// accessors trust the offset, so each use must be covered by an earlier has().
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Subtracts instead of adding offset and count, so that huge values from a file cannot wrap
    // around. With 100 bytes, offset 96 allows a count of 4 but not 5.
    bool has(std::size_t offset, std::size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    std::uint8_t u8(std::size_t offset) const { return bytes_[offset]; }
    // The low byte comes first: 0x36 followed by 0x04 gives 0x0436, or 1078.
    std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::uint32_t u32(std::size_t offset) const {
        return static_cast<std::uint32_t>(u16(offset)) | static_cast<std::uint32_t>(u16(offset + 2))
                                                             << 16;
    }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    std::span<const std::uint8_t> sub(std::size_t offset, std::size_t count) const {
        return bytes_.subspan(offset, count);
    }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
};

// Rows are padded to a multiple of four bytes. A width of 135 at 24 bits needs 405 bytes and takes
// 408.
std::size_t rowBytes(std::int64_t width, std::uint32_t bits) {
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

struct DibHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;  // as stored: for an icon, the XOR and AND bitmaps together
    bool topDown = false;
    std::uint16_t bits = 0;
    std::size_t paletteOffset = 0;
    std::uint32_t paletteSize = 0;
};

// The BITMAPINFOHEADER at `offset`, with its palette placement.
std::optional<DibHeader> readDibHeader(const Reader& r, std::size_t offset) {
    if (!r.has(offset, kInfoHeaderSize)) {
        return std::nullopt;
    }
    // Longer headers are accepted; their extra fields are skipped because the palette is placed by
    // this stored size.
    const std::uint32_t headerSize = r.u32(offset);
    if (headerSize < kInfoHeaderSize || !r.has(offset, headerSize)) {
        return std::nullopt;
    }
    DibHeader h;
    h.width = r.i32(offset + 4);
    // Held in 64 bits so that the lowest 32-bit value can be negated. Narrowed again it is still
    // negative, and the height test below rejects it.
    const std::int64_t height = r.i32(offset + 8);
    h.topDown = height < 0;
    h.height = static_cast<std::int32_t>(h.topDown ? -height : height);
    h.bits = r.u16(offset + 14);
    const std::uint32_t compression = r.u32(offset + 16);
    const std::uint32_t coloursUsed = r.u32(offset + 32);
    // The field at 12 is the number of planes, which must be 1. The height may reach twice the
    // side limit because an icon stores two bitmaps under one height; decodeBmp applies the single
    // limit itself.
    if (r.u16(offset + 12) != 1 || compression != kBiRgb || h.width <= 0 || h.width > kMaxSide ||
        h.height <= 0 || h.height > 2 * kMaxSide) {
        return std::nullopt;
    }
    switch (h.bits) {
        case 1:
        case 4:
        case 8:
            // A stored count of 0 means a full palette, 16 colours for 4 bits. A larger count than
            // the depth allows is refused, which also keeps it within the 256 entries of
            // readColour's table.
            h.paletteSize = coloursUsed == 0 ? 1u << h.bits : coloursUsed;
            if (h.paletteSize > 1u << h.bits) {
                return std::nullopt;
            }
            break;
        case 24:
        case 32:
            h.paletteSize = 0;
            break;
        default:
            return std::nullopt;
    }
    h.paletteOffset = offset + headerSize;
    if (!r.has(h.paletteOffset, std::size_t{h.paletteSize} * 4)) {
        return std::nullopt;
    }
    return h;
}

// Decodes `height` rows of colour starting at `pixels`; rows are stored bottom-up unless
// the header says otherwise.
std::optional<Image> readColour(const Reader& r, const DibHeader& h, std::int32_t height,
                                std::size_t pixels) {
    const std::size_t stride = rowBytes(h.width, h.bits);
    // This one check covers every pixel read in the loops below.
    if (!r.has(pixels, stride * static_cast<std::size_t>(height))) {
        return std::nullopt;
    }
    std::array<Pixel, 256> palette{};
    for (std::uint32_t i = 0; i < h.paletteSize; ++i) {
        // Entries are stored as blue, green, red and an unused byte, so the number read is already
        // in pixel order; the unused byte is masked off and replaced by full alpha.
        palette[i] = platform::kOpaque | (r.u32(h.paletteOffset + 4 * std::size_t{i}) & 0xFFFFFFu);
    }
    Image image(h.width, height);
    for (std::int32_t row = 0; row < height; ++row) {
        // With three rows stored bottom-up, row 0 of the file goes to y 2.
        const std::int32_t y = h.topDown ? row : height - 1 - row;
        const std::size_t start = pixels + static_cast<std::size_t>(row) * stride;
        for (std::int32_t x = 0; x < h.width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            Pixel p = 0;
            if (h.bits <= 8) {
                // Pixels fill each byte from its high bits down. At 4 bits, x 2 starts at bit 8
                // and takes the upper half of byte 1 with a shift of 4; x 3 takes the lower half
                // with a shift of 0.
                const std::size_t bit = ux * h.bits;
                const unsigned shift = 8 - h.bits - static_cast<unsigned>(bit % 8);
                const unsigned index = (r.u8(start + bit / 8) >> shift) & ((1u << h.bits) - 1);
                // The palette may be shorter than the depth allows, so an index past its end fails
                // the whole picture.
                if (index >= h.paletteSize) {
                    return std::nullopt;
                }
                p = palette[index];
            } else if (h.bits == 24) {
                const std::size_t at = start + ux * 3;
                p = platform::kOpaque | static_cast<Pixel>(r.u8(at + 2)) << 16 |
                    static_cast<Pixel>(r.u8(at + 1)) << 8 | r.u8(at);
            } else {
                // The top byte is kept as stored: decodeIco uses it as alpha, and decodeBmp
                // overwrites it.
                p = r.u32(start + ux * 4);
            }
            image.at(x, y) = p;
        }
    }
    return image;
}

}  // namespace

std::optional<Image> decodeBmp(std::span<const std::uint8_t> file) {
    const Reader r(file);
    if (!r.has(0, kFileHeaderSize) || r.u8(0) != 'B' || r.u8(1) != 'M') {
        return std::nullopt;
    }
    const std::uint32_t pixels = r.u32(10);
    const std::optional<DibHeader> h = readDibHeader(r, kFileHeaderSize);
    // The pixels may start later than the end of the palette, but not inside the headers or the
    // palette.
    if (!h || h->height > kMaxSide || pixels < h->paletteOffset + std::size_t{h->paletteSize} * 4) {
        return std::nullopt;
    }
    std::optional<Image> image = readColour(r, *h, h->height, pixels);
    if (image) {
        for (Pixel& p : image->pixels) {
            p |= platform::kOpaque;  // the fourth byte of a 32-bit BMP is not alpha
        }
    }
    return image;
}

// Returns the deepest entry of the wanted size. Its data is a view into the file's bytes, which
// must outlive the result.
std::optional<IcoEntry> findIcoEntry(std::span<const std::uint8_t> file, std::int32_t width,
                                     std::int32_t height) {
    const Reader r(file);
    // The first field is reserved as 0, and type 1 means an icon; a cursor file has type 2.
    if (!r.has(0, 6) || r.u16(0) != 0 || r.u16(2) != 1) {
        return std::nullopt;
    }
    const std::uint16_t count = r.u16(4);
    if (count == 0 || !r.has(6, std::size_t{count} * 16)) {
        return std::nullopt;
    }
    std::optional<IcoEntry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * 16;
        // One byte cannot hold 256, so the format writes that side as 0.
        const std::int32_t w = r.u8(at) == 0 ? 256 : r.u8(at);
        const std::int32_t h = r.u8(at + 1) == 0 ? 256 : r.u8(at + 1);
        const std::uint32_t size = r.u32(at + 8);
        const std::uint32_t offset = r.u32(at + 12);
        // An entry that reaches past the end of the file fails the whole search, even if its size
        // is not the one wanted.
        if (!r.has(offset, size)) {
            return std::nullopt;
        }
        // A directory's bit count may be zero; the bitmap's own header is the one to trust.
        const Reader entry(r.sub(offset, size));
        const std::optional<DibHeader> dib = readDibHeader(entry, 0);
        // An entry whose header cannot be read, such as one stored as PNG, is only passed over.
        if (w != width || h != height || !dib) {
            continue;
        }
        // The strict comparison keeps the first of several entries with equal depth.
        if (!best || dib->bits > best->bitCount) {
            best = IcoEntry{dib->bits, r.sub(offset, size)};
        }
    }
    return best;
}

std::optional<Image> decodeIco(std::span<const std::uint8_t> file, std::int32_t width,
                               std::int32_t height) {
    const std::optional<IcoEntry> entry = findIcoEntry(file, width, height);
    if (!entry) {
        return std::nullopt;
    }
    const Reader r(entry->data);
    const std::optional<DibHeader> h = readDibHeader(r, 0);
    // The stored height covers the colour bitmap and the mask below it.
    if (!h || h->width != width || h->height != 2 * height || h->topDown) {
        return std::nullopt;
    }
    // An icon entry has no field for the pixel offset; the colour rows follow the palette
    // directly.
    const std::size_t pixels = h->paletteOffset + std::size_t{h->paletteSize} * 4;
    std::optional<Image> image = readColour(r, *h, height, pixels);
    if (!image) {
        return std::nullopt;
    }
    const std::size_t maskStride = rowBytes(width, 1);
    // The mask follows the colour rows. For 32 x 32 at 32 bits these take 128 * 32 = 4096 bytes,
    // and the mask takes 4 * 32 = 128 more.
    const std::size_t mask = pixels + rowBytes(width, h->bits) * static_cast<std::size_t>(height);
    if (!r.has(mask, maskStride * static_cast<std::size_t>(height))) {
        return std::nullopt;
    }
    for (std::int32_t row = 0; row < height; ++row) {
        // Mask rows run bottom-up like the colour rows; top-down icons were refused above.
        const std::int32_t y = height - 1 - row;
        for (std::int32_t x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            const std::size_t at = mask + static_cast<std::size_t>(row) * maskStride + ux / 8;
            // The leftmost pixel is the highest bit: x 10 is found in byte 1 after a shift of 5.
            const bool transparent = (r.u8(at) >> (7 - ux % 8) & 1) != 0;
            Pixel& p = image->at(x, y);
            // Below 32 bits the mask alone decides the alpha. A 32-bit pixel keeps its stored
            // alpha unless the mask clears it.
            if (h->bits != 32) {
                p = transparent ? 0 : p | platform::kOpaque;
            } else if (transparent) {
                p = 0;
            }
        }
    }
    return image;
}

}  // namespace velmora::art
