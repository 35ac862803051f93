// A form of the program on the Qt desktop: a frameless, stay-on-top tool window that shows
// the form's Surface 1:1 and is cut to its outline with an X Shape.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/qt/wayland_shell.hpp"
#include "platform/qt/x11_presenter.hpp"
#include "platform/qt/x11_session.hpp"
#include "platform/qt/x11_visibility.hpp"
#include "platform/window.hpp"

namespace velmora::platform::qt {

class QtWindow;

// Where the primary monitor's top-left corner lies on the desktop, in Qt's logical pixels: the
// origin of the program's window positions.
QPoint primaryOrigin();

// The native side of a QtWindow: paints the Surface, turns presses into the form's events and
// carries out the drag-move.
class SurfaceWidget : public QWidget {
  public:
    explicit SurfaceWidget(QtWindow& owner);

  protected:
    QPaintEngine* paintEngine() const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QtWindow& owner_;
};

class QtWindow : public Window {
  public:
    explicit QtWindow(std::string_view title);
    ~QtWindow() override;

    Surface& surface() override { return surface_; }
    void setPixelSize(PixelSize size) override;
    PixelSize pixelSize() const override;
    void setPixelPosition(PixelPoint position) override;
    PixelPoint pixelPosition() const override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void makeTopmost() override;
    bool setOutline(const RectRegion& outline) override;
    std::optional<RectRegion> outline() const override { return outline_; }
    void releaseCapture() override;
    void runInteractiveMove() override;
    void setMouseDownHandler(std::function<void(MouseButton)> handler) override {
        mouseDown_ = std::move(handler);
    }

    QWidget& widget() { return *widget_; }

    // Shows what the Surface marked dirty since the last frame, unless nobody can see the
    // window; true when a frame went out.
    bool presentDirty();
    // Reads the Surface once in address order, so that it is in the caches for a tick.
    void warmSurface() const;
    // Whether the window has painted itself on screen since it was given an outline.
    bool hasPaintedShaped() const { return paintedShaped_; }

  private:
    friend class SurfaceWidget;

    // The left-press move: armed by runInteractiveMove and followed by hand, handed to the
    // window manager at the first motion past the drag distance, or followed by hand to the end
    // where no manager can move it.
    enum class Drag { Idle, Armed, Passed, System, Follow };

    void show();
    void pressed(QMouseEvent& event);
    void moved(QMouseEvent& event);
    void released(QMouseEvent& event);

    Surface surface_;
    std::optional<RectRegion> outline_;
    std::function<void(MouseButton)> mouseDown_;
    std::unique_ptr<SurfaceWidget> widget_;
    std::unique_ptr<X11Presenter> presenter_;  // none: Qt paints through its backing store
    std::unique_ptr<wayland::LayerWindow> layer_;  // the native Wayland path only
    std::unique_ptr<NoShadow> noShadow_;
    std::unique_ptr<X11Visibility> visibility_;  // X11 only
    bool paintedShaped_ = false;
    Drag drag_ = Drag::Idle;
    QPoint pressGlobal_;
    QPoint grabOffset_;  // pointer minus window position, for the hand-made move
};

}  // namespace velmora::platform::qt
