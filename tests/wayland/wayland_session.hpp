// The program's Qt platform on the test compositor, made once per process: the compositor
// offers the layer shell, the start-up choice runs as the program runs it, then QApplication
// and the platform start on the compositor's socket in a runtime folder of the process's own.
#pragma once

#include <QPoint>
#include <functional>
#include <memory>
#include <string>

#include "platform/menu.hpp"
#include "platform/qt/qt_platform.hpp"
#include "test_compositor.hpp"

class QWidget;
struct wl_display;

namespace velmora::test::wl {

// The two outputs side by side, the primary one first.
inline const Box kFirstOutput{0, 0, 1024, 768};
inline const Box kSecondOutput{1024, 0, 800, 600};

class Session {
  public:
    // Made at the first call; ends with endSession.
    static Session& get();
    // The same on a compositor of these options, for a process of its own (a death test's).
    static Session& start(const Options& options);
    // The platform goes, Qt and the compositor stay: false when Qt's connection broke.
    bool endPlatform();

    TestCompositor& compositor() { return *compositor_; }
    platform::qt::QtPlatform& platform() { return *platform_; }
    bool choseNative() const { return choseNative_; }
    wl_display* display() const;

    // Until the program and the compositor have nothing left to tell each other: every request
    // sent has been read, every event sent has been handled, and the program, having handled
    // them, sent nothing new.
    void settle();
    // Settles until `done` holds; false when it still did not after a long while (a fault).
    bool settleUntil(const std::function<bool()>& done);

    // The compositor's name for the wl_surface that Qt has for the widget now.
    ObjectRef surfaceOf(QWidget& widget);

  private:
    friend void endSession();
    explicit Session(const Options& options);

    std::unique_ptr<TestCompositor> compositor_;
    bool choseNative_ = false;
    std::unique_ptr<platform::qt::QtPlatform> platform_;
};

// Ends the session's Qt side and its compositor, before the process ends.
void endSession();

// Ends a death test's process: status 0 when it had no failure. Its runtime folder goes too.
[[noreturn]] void ExitFromOwnProcess();

// Runs `inside` from the event loop that `call` spins (a menu's or a dialog's), then returns
// what `call` returns after. Whatever is still open after `inside` (a popup, a modal dialog)
// is closed so that the test goes on, and counts as a failure.
void runInside(const std::function<void()>& call, const std::function<void()>& inside);

// The open popup menu, if any.
QWidget* openMenu();
QWidget* openDialog();

}  // namespace velmora::test::wl
