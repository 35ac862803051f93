// The winter landscape behind the snow, drawn from a fixed seed.
#pragma once

#include "platform/surface.hpp"

namespace velmora::artgen {

inline constexpr std::int32_t kBackdropWidth = 135;
inline constexpr std::int32_t kBackdropHeight = 151;

platform::Image drawBackdrop();

}  // namespace velmora::artgen
