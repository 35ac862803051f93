// The only command line the program answers: --help and --version, before any window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::app {

// The text to print for these arguments (without the program name) and exit with 0, or
// nothing when the program should start as usual. The first --help or --version decides;
// every other argument is ignored.
std::optional<std::string> commandLineReply(const std::vector<std::string>& arguments);

}  // namespace velmora::app
