// Layer-shell roles for Qt's own wl_surfaces. Qt leaves a window with
// Qt::BypassWindowManagerHint without a role of its own (QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT)
// and shows it exposed at once; its painting is held from the role's first commit until the
// compositor's configure, which comes on our queue, so the show waits for no answer.
#include "platform/qt/wayland/layer_window.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>
#include <algorithm>
#include <cmath>

#include "platform/qt/device_scale.hpp"
#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/protocols.hpp"
#include "platform/qt/wayland/shell.hpp"
#include "platform/qt/wayland/stale_sweep.hpp"

namespace velmora::platform::qt::wayland {

LayerSurface::LayerSurface(Shell& shell, QWidget& widget, Placement placement)
    : shell_(shell),
      widget_(widget),
      placement_(placement),
      layerIndex_(ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY) {
    // Qt's wl_surface gets no role of Qt's own: ours is given.
    widget_.setWindowFlag(Qt::BypassWindowManagerHint);
    watch_.watch(widget_, [this] { attach(); }, [this] { detach(); });
    shell_.add(*this);
}

LayerSurface::~LayerSurface() {
    detach();
    shell_.remove(*this);
}

void LayerSurface::setPosition(QPoint position) {
    if (layer_ != nullptr && configured_) {
        trail_ = trail_.united(QRect(position_, size_));
    }
    position_ = position;
    if (layer_ == nullptr) {
        return;
    }
    if (placement_ == Placement::Positioned && !shell_.pointer().dragging(*this) &&
        screenForPosition() != screen_) {
        rehome();  // placed on another output: a surface there (a drag waits for its end)
        return;
    }
    const QPoint margin = position_ - outputOrigin_;
    zwlr_layer_surface_v1_set_margin(layer_, margin.y(), 0, 0, margin.x());
    wl_surface_commit(surface_);
    if (mirror_ != nullptr) {
        mirror_->setMargin(margin);
    }
    // The origin counts as the compositor's once it has answered this sync.
    auto* confirmation = new Confirmation{this, position_};
    wl_callback* callback = wl_display_sync(shell_.connection().wrapper());
    static const wl_callback_listener listener = {confirmed};
    wl_callback_add_listener(callback, &listener, confirmation);
    pending_.push_back(confirmation);
    shell_.connection().flush();
    if (!shell_.pointer().dragging(*this)) {
        sweepTrail();
    }
}

void LayerSurface::sweepTrail() {
    if (!trail_.isEmpty() && screen_ != nullptr) {
        const QRect output = screen_->geometry();
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        shell_.staleSweep().sweep(
            static_cast<wl_output*>(native->nativeResourceForScreen("output", screen_)),
            trail_.intersected(output).translated(-output.topLeft()));
    }
    trail_ = QRect();
}

void LayerSurface::setSize(QSize size) {
    size_ = size;
    if (layer_ != nullptr) {
        // Goes out with Qt's next buffer, which has the new size.
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(size.width()),
                                       static_cast<std::uint32_t>(size.height()));
        shell_.connection().flush();
        if (mirror_ != nullptr) {
            mirror_->setSize(size);
        }
    }
}

void LayerSurface::setLayer(std::uint32_t layer) {
    layerIndex_ = layer;
    if (layer_ != nullptr &&
        shell_.connection().layerShellVersion() >= ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION) {
        zwlr_layer_surface_v1_set_layer(layer_, layer);
        wl_surface_commit(surface_);
        shell_.connection().flush();
    }
    if (layer_ != nullptr && mirror_ != nullptr) {
        mirror_->setLayer(layer);
    }
}

void LayerSurface::commitPending() {
    if (layer_ != nullptr && configured_) {
        wl_surface_commit(surface_);
        shell_.connection().flush();
    }
}

void LayerSurface::setKeyboardExclusive(bool exclusive) {
    exclusive_ = exclusive;
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, exclusive ? 1 : 0);
        wl_surface_commit(surface_);
        shell_.connection().flush();
    }
}

void LayerSurface::reclaimKeyboard() {
    if (layer_ == nullptr || !exclusive_) {
        return;
    }
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0);
    wl_surface_commit(surface_);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 1);
    wl_surface_commit(surface_);
    shell_.connection().flush();
}

void LayerSurface::beginDrag() {
    if (layer_ != nullptr) {
        shell_.pointer().startDrag(*this);
    }
}

void LayerSurface::dragTo(QPoint position, QPointF pointer) {
    if (position != position_) {
        setPosition(position);
        if (moved_) {
            moved_(position);
        }
    }
    // The window goes with the pointer onto each output it crosses.
    QScreen* under = QGuiApplication::screenAt(pointer.toPoint());
    if (layer_ != nullptr && under != nullptr && screen_ != nullptr && under != screen_) {
        moveToOutput(under);
    }
}

