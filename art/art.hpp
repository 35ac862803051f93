// The pictures the program carries, embedded at build time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/surface.hpp"

namespace velmora::art {

// The winter landscape behind the snow: 135 x 151, opaque.
const platform::Image& backdrop();

// The program icon, 32 x 32; transparent pixels have alpha 0, all others alpha 255.
const platform::Image& icon();

// The icon file as committed, for platforms that take an ICO as it is.
std::span<const std::uint8_t> iconFile();

// The backdrop's BMP file as committed.
std::span<const std::uint8_t> backdropFile();

}  // namespace velmora::art
