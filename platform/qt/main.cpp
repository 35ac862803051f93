// The `velmora` executable: the Qt platform under the program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/velmora_app.hpp"
#include "platform/qt/qt_platform.hpp"
#include "platform/qt/session_choice.hpp"

int main(int argc, char** argv) {
    // --help and --version answer before anything needs a display.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto reply = velmora::app::commandLineReply(arguments)) {
        std::fputs(reply->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A Wayland compositor with the layer shell gets the native window; else X11 or XWayland.
    const velmora::platform::qt::SessionChoice session = velmora::platform::qt::prepareSession();
    if (!session.notice.empty()) {
        std::fprintf(stderr, "%s\n", session.notice.c_str());
    }
    if (!session.problem.empty()) {
        std::fprintf(stderr, "%s\n", session.problem.c_str());
        return 1;
    }
    // Whole device pixels per logical pixel, so every Surface pixel stays a sharp square and
    // the outline lands on the same device pixels as the panes. Rounded down (120 and 144 dpi
    // give 1, 192 gives 2): the program's pixel is this logical pixel, at 15 twips.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    // Qt sees the program name only: every other argument is ignored, Qt's own options too.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    velmora::platform::qt::QtPlatform platform(application);
    return velmora::app::run(platform);
}