void LayerSurface::dragEnded() {
    // A window whose middle now lies on another output moves to that output.
    if (placement_ == Placement::Positioned && layer_ != nullptr) {
        if (QScreen* screen = screenForPosition(); screen != nullptr && screen != screen_) {
            moveToOutput(screen);
        }
    }
    sweepTrail();
}

void LayerSurface::rehome() {
    QTimer::singleShot(0, &widget_, [this] {
        if (widget_.isVisible()) {
            widget_.hide();
            widget_.show();
        }
    });
}

void LayerSurface::confirmed(void* data, wl_callback* callback, std::uint32_t) {
    auto* confirmation = static_cast<Confirmation*>(data);
    wl_callback_destroy(callback);
    if (LayerSurface* owner = confirmation->owner) {
        owner->confirmed_ = confirmation->origin;
        auto& pending = owner->pending_;
        pending.erase(std::remove(pending.begin(), pending.end(), confirmation), pending.end());
    }
    delete confirmation;
}

void LayerSurface::configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                             std::uint32_t, std::uint32_t) {
    auto* self = static_cast<LayerSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->configured_ = true;
    self->holdPainting(false);  // repaints the whole window
    self->tellSurface();
}

void LayerSurface::tellSurface() {
    if (!told_ && configured_ && surface_ != nullptr && surfaceReady_) {
        told_ = true;
        surfaceReady_(surface_);
    }
}

void LayerSurface::closed(void* data, zwlr_layer_surface_v1*) {
    // The output went away: the window comes back on one that is still there.
    auto* self = static_cast<LayerSurface*>(data);
    self->detach();
    self->rehome();
}

QScreen* LayerSurface::screenForPosition() const {
    const QPoint middle = position_ + QPoint(size_.width() / 2, size_.height() / 2);
    if (QScreen* screen = QGuiApplication::screenAt(middle)) {
        return screen;
    }
    if (QScreen* screen = QGuiApplication::screenAt(position_)) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}

void LayerSurface::attach() {
    wl_surface* surface = surfaceOf(widget_);
    if (shell_.connection().layerShell() == nullptr || surface == nullptr || surface == surface_) {
        return;
    }
    detach();
    surface_ = surface;
    size_ = widget_.size();
    screen_ = nullptr;
    if (placement_ == Placement::Positioned) {
        position_ = widget_.pos();
        screen_ = screenForPosition();
    }
    createRole();
}

void LayerSurface::createRole() {
    Connection& connection = shell_.connection();
    wl_output* output = nullptr;
    outputOrigin_ = QPoint();
    if (screen_ != nullptr) {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        output = static_cast<wl_output*>(native->nativeResourceForScreen("output", screen_));
        outputOrigin_ = screen_->geometry().topLeft();
    }
    layer_ = zwlr_layer_shell_v1_get_layer_surface(connection.layerShell(), surface_, output,
                                                   layerIndex_, "velmora");
    static const zwlr_layer_surface_v1_listener listener = {configure, closed};
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(size_.width()),
                                   static_cast<std::uint32_t>(size_.height()));
    if (placement_ == Placement::Positioned) {
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        const QPoint margin = position_ - outputOrigin_;
        zwlr_layer_surface_v1_set_margin(layer_, margin.y(), 0, 0, margin.x());
    }
    // Above everything and reserving nothing: other surfaces' zones do not push it.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, exclusive_ ? 1 : 0);
    // The first commit carries no buffer, and Qt paints nothing until the configure has been
    // acknowledged: a buffer before it would be a protocol error.
    configured_ = false;
    holdPainting(true);
    wl_surface_commit(surface_);
    connection.flush();
    if (mirror_ != nullptr) {
        mirror_->show(screen_, position_ - outputOrigin_, size_, layerIndex_);
    }
    confirmed_ = position_;
}

void LayerSurface::moveToOutput(QScreen* screen) {
    // The same wl_surface with a new role on that output: the press and its drag stay with the
    // surface. A new role starts from an unmapped surface, so the old picture goes with the
    // old role (a surface hanging off its output leaves stale pictures on the next one).
    shell_.pointer().expectLeave(*this);
    trail_ = trail_.united(QRect(position_, size_));
    sweepTrail();
    forgetConfirmations();
    untellSurface();  // unmapped: the new role's first configure asks for a buffer again
    zwlr_layer_surface_v1_destroy(layer_);
    layer_ = nullptr;
    wl_surface_attach(surface_, nullptr, 0, 0);
    wl_surface_commit(surface_);
    screen_ = screen;
    createRole();
}

