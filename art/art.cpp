// The embedded pictures, decoded once on first use.
#include "art/art.hpp"

#include <cstddef>
#include <optional>

#include "art/codec.hpp"

// Defined by the sources that the build generates from backdrop.bmp and icon.ico.
extern const std::uint8_t velmora_art_backdrop_bmp[];
extern const std::size_t velmora_art_backdrop_bmp_size;
extern const std::uint8_t velmora_art_icon_ico[];
extern const std::size_t velmora_art_icon_ico_size;

namespace velmora::art {
namespace {

constexpr std::int32_t kBackdropWidth = 135;
constexpr std::int32_t kBackdropHeight = 151;
constexpr std::int32_t kIconSize = 32;

// The files are fixed and tested, so a failed decode means a broken build; a blank picture
// of the promised size keeps every caller's arithmetic sound all the same.
platform::Image orBlank(std::optional<platform::Image> image, std::int32_t width,
                        std::int32_t height, platform::Pixel fill) {
    if (image && image->width == width && image->height == height) {
        return std::move(*image);
    }
    return platform::Image(width, height, fill);
}

}  // namespace

const platform::Image& backdrop() {
    static const platform::Image image =
        orBlank(decodeBmp(backdropFile()), kBackdropWidth, kBackdropHeight, platform::kOpaque);
    return image;
}

const platform::Image& icon() {
    static const platform::Image image =
        orBlank(decodeIco(iconFile(), kIconSize, kIconSize), kIconSize, kIconSize, 0);
    return image;
}

std::span<const std::uint8_t> iconFile() {
    return {velmora_art_icon_ico, velmora_art_icon_ico_size};
}

std::span<const std::uint8_t> backdropFile() {
    return {velmora_art_backdrop_bmp, velmora_art_backdrop_bmp_size};
}

}  // namespace velmora::art
