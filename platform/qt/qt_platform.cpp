// The Linux desktop platform: screen facts from Qt, the forms on X11 or as layer surfaces on
// Wayland, the process from /proc.
#include "platform/qt/qt_platform.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/qt/qt_dialog.hpp"
#include "platform/qt/qt_menu.hpp"
#include "platform/qt/qt_timer.hpp"
#include "platform/qt/qt_window.hpp"
#include "platform/qt/wayland/shell.hpp"
#include "platform/qt/x11_window.hpp"
#include "platform/system_paths.hpp"

namespace velmora::platform::qt {

namespace {

ExecutableLocation runningExecutable() {
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        // Without /proc the settings file falls back to the working folder.
        return ExecutableLocation{std::string("."), std::string("velmora"), '/'};
    }
    const std::filesystem::path exe(withoutDeletedMark(link.string(), [](const std::string& p) {
        struct stat named {
        }, running{};
        return ::stat(p.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
               named.st_dev == running.st_dev && named.st_ino == running.st_ino;
    }));
    return ExecutableLocation{exe.parent_path().string(), exe.stem().string(), '/'};
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string userSettings() {
    return xdgSettingsFile(std::getenv("XDG_CONFIG_HOME"), homeFolder().c_str());
}

std::string userState() {
    return xdgStateFolder(std::getenv("XDG_STATE_HOME"), homeFolder().c_str());
}

}  // namespace

QtPlatform::QtPlatform(QApplication& application)
    : application_(application),
      executable_(runningExecutable()),
      userSettingsFile_(userSettings()),
      testing_(TestSettings::fromEnvironment()),
      native_(wayland::Shell::ofQt()) {
    profile_.setJournalFolder(userState());
    // The program has hidden forms and ends itself; closing a window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's pixel is Qt's logical pixel, 1/96 inch times the whole device scale that
    // main chose (the DPI over 96, rounded down), so it holds 15 twips at every DPI: at 120 or
    // 144 dpi the window keeps its 96 x 96 pixels with the outline exactly on them, at 192 it
    // doubles. Qt's logical inch would give 12 or 10, sizing the window past its outline.
    scale_.twipsPerPixelX = 15.0f;
    scale_.twipsPerPixelY = 15.0f;
    // Surfaces changed outside a tick (a rebuild after a menu choice) are shown before the
    // loop sleeps rather than at the next tick.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_,
                         [this] { presentDirtySurfaces(); });
        if (std::getenv("VELMORA_TRACE_FIRST_FRAME") != nullptr) {
            traceFirstFrame(*dispatcher);
        }
    }
    QObject::connect(&application, &QGuiApplication::screenAdded, &context_,
                     [this](QScreen* screen) {
                         watchScreen(screen);
                         noteMonitorsChanged();
                     });
    QObject::connect(&application, &QGuiApplication::screenRemoved, &context_,
                     [this](QScreen*) { noteMonitorsChanged(); });
    QObject::connect(&application, &QGuiApplication::primaryScreenChanged, &context_,
                     [this](QScreen*) { noteMonitorsChanged(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
}

QtPlatform::~QtPlatform() = default;

PixelSize QtPlatform::screenSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QSize size = screen->geometry().size();
    return {size.width(), size.height()};
}

std::vector<Monitor> QtPlatform::monitors() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return {};
    }
    const QPoint origin = primaryOrigin();
    const auto pixels = [&origin](const QRect& r) {
        const QRect moved = r.translated(-origin);
        return PixelRect{moved.left(), moved.top(), moved.left() + moved.width(),
                         moved.top() + moved.height()};
    };
    std::vector<Monitor> list{{pixels(primary->geometry()), pixels(primary->availableGeometry())}};
    // Only the screens of the primary one's desktop: a window cannot pass to another X screen.
    for (const QScreen* screen : primary->virtualSiblings()) {
        if (screen != primary) {
            list.push_back({pixels(screen->geometry()), pixels(screen->availableGeometry())});
        }
    }
    return list;
}

