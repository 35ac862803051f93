// The layer surfaces: a top-level widget given the role of a surface on the overlay layer
// (exclusive zone -1, no task-manager entry, above ordinary windows), placed on an output, and
// the main window that is one.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/qt/qt_window.hpp"
#include "platform/qt/wayland/frame_surface.hpp"
#include "platform/qt/wayland/pointer.hpp"
#include "platform/qt/wayland/presenter.hpp"
#include "platform/qt/wayland/surface_watch.hpp"

class QWidget;
struct wl_callback;
struct zwlr_layer_surface_v1;

namespace velmora::platform::qt::wayland {

class Shell;

// Given each time Qt makes the widget a new wl_surface (on every show after a hide).
// Construct before the widget is first shown.
class LayerSurface : public DragTarget {
  public:
    // Positioned: anchored top-left, the margins being the position relative to its output.
    // Centred: anchored nowhere, so the compositor centres it on its output.
    enum class Placement { Positioned, Centred };

    LayerSurface(Shell& shell, QWidget& widget, Placement placement);
    ~LayerSurface();
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    // In Qt's global coordinates (the outputs' logical layout), which the widget keeps too.
    void setPosition(QPoint position);
    void setSize(QSize size);
    // None normally; exclusive while a menu or a dialog of ours needs the keys.
    void setKeyboardExclusive(bool exclusive);
    // Exclusive again, asked anew, for a compositor that moved the keyboard away.
    void reclaimKeyboard();
    // One of the shell's layers (overlay, top...).
    void setLayer(std::uint32_t layer);
    // What Qt has asked of the surface (its input region) applied now: where our own frames
    // show the picture, Qt commits the surface only when it paints.
    void commitPending();

    // From a left press on the surface on: the surface follows the pointer until the button
    // is released. Each new position is reported to the moved handler.
    void beginDrag();
    void setMovedHandler(std::function<void(QPoint)> handler) { moved_ = std::move(handler); }
    // Told the wl_surface once its role lets it take a buffer (after the first configure), and
    // null before Qt drops it.
    void setSurfaceHandler(std::function<void(wl_surface*)> handler) {
        surfaceReady_ = std::move(handler);
    }
    // A surface of another connection that shows, moves and steps between layers with this one.
    void setMirror(FrameSurface* mirror) { mirror_ = mirror; }

    wl_surface* surface() const { return surface_; }
    zwlr_layer_surface_v1* role() const { return layer_; }
    QWidget& widget() { return widget_; }
    bool positioned() const { return placement_ == Placement::Positioned; }

    // DragTarget
    wl_surface* dragSurface() const override { return surface_; }
    QPoint dragOrigin() const override { return confirmed_; }
    void dragTo(QPoint position, QPointF pointer) override;
    void dragEnded() override;

  private:
    struct Confirmation {
        LayerSurface* owner;
        QPoint origin;
    };

    static void confirmed(void* data, wl_callback* callback, std::uint32_t);
    static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* layer);

    void attach();
    void detach();
    void tellSurface();
    void untellSurface();
    void createRole();
    void moveToOutput(QScreen* screen);
    void forgetConfirmations();
    // Has the places the surface left on its output painted anew.
    void sweepTrail();
    void holdPainting(bool hold);
    // A new wl_surface for the widget, on the output where it now belongs.
    void rehome();
    QScreen* screenForPosition() const;

    Shell& shell_;
    QWidget& widget_;
    Placement placement_;
    SurfaceWatch watch_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    QPointer<QScreen> screen_;  // the output the surface is on
    QPoint outputOrigin_;
    QPoint position_;
    QSize size_;
    bool exclusive_ = false;
    std::uint32_t layerIndex_;
    bool configured_ = false;
    bool held_ = false;  // Qt's painting, until the first configure
    QPoint confirmed_;  // the origin the compositor has answered for
    std::vector<Confirmation*> pending_;
    QRect trail_;  // where the surface was on its output since the last sweep

    std::function<void(QPoint)> moved_;
    std::function<void(wl_surface*)> surfaceReady_;
    bool told_ = false;  // surfaceReady_ has the current surface
    FrameSurface* mirror_ = nullptr;
};

// The main window on the native path: a positioned layer surface of ours showing ARGB buffers
// of our own (the presenter), transparent outside the outline; the outline (the QWindow's
// mask) is the surface's input region.
class LayerWindow : public QtWindow {
  public:
    LayerWindow(Shell& shell, std::string_view title);
    ~LayerWindow() override;

    // Followed from our own pointer: there is no system move for a layer surface.
    void runInteractiveMove() override;
    bool hasPaintedShaped() const override;

  protected:
    void sizeChanged() override;
    void positionChanged() override;
    void outlineChanged() override;
    bool presentOwn(const PixelRect& rect) override;
    bool drawsItself() const override { return frames_ != nullptr || qtFrames_ != nullptr; }

  private:
    class ScaleWatch;

    // Device pixels per Surface pixel, asked of Qt only when it may have changed (a show, a
    // screen change, an expose): the question costs more than the rest of a frame's sending.
    int scale_ = 1;
    std::unique_ptr<ScaleWatch> scaleWatch_;
    // The picture, on a connection of our own; none where that cannot be had.
    std::unique_ptr<FrameSurface> frames_;
    // On Qt's surface: the picture where there is no frames_, else a transparent buffer that
    // maps the surface for its input region. None without wl_shm: Qt paints.
    std::unique_ptr<Presenter> qtFrames_;
    std::unique_ptr<LayerSurface> layer_;
};

}  // namespace velmora::platform::qt::wayland
