// A form of the program on the Qt desktop: a frameless, stay-on-top window that shows the
// form's Surface 1:1, cut to its outline. What is shared by the desktops' windows lives here;
// X11Window and wayland::LayerWindow give it its place on theirs.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/window.hpp"

class QRegion;

namespace velmora::platform::qt {

class QtWindow;

// Where the primary monitor's top-left corner lies on the desktop, in Qt's logical pixels: the
// origin of the program's window positions.
QPoint primaryOrigin();

// The outline as a QRegion; an empty outline is one pixel outside the window.
QRegion toQRegion(const RectRegion& region);

// The native side of a QtWindow: paints the Surface and turns presses into the form's events.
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
    virtual bool hasPaintedShaped() const { return paintedShaped_; }

    // Told once, when the window goes.
    void setDestroyedHandler(std::function<void(QtWindow*)> handler) {
        destroyed_ = std::move(handler);
    }

  protected:
    explicit QtWindow(std::string_view title);

    // What each desktop adds to the shared behaviour.
    virtual void sizeChanged() {}
    virtual void positionChanged() {}
    virtual void beforeShow() {}
    virtual void outlineChanged() {}
    // Whether anybody can see the window; while nobody can, no frame goes out and what changed
    // stays marked.
    virtual bool seen() const { return true; }
    // Puts the rectangle on screen by the window's own means; false: Qt paints it.
    virtual bool presentOwn(const PixelRect&) { return false; }
    // No paint engine: the window draws itself, Qt keeps no backing store for it.
    virtual bool drawsItself() const { return false; }
    virtual void leftPressed(QPoint) {}
    virtual void pointerMoved(QMouseEvent&) {}
    virtual void leftReleased() {}

    void notePaintedShaped() { paintedShaped_ = outline_.has_value(); }

    Surface surface_;
    std::optional<RectRegion> outline_;
    std::unique_ptr<SurfaceWidget> widget_;

  private:
    friend class SurfaceWidget;

    void show();
    void paint(QPaintEvent& event);
    void pressed(QMouseEvent& event);

    std::function<void(MouseButton)> mouseDown_;
    std::function<void(QtWindow*)> destroyed_;
    bool paintedShaped_ = false;
};

}  // namespace velmora::platform::qt
