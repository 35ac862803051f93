/*
 * Keeps the main window alive for the whole event loop, after Load has prepared it.
 */
#include "app/velmora_app.hpp"

#include "app/main_window.hpp"

namespace velmora::app {

int run(platform::Platform& platform) {
    MainWindow form1(platform);
    form1.Load();
    return platform.runEventLoop();
}

}  // namespace velmora::app
