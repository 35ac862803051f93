// The program icon: the black panes of an arched window under a large snowflake.
#pragma once

#include "platform/surface.hpp"

namespace velmora::artgen {

// Drawn for 16, 24, 32 or 48 pixels; only black, silver and white, the rest transparent (alpha 0).
platform::Image drawIcon(int size);

}  // namespace velmora::artgen
