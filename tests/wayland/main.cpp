// The process: a runtime folder of its own (the compositors' sockets, Qt's files), no X display
// and no user's Qt or Wayland settings, so that nothing but the test compositor can serve.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>

#include "wayland_session.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A process that a death test starts makes its folder inside its parent's, which the
    // parent removes at its end: such a process may end with the program's own _exit.
    const char* parent = std::getenv("VELMORA_WAYLAND_TEST_ROOT");
    std::string folder =
        std::string(parent != nullptr ? parent : "/tmp") + "/velmora-wayland-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    const std::string root = folder;
    if (parent == nullptr) {
        setenv("VELMORA_WAYLAND_TEST_ROOT", root.c_str(), 1);
    }
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
          "QT_WAYLAND_SHELL_INTEGRATION", "QT_WAYLAND_DISABLE_WINDOWDECORATION", "QT_SCALE_FACTOR",
          "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "XDG_SESSION_TYPE"}) {
        unsetenv(name);
    }
    const int result = RUN_ALL_TESTS();
    velmora::test::wl::endSession();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