void QtPlatform::watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_,
                     [this](const QRect&) { noteMonitorsChanged(); });
}

void QtPlatform::noteMonitorsChanged() {
    // One change of the arrangement brings several signals (a screen removed, the primary
    // changed, another moved): the program hears of it once, after Qt has taken them all.
    if (monitorsChangePending_) {
        return;
    }
    monitorsChangePending_ = true;
    QTimer::singleShot(0, &context_, [this] {
        monitorsChangePending_ = false;
        if (monitorsChanged_) {
            const std::function<void()> handler = monitorsChanged_;
            handler();
        }
    });
}

std::unique_ptr<Window> QtPlatform::createWindow(std::string_view title) {
    std::unique_ptr<QtWindow> window =
        native_ ? native_->createWindow(title) : std::make_unique<X11Window>(title);
    // Presenting never touches a window that has gone.
    windows_.push_back(window.get());
    window->setDestroyedHandler([this](QtWindow* gone) {
        windows_.erase(std::remove(windows_.begin(), windows_.end(), gone), windows_.end());
    });
    return window;
}

std::unique_ptr<Timer> QtPlatform::createTimer() {
    // A tick draws at scattered places all over the Surface, which the 30 ms of sleep before it
    // have pushed out of the caches; one sweep in address order fetches it faster than those
    // scattered misses do (measured: about 50 us less CPU per tick with the snow on black or
    // fogging, about 10 us more with the backdrop, whose painting sweeps the Surface itself).
    return std::make_unique<QtTimer>([this] {
        if (testing_.tickLimit && ticks_ >= *testing_.tickLimit) {
            return false;
        }
        ++ticks_;
        for (const QtWindow* window : windows_) {
            window->warmSurface();
        }
        return true;
    });
}

void QtPlatform::popupMenu(MenuNode& root) {
    showPopupMenu(root, native_.get());
}

void QtPlatform::showModalDialog(const DialogModel& dialog) {
    // Opened from the menu of the main window, the one form on screen: the dialog is its own.
    QWidget* owner = nullptr;
    for (QtWindow* window : windows_) {
        if (window->isVisible()) {
            owner = &window->widget();
            break;
        }
    }
    showDialog(dialog, scale_, owner, native_.get());
}

void QtPlatform::messageBox(std::string_view text) {
    showMessage(text);
}

void QtPlatform::presentDirtySurfaces() {
    for (QtWindow* window : windows_) {
        if (window->presentDirty() && testing_.traceFrames) {
            std::fprintf(stderr, "velmora: frame %llu\n",
                         static_cast<unsigned long long>(++framesPresented_));
            std::fflush(stderr);
        }
    }
}

void QtPlatform::traceFirstFrame(QAbstractEventDispatcher& dispatcher) {
    // After the presenting, which was connected first; gone once it has told.
    firstFrameTrace_ = QObject::connect(
        &dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_, [this] {
            for (const QtWindow* window : windows_) {
                if (window->hasPaintedShaped()) {
                    // Wall-clock microseconds, to compare with the launcher's own clock.
                    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch());
                    std::fprintf(stderr, "velmora: first shaped frame at %lld us\n",
                                 static_cast<long long>(now.count()));
                    std::fflush(stderr);
                    QObject::disconnect(firstFrameTrace_);
                    return;
                }
            }
        });
}

void QtPlatform::processPendingEvents() {
    presentDirtySurfaces();
    QCoreApplication::processEvents();
}

int QtPlatform::runEventLoop() {
    return application_.exec();
}

void QtPlatform::endProcess(int exitCode) {
    std::fflush(nullptr);
    ::_exit(exitCode);
}

std::uint64_t QtPlatform::clockMillis() const {
    if (testing_.seed) {
        return *testing_.seed;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// X11 moves windows whole and keeps no such user setting.
bool QtPlatform::readDragFullWindows(std::int32_t&) {
    return false;
}
bool QtPlatform::writeDragFullWindows(std::int32_t) {
    return false;
}

}  // namespace velmora::platform::qt
