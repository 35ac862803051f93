// The backends' path rules: the running executable behind a " (deleted)" mark and the
// per-user settings file of the freedesktop base directories.
#include <gtest/gtest.h>

#include "platform/system_paths.hpp"

namespace velmora::platform {
namespace {

// The second argument answers whether a path names the running file. Lambdas stand in for that
// check, so the results depend on the strings alone and no file has to exist on disk.
TEST(WithoutDeletedMark, StripsTheMarkOfAReplacedExecutable) {
    const auto noFile = [](const std::string&) { return false; };
    const auto isRunning = [](const std::string&) { return true; };
    EXPECT_EQ(withoutDeletedMark("/usr/bin/velmora (deleted)", noFile), "/usr/bin/velmora");
    EXPECT_EQ(withoutDeletedMark("/opt/my snow/velmora (deleted)", noFile),
              "/opt/my snow/velmora");
    EXPECT_EQ(withoutDeletedMark("/usr/bin/velmora", noFile), "/usr/bin/velmora");
    // Stripping the mark here would leave an empty path, so the text comes back whole.
    EXPECT_EQ(withoutDeletedMark(" (deleted)", noFile), " (deleted)");
    // The space belongs to the mark: without it the ending is part of the file name.
    EXPECT_EQ(withoutDeletedMark("/x/velmora(deleted)", noFile), "/x/velmora(deleted)");
    // A file that is really called so, and is the one running, keeps its name.
    EXPECT_EQ(withoutDeletedMark("/x/velmora (deleted)", isRunning), "/x/velmora (deleted)");
}

// An absolute xdg value wins. Null, empty or relative ones fall back to home, and without an
// absolute home either the result is an empty string. A trailing slash is not doubled: "/cfg/"
// gives the same file as "/cfg", and a home of "/" gives "/.config/velmora/velmora.ini".
TEST(XdgSettingsFile, ConfigHomeThenHome) {
    const struct {
        const char* xdg;
        const char* home;
        const char* file;
    } cases[] = {
        {"/cfg", "/home/a", "/cfg/velmora/velmora.ini"},
        {"/cfg/", "/home/a", "/cfg/velmora/velmora.ini"},
        {nullptr, "/home/a", "/home/a/.config/velmora/velmora.ini"},
        {"", "/home/a/", "/home/a/.config/velmora/velmora.ini"},
        {"relative/cfg", "/home/a", "/home/a/.config/velmora/velmora.ini"},
        {nullptr, "/", "/.config/velmora/velmora.ini"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"", "relative", ""},
    };
    for (const auto& c : cases) {
        // A null variable prints as (unset) and an empty one as nothing, which keeps the two cases
        // apart in a failure message.
        EXPECT_EQ(xdgSettingsFile(c.xdg, c.home), c.file)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// The same fallback order as for the settings file, but the result is a folder, with no file name
// added.
TEST(XdgStateFolder, StateHomeElseHomeLocalState) {
    const struct {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/x/state", "/home/u", "/x/state/velmora"},
        {"/x/state/", "/home/u", "/x/state/velmora"},
        {nullptr, "/home/u", "/home/u/.local/state/velmora"},
        {"", "/home/u/", "/home/u/.local/state/velmora"},
        {"relative/state", "/home/u", "/home/u/.local/state/velmora"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xdgStateFolder(c.xdg, c.home), c.folder)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
}  // namespace velmora::platform
