// The program's entry: every backend's main() builds its platform and hands it here.
#pragma once

#include "platform/platform.hpp"

namespace velmora::app {

// Loads the main window, then runs the event loop until the process ends; returns the exit
// code.
int run(platform::Platform& platform);

}  // namespace velmora::app
