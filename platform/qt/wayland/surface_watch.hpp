// The wl_surfaces that Qt makes and drops for a widget's window.
#pragma once

#include <QObject>
#include <functional>

class QWidget;
class QWindow;
struct wl_surface;

namespace velmora::platform::qt::wayland {

// The wl_surface that Qt made for a widget's window now; none between a hide and a show.
wl_surface* surfaceOf(QWidget& widget);

// Qt's platform window of a QWindow announces each wl_surface it makes (QWaylandWindow's
// signals, reached by name: Qt ships no header for them). A widget's first wl_surface comes
// with its platform window, before anyone can listen: its show tells. A role object must go
// before its wl_surface, and Qt 6.8 tells of a dropped surface only once it is destroyed; so
// the end is told when the window is hidden or its platform window is about to go, both before
// Qt's platform window drops the surface, and Qt's own signal is only the last resort.
class SurfaceWatch : public QObject {
    Q_OBJECT
  public:
    void watch(QWidget& widget, std::function<void()> created, std::function<void()> destroyed);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void surfaceCreated();
    void surfaceDestroyed();

  private:
    void follow(QWindow* window);

    QWidget* widget_ = nullptr;
    QWindow* window_ = nullptr;
    QObject* watched_ = nullptr;
    std::function<void()> created_;
    std::function<void()> destroyed_;
};

}  // namespace velmora::platform::qt::wayland