void LayerSurface::forgetConfirmations() {
    for (Confirmation* confirmation : pending_) {
        confirmation->owner = nullptr;  // answered later, for nobody
    }
    pending_.clear();
}

void LayerSurface::holdPainting(bool hold) {
    if (hold != held_) {
        held_ = hold;
        widget_.setUpdatesEnabled(!hold);
    }
}

void LayerSurface::untellSurface() {
    if (told_) {
        told_ = false;
        if (surfaceReady_) {
            surfaceReady_(nullptr);
        }
    }
}

void LayerSurface::detach() {
    untellSurface();
    if (mirror_ != nullptr) {
        mirror_->hide();
    }
    forgetConfirmations();
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_destroy(layer_);
        layer_ = nullptr;
        shell_.connection().flush();
    }
    surface_ = nullptr;
    holdPainting(false);
    shell_.pointer().forget(*this);
}

class LayerWindow::ScaleWatch : public QObject {
  public:
    explicit ScaleWatch(LayerWindow& owner) : owner_(owner) {
        owner_.widget_->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::ScreenChangeInternal:
            case QEvent::Paint:
                owner_.scale_ = wholeDeviceScale(*owner_.widget_);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    LayerWindow& owner_;
};

LayerWindow::LayerWindow(Shell& shell, std::string_view title) : QtWindow(title) {
    widget_->setAttribute(Qt::WA_TranslucentBackground);
    scale_ = wholeDeviceScale(*widget_);
    scaleWatch_ = std::make_unique<ScaleWatch>(*this);
    layer_ = std::make_unique<LayerSurface>(shell, *widget_, LayerSurface::Placement::Positioned);
    layer_->setMovedHandler([this](QPoint position) { widget_->move(position); });
    Connection& connection = shell.connection();
    if (connection.shm() != nullptr) {
        qtFrames_ = std::make_unique<Presenter>(connection.display(), connection.queue(),
                                                connection.shm());
        frames_ = FrameSurface::connect();
    }
    if (frames_) {
        qtFrames_->setOutline(RectRegion{});  // all transparent
        layer_->setMirror(frames_.get());
        frames_->setReadyHandler([this] {
            // The first frame on this surface: the whole Surface as it is now.
            scale_ = wholeDeviceScale(*widget_);
            frames_->present(surface_, surface_.takeDirty(), scale_);
        });
    }
    if (qtFrames_) {
        widget_->setAttribute(Qt::WA_PaintOnScreen);
        layer_->setSurfaceHandler([this](wl_surface* surface) {
            qtFrames_->setSurface(surface);
            if (surface != nullptr) {
                scale_ = wholeDeviceScale(*widget_);
                qtFrames_->setScale(scale_);
                // The whole Surface as it is now, or the transparent buffer.
                qtFrames_->present(surface_, frames_ ? PixelRect{} : surface_.takeDirty());
            }
        });
    }
    widget_->winId();
}

LayerWindow::~LayerWindow() {
    // The presenters go first; the role must not tell them of the surfaces' end.
    layer_->setSurfaceHandler(nullptr);
    layer_->setMirror(nullptr);
    frames_.reset();
    qtFrames_.reset();
    scaleWatch_.reset();
}

bool LayerWindow::hasPaintedShaped() const {
    if (frames_) {
        return frames_->presenter().presentedShaped();
    }
    return qtFrames_ ? qtFrames_->presentedShaped() : QtWindow::hasPaintedShaped();
}

void LayerWindow::outlineChanged() {
    if (frames_) {
        frames_->presenter().setOutline(outline_);
    } else if (qtFrames_) {
        qtFrames_->setOutline(outline_);
    }
    if (layer_) {
        layer_->commitPending();
    }
}

bool LayerWindow::presentOwn(const PixelRect& rect) {
    if (frames_) {
        frames_->present(surface_, rect, scale_);
        return true;
    }
    if (qtFrames_) {
        qtFrames_->setScale(scale_);
        qtFrames_->present(surface_, rect);
        return true;
    }
    return false;
}

void LayerWindow::runInteractiveMove() {
    layer_->beginDrag();
}

void LayerWindow::sizeChanged() {
    layer_->setSize(widget_->size());
    if (frames_ && qtFrames_) {
        qtFrames_->present(surface_, {});  // a transparent buffer of the new size
    }
}

void LayerWindow::positionChanged() {
    layer_->setPosition(widget_->pos());
}

}  // namespace velmora::platform::qt::wayland
