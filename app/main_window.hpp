// Form1: the snow window. Start-up, the scene's reset after every choice, and the mouse.
#pragma once

#include <memory>

#include "app/menu_form.hpp"
#include "app/settings_file.hpp"
#include "platform/platform.hpp"
#include "scene/snow_scene.hpp"
#include "shell/form.hpp"

namespace velmora::app {

constexpr const char* kMainFormName = "Form1";
constexpr int kTimerInterval = 30;

// (screen - window) rounded half to even, then halved dropping the remainder.
float CentredOffset(float screenTwips, float windowTwips);

class MainWindow {
  public:
    explicit MainWindow(platform::Platform& platform);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void Load();
    void ResetScene();
    void MouseDown(platform::MouseButton button);
    void Timer1_Timer();
    // Brings the window back onto a monitor where none shows enough of it to reach.
    void KeepReachable();

    bool mC = false;

  private:
    platform::Platform& platform_;
    SettingsFile settings_;
    shell::Form form1_;
    platform::ImageView picture1_;
    std::unique_ptr<platform::Timer> timer1_;
    MenuForm menu_;
    scene::SnowScene scene_;
    scene::Random random_;
    scene::SceneContext context_;
};

}  // namespace velmora::app
