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
    // Whole device pixels per logical pixel: the outline and the panes stay in step, and
    // every Surface pixel stays square and sharp.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    velmora::platform::qt::QtPlatform platform(application);
    return velmora::app::run(platform);
}
