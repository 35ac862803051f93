/*
 * Ties the window, the menu, the timer and the snow scene together. The constructor wires the
 * handlers, and Load then restores or chooses the settings and ends in ResetScene, which shapes
 * the window and rebuilds the scene from the menu's checked items. After that the timer advances
 * the scene, and a right click may change the choices and lead to another reset. The menu holds
 * the choices, and mC only reports that one was made while the popup was open.
 */
#include "app/main_window.hpp"

#include "app/settings_file.hpp"
#include "art/art.hpp"
#include "scene/units.hpp"
#include "shapes/window_helpers.hpp"
#include "shapes/window_shaping.hpp"

namespace velmora::app {
namespace {

// A stored index outside its group's range starts the group with its first-start default.
int StoredIndex(Group group, const std::string& text) {
    // Text without a number reads as 0, which is in range and so selects the first item. For the
    // window type, with six items, "5" is kept while "6" and "-1" give the default.
    const std::optional<std::int16_t> index = ReadIndex(text);
    if (!index || *index < 0 || *index >= Info(group).itemCount) {
        return Info(group).firstStartDefault;
    }
    return *index;
}

}  // namespace

float CentredOffset(float screenTwips, float windowTwips) {
    // A screen of 15360 and a window of 4005 differ by 11355, which gives 5677. A window larger
    // than the screen gives a negative offset.
    const std::int32_t difference = scene::roundHalfEven(screenTwips - windowTwips);
    return static_cast<float>(difference / 2);
}

MainWindow::MainWindow(platform::Platform& platform)
    : platform_(platform),
      settings_(platform),
      form1_(platform.screenScale(), platform.createWindow(kMainFormName), kMainFormName),
      picture1_(art::backdrop().view()),
      timer1_(platform.createTimer()),
      menu_(platform, settings_,
            {[this] { mC = true; }, [this] { return form1_.Left(); },
             [this] { return form1_.Top(); }}),
      context_{form1_.canvas(), menu_, random_, picture1_,
               [this] { shell::ShowAndLetEventsRun(form1_.window(), platform_); }} {
    // Unloading the main window at the end only stops it: the process ends right after.
    platform_.forms().load(kMainFormName, [this] {
        timer1_->setEnabled(false);
        form1_.SetVisible(false);
    });
    form1_.window().setMouseDownHandler([this](platform::MouseButton b) { MouseDown(b); });
    timer1_->setHandler([this] { Timer1_Timer(); });
    timer1_->setInterval(kTimerInterval);
    timer1_->setEnabled(true);
    // A monitor that goes or shrinks can take the window with it.
    platform_.setMonitorsChangedHandler([this] { KeepReachable(); });
}

MainWindow::~MainWindow() {
    // The handler captures this window, and the platform outlives it, so a later monitor change
    // would otherwise call into a destroyed object.
    platform_.setMonitorsChangedHandler(nullptr);
}

void MainWindow::Load() {
    scene_.FillTables();
    random_.Seed(platform_.clockMillis());
    // The WINDOW key also marks a first start: while it is empty, the other keys are not read at
    // all.
    const std::string w = ReadSetting(settings_, kSection, "WINDOW");
    if (w.empty()) {
        // These indexes repeat the firstStartDefault values of the menu's group table; change both
        // together.
        menu_.Check(Group::WindowType, 0);
        menu_.Check(Group::SnowAmount, 2);
        menu_.Check(Group::SnowStrength, 1);
        menu_.Check(Group::Effect, 0);
        // Shaping comes before centring because it gives the form the width and height used below.
        // Shape 1 belongs to item 0, checked above.
        shapes::ShapeWindow(platform_, 1, form1_, true);
        const platform::PixelSize screen = platform_.screenSize();
        const platform::ScreenScale& scale = platform_.screenScale();
        form1_.SetLeft(
            CentredOffset(static_cast<float>(screen.width) * scale.twipsPerPixelX, form1_.Width()));
        form1_.SetTop(CentredOffset(static_cast<float>(screen.height) * scale.twipsPerPixelY,
                                    form1_.Height()));
    } else {
        menu_.Check(Group::WindowType, StoredIndex(Group::WindowType, w));
        menu_.Check(Group::SnowAmount,
                    StoredIndex(Group::SnowAmount, ReadSetting(settings_, kSection, "COUNT")));
        menu_.Check(Group::SnowStrength,
                    StoredIndex(Group::SnowStrength, ReadSetting(settings_, kSection, "POWER")));
        menu_.Check(Group::Effect,
                    StoredIndex(Group::Effect, ReadSetting(settings_, kSection, "EFFECT")));
        form1_.SetLeft(ReadPosition(ReadSetting(settings_, kSection, "XPOS")));
        form1_.SetTop(ReadPosition(ReadSetting(settings_, kSection, "YPOS")));
    }
    ResetScene();
}

void MainWindow::ResetScene() {
    // The menu counts from 0 and the shapes from 1. An item must be checked by now, as -1 would
    // ask for shape 0.
    const int t = menu_.SelectedIndex(Group::WindowType);
    shapes::ShapeWindow(platform_, t + 1, form1_, true);
    // Once sized, before it is shown: a stored place from another arrangement of monitors, or
    // a smaller shape at a place near an edge, must not leave it out of reach.
    KeepReachable();
    shapes::MakeTopmost(form1_);
    scene::RebuildScene(scene_, context_);
}

void MainWindow::KeepReachable() {
    platform::Window& window = form1_.window();
    const platform::PixelPoint at = window.pixelPosition();
    const platform::PixelPoint placed =
        platform::PlaceOnMonitors(at, window.pixelSize(), platform_.monitors());
    // A window that is already within reach is not moved.
    if (placed != at) {
        window.setPixelPosition(placed);
    }
}

void MainWindow::MouseDown(platform::MouseButton button) {
    if (button == platform::MouseButton::Right) {
        // The timer rests while the menu is open, so the scene does not step with choices half
        // changed. Clearing mC first makes it speak for this popup alone; the version item leaves
        // it false, and the scene then goes on without a rebuild.
        timer1_->setEnabled(false);
        mC = false;
        platform_.popupMenu(menu_.mpop());
        if (mC) {
            ResetScene();
        }
        timer1_->setEnabled(true);
    }
    if (button == platform::MouseButton::Left) {
        shapes::BeginWindowDrag(platform_, form1_);
    }
}

void MainWindow::Timer1_Timer() {
    // Off during the step, so that no further tick can enter StepScene while one is still under
    // way.
    timer1_->setEnabled(false);
    scene::StepScene(scene_, context_);
    timer1_->setEnabled(true);
}

}  // namespace velmora::app
