/*
 * Tells a pair of callbacks when the wl_surface behind a widget's window appears and when it is
 * about to go. The widget's show event leads to follow(), which hooks the QWindow and its platform
 * window; from then on their events and signals reach the same two slots. Callbacks run
 * synchronously, so a role can be dropped while its surface still exists.
 */
#include "platform/qt/wayland/surface_watch.hpp"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

namespace velmora::platform::qt::wayland {

wl_surface* surfaceOf(QWidget& widget) {
    QWindow* window = widget.windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || native == nullptr) {
        return nullptr;
    }
    return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
}

void SurfaceWatch::watch(QWidget& widget, std::function<void()> created,
                         std::function<void()> destroyed) {
    widget_ = &widget;
    created_ = std::move(created);
    destroyed_ = std::move(destroyed);
    widget.installEventFilter(this);
}

// Returns false throughout: the events are only observed and still reach their receivers.
bool SurfaceWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ && event->type() == QEvent::Show) {
        follow(widget_->windowHandle());
        surfaceCreated();
    } else if (watched == window_ && event->type() == QEvent::PlatformSurface &&
               static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        surfaceDestroyed();
    }
    return false;
}

void SurfaceWatch::surfaceCreated() {
    if (created_) {
        created_();
    }
}

// One surface can be reported gone several times (hidden, platform window about to go, Qt's own
// signal), so the callback has to bear repeats.
void SurfaceWatch::surfaceDestroyed() {
    if (destroyed_) {
        destroyed_();
    }
}

// The two halves are checked separately, because the same QWindow can get a new platform window.
void SurfaceWatch::follow(QWindow* window) {
    if (window != nullptr && window != window_) {
        if (window_ != nullptr) {
            window_->removeEventFilter(this);
            QObject::disconnect(window_, nullptr, this, nullptr);
        }
        window_ = window;
        window_->installEventFilter(this);
        // QWindow tells of the change before it asks its platform window to hide.
        connect(window_, &QWindow::visibleChanged, this,
                [this](bool visible) {
                    if (!visible) {
                        surfaceDestroyed();
                    }
                },
                Qt::DirectConnection);
        // Forgetting the pointer keeps follow() from later unhooking a window that is gone.
        connect(window_, &QObject::destroyed, this, [this] { window_ = nullptr; });
    }
    // QPlatformWindow is no QObject, so this casts across to the QObject side of the concrete
    // class and gives null where there is none.
    auto* platform = window != nullptr ? dynamic_cast<QObject*>(window->handle()) : nullptr;
    if (platform == nullptr || platform == watched_) {
        return;
    }
    if (watched_ != nullptr) {
        QObject::disconnect(watched_, nullptr, this, nullptr);
    }
    watched_ = platform;
    // Connected by name at run time; direct, so that the callback finishes before Qt goes on.
    connect(platform, SIGNAL(wlSurfaceCreated()), this, SLOT(surfaceCreated()),
            Qt::DirectConnection);
    connect(platform, SIGNAL(wlSurfaceDestroyed()), this, SLOT(surfaceDestroyed()),
            Qt::DirectConnection);
    connect(platform, &QObject::destroyed, this, [this] { watched_ = nullptr; });
}

}  // namespace velmora::platform::qt::wayland
