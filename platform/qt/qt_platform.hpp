// The Linux desktop platform: Qt 6 Widgets on X11, or on Wayland with the layer shell.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini/ini_profile.hpp"
#include "platform/test_settings.hpp"
#include "platform/platform.hpp"
#include "platform/rect_regions.hpp"

class QAbstractEventDispatcher;
class QApplication;
class QScreen;

namespace velmora::platform::qt {

class QtWindow;
namespace wayland {
class Shell;
}

class QtPlatform : public Platform {
  public:
    // Needs the QApplication to exist.
    explicit QtPlatform(QApplication& application);
    ~QtPlatform() override;

    const ScreenScale& screenScale() const override { return scale_; }
    PixelSize screenSize() const override;

    std::unique_ptr<Window> createWindow(std::string_view title) override;
    std::unique_ptr<Timer> createTimer() override;
    RegionServices& regions() override { return regions_; }

    void popupMenu(MenuNode& root) override;
    void showModalDialog(const DialogModel& dialog) override;
    void messageBox(std::string_view text) override;

    void processPendingEvents() override;
    int runEventLoop() override;
    [[noreturn]] void endProcess(int exitCode) override;

    ExecutableLocation executable() const override { return executable_; }
    std::string userSettingsFile() const override { return userSettingsFile_; }
    ProfileStore& profile() override { return profile_; }
    std::uint64_t clockMillis() const override;
    bool readDragFullWindows(std::int32_t& value) override;
    bool writeDragFullWindows(std::int32_t value) override;
    std::vector<Monitor> monitors() const override;
    void setMonitorsChangedHandler(std::function<void()> handler) override {
        monitorsChanged_ = std::move(handler);
    }

  private:
    void watchScreen(QScreen* screen);
    void noteMonitorsChanged();

    void presentDirtySurfaces();
    // For the process benchmark's launch time, asked for by VELMORA_TRACE_FIRST_FRAME: the
    // first shaped frame on screen is told once on standard error, by a handler of its own
    // rather than a check in every pass of the loop.
    void traceFirstFrame(QAbstractEventDispatcher& dispatcher);

    QApplication& application_;
    ExecutableLocation executable_;
    std::string userSettingsFile_;
    TestSettings testing_;
    std::uint64_t ticks_ = 0;            // ticks run
    std::uint64_t framesPresented_ = 0;  // for testing_.traceFrames
    ScreenScale scale_;
    RectRegionServices regions_;
    ini::IniProfileStore profile_;
    std::unique_ptr<wayland::Shell> native_;  // the native Wayland path only
    std::vector<QtWindow*> windows_;  // alive; each removes itself when destroyed
    QObject context_;                 // owns the signal connections
    QMetaObject::Connection firstFrameTrace_;
    std::function<void()> monitorsChanged_;
    bool monitorsChangePending_ = false;
};

}  // namespace velmora::platform::qt
