// Decoders for the two picture formats the program carries: uncompressed BMP and ICO.
// They take untrusted bytes: every size and offset is checked before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/surface.hpp"

namespace velmora::art {

// A BMP file with 1, 4, 8, 24 or 32 bits per pixel, uncompressed, rows in either order.
// The result is opaque; nullopt when the data is not such a file or is cut short.
std::optional<platform::Image> decodeBmp(std::span<const std::uint8_t> file);

// The entry of an ICO file that is width x height with the most colours (PNG entries are
// skipped). Pixels the AND mask leaves transparent get alpha 0, all others alpha 255;
// a 32-bit entry keeps its own alpha channel.
std::optional<platform::Image> decodeIco(std::span<const std::uint8_t> file, std::int32_t width,
                                         std::int32_t height);

// Where that entry lies in the file: its bit count and its bytes.
struct IcoEntry {
    std::uint16_t bitCount = 0;
    std::span<const std::uint8_t> data;
};
std::optional<IcoEntry> findIcoEntry(std::span<const std::uint8_t> file, std::int32_t width,
                                     std::int32_t height);

}  // namespace velmora::art
