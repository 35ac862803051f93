// What --help and --version answer, and that every other command line starts the program.
#include <gtest/gtest.h>

#include <sstream>

#include "app/command_line.hpp"

namespace velmora::app {
namespace {

using Args = std::vector<std::string>;

// Text without a line break comes back whole, because find then gives npos and substr takes that
// as "to the end".
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The first of the two options decides, and unknown arguments before it are passed over: "snow",
// "-x", "--version" still answers with the version.
TEST(CommandLine, HelpAndVersionAnswerWhicheverComesFirst) {
    const struct {
        Args args;
        const char* firstLine;
    } cases[] = {
        {{"--help"}, "Usage: velmora [--help | --version]"},
        {{"--version"}, "velmora 1.0.0"},
        {{"--version", "--help"}, "velmora 1.0.0"},
        {{"--help", "--version"}, "Usage: velmora [--help | --version]"},
        {{"snow", "-x", "--version"}, "velmora 1.0.0"},
    };
    for (const auto& c : cases) {
        const auto reply = commandLineReply(c.args);
        // An ASSERT, because the lines below dereference the reply. The message calls front(), so
        // a case added here needs at least one argument.
        ASSERT_TRUE(reply.has_value()) << c.args.front();
        EXPECT_EQ(firstLine(*reply), c.firstLine) << c.args.front();
        EXPECT_EQ(reply->back(), '\n');
    }
}

TEST(CommandLine, AnythingElseIsIgnored) {
    // Near misses show that the match is exact: other case, a value after "=", one dash, a longer
    // word or a short form gives no reply.
    const Args cases[] = {
        {}, {""}, {"-h"}, {"-help"}, {"--HELP"}, {"--help=1"}, {"help"}, {"-v"}, {"--versions"},
        {"-platform", "offscreen"}, {"--", "x"},
    };
    for (const auto& args : cases) {
        EXPECT_FALSE(commandLineReply(args).has_value()) << (args.empty() ? "(none)" : args[0]);
    }
}

TEST(CommandLine, HelpNamesBothOptionsBothSettingsPlacesAndFitsATerminal) {
    const std::string help = *commandLineReply({"--help"});
    // Beside the executable also when only the file there can be written, not its folder.
    for (const char* needle : {"--help", "--version", "Right-click", "velmora.ini beside",
                               "when that folder, or\n"
                               "the velmora.ini already there, can be written",
                               "$XDG_CONFIG_HOME/velmora/velmora.ini",
                               "~/.config/velmora/velmora.ini"}) {
        // The needle with a line break in it also pins where that sentence wraps, so rewrapping
        // the help text fails here.
        EXPECT_NE(help.find(needle), std::string::npos) << needle;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

}  // namespace
}  // namespace velmora::app
