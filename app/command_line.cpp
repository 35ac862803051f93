/*
 * Turns the arguments into the text to print, or into nothing when the program should start. The
 * help text joins lines built with the platform's newline to a settings paragraph that already
 * carries its own line ends. Nothing is printed here; the caller does that.
 */
#include "app/command_line.hpp"

namespace velmora::app {
namespace {

#ifdef _WIN32
constexpr const char* kSettingsPlace =
    "The settings are kept in velmora.ini beside velmora.exe when that folder, or the\r\n"
    "velmora.ini already there, can be written; else in\r\n"
    "%APPDATA%\\Velmora\\velmora.ini.\r\n";
constexpr const char* kNewline = "\r\n";
#else
constexpr const char* kSettingsPlace =
    "The settings are kept in velmora.ini beside the executable when that folder, or\n"
    "the velmora.ini already there, can be written; else in\n"
    "$XDG_CONFIG_HOME/velmora/velmora.ini (by default\n"
    "~/.config/velmora/velmora.ini). See velmora(6).\n";
constexpr const char* kNewline = "\n";
#endif

// Ends every part with a newline, the last one too, so an empty part gives a blank line: {"a", ""}
// becomes "a", a newline and another newline.
std::string lines(std::initializer_list<const char*> parts) {
    std::string text;
    for (const char* part : parts) {
        text += part;
        text += kNewline;
    }
    return text;
}

// The closing empty part sets a blank line before the settings paragraph, which is appended
// outside lines() so that it gets no second newline.
std::string helpText() {
    return lines({"Usage: velmora [--help | --version]",
                  "",
                  "Shows a small borderless window, kept above the others and cut to the",
                  "outline of window panes, behind which snow falls. Right-click it for the",
                  "menu; drag it with the left button to move it; the menu's last item",
                  "(exit) saves the settings and ends the program.",
                  "",
                  "  --help     print this help and exit",
                  "  --version  print the version and exit",
                  "",
                  "Any other argument is ignored.",
                  ""}) +
           kSettingsPlace;
}

std::string versionText() {
    // VELMORA_VERSION must be a string literal, since it is joined to the text before it at
    // compile time.
    return lines({"velmora " VELMORA_VERSION,
                  "Copyright (c) 2026 The Velmora developers",
                  "License: MIT <https://opensource.org/licenses/MIT>"});
}

}  // namespace

std::optional<std::string> commandLineReply(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help") {
            return helpText();
        }
        if (argument == "--version") {
            return versionText();
        }
    }
    return std::nullopt;
}

}  // namespace velmora::app
