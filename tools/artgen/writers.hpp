// File formats the generator writes: 24-bit BMP, 16-colour ICO, RGBA PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/surface.hpp"

namespace velmora::artgen {

using Bytes = std::vector<std::uint8_t>;

// The standard 16-colour palette, 0xRRGGBB; black is entry 0, silver 7, white 15.
extern const std::uint32_t kPalette16[16];

// Index of an opaque pixel's colour in kPalette16, or -1 when the palette lacks it.
int paletteIndex(platform::Pixel pixel);

// Uncompressed, bottom-up; the alpha channel is dropped.
Bytes encodeBmp24(const platform::Image& image);

// One 4-bpp entry per image, with an AND mask: alpha 0 is transparent, anything else must be
// a palette colour. Returns an empty buffer if a pixel is not in the palette.
Bytes encodeIco4(const std::vector<const platform::Image*>& images);

bool writePng(const std::filesystem::path& path, const platform::Image& image);
bool writeFile(const std::filesystem::path& path, const Bytes& bytes);

platform::Image scaleNearest(const platform::Image& image, std::int32_t width, std::int32_t height);

}  // namespace velmora::artgen
