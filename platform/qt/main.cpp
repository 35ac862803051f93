// The `velmora` executable: the Qt platform under the program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/velmora_app.hpp"
#include "platform/qt/qt_platform.hpp"
#include "platform/qt/x11_session.hpp"

int main(int argc, char** argv) {
    const std::string problem = velmora::platform::qt::prepareDisplay();
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // Whole device pixels per logical pixel, so every Surface pixel stays a sharp square and
    // the outline lands on the same device pixels as the panes. Rounded down (120 and 144 dpi
    // give 1, 192 gives 2): the program's pixel is this logical pixel, at 15 twips.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    QApplication application(argc, argv);
    if (const std::string other = velmora::platform::qt::checkPlatform(); !other.empty()) {
        std::fprintf(stderr, "%s\n", other.c_str());
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("velmora"));
    velmora::platform::qt::QtPlatform platform(application);
    return velmora::app::run(platform);
}
