// The Qt backend's monitors on Qt's offscreen platform with two screens, the primary one not at
// the desktop's origin: the list starts with the primary at 0,0, and window positions are
// measured from that corner too, so a stored place means the same spot on every arrangement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPoint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/qt/qt_platform.hpp"
#include "platform/qt/qt_window.hpp"

namespace velmora::platform::qt {
namespace {

// Qt's offscreen platform makes the leftmost screen the primary one: here at 0,100 of the
// desktop, with a larger one right of it that reaches 100 px higher.
constexpr const char* kScreens = R"({"screens": [
  {"name": "primary", "x": 0, "y": 100, "width": 800, "height": 600, "logicalDpi": 96},
  {"name": "right", "x": 800, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})";

Monitor Whole(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return {{left, top, right, bottom}, {left, top, right, bottom}};
}

TEST(QtMonitors, ThePrimaryFirstAndEveryOneFromItsTopLeftCorner) {
    QtPlatform platform(*qApp);
    const std::vector<Monitor> want = {Whole(0, 0, 800, 600), Whole(800, -100, 1824, 668)};
    EXPECT_EQ(platform.monitors(), want);
}

TEST(QtMonitors, WindowPositionsAreMeasuredFromThePrimaryCorner) {
    QtPlatform platform(*qApp);
    const std::unique_ptr<Window> window = platform.createWindow("Form1");
    auto& qtWindow = static_cast<QtWindow&>(*window);
    const struct {
        PixelPoint program;
        QPoint desktop;
    } cases[] = {{{0, 0}, {0, 100}}, {{900, -50}, {900, 50}}, {{-20, 30}, {-20, 130}}};
    for (const auto& c : cases) {
        window->setPixelPosition(c.program);
        EXPECT_EQ(qtWindow.widget().pos(), c.desktop) << c.program.x << "," << c.program.y;
        EXPECT_EQ(window->pixelPosition(), c.program);
    }
}

}  // namespace
}  // namespace velmora::platform::qt

int main(int argc, char** argv) {
    // The offscreen platform with the screens above: no display is needed, and none is touched.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() /
        ("velmora-qt-screens-" + std::to_string(QCoreApplication::applicationPid()) + ".json");
    std::ofstream(config) << velmora::platform::qt::kScreens;
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str());
    QApplication application(argc, argv);
    std::filesystem::remove(config);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
