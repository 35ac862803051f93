// Layer-shell and xdg_popup roles for Qt's own wl_surfaces, given on a private event queue of
// Qt's connection. Qt 6.4 leaves a window with Qt::BypassWindowManagerHint without a role of its
// own (QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT), shows it exposed at once and paints on the next
// pass of its loop, so a role given from the show on comes before Qt's first buffer.
#include "platform/qt/wayland_shell.hpp"

#include "platform/qt/wayland/presenter.hpp"

#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QLibraryInfo>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The protocol names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "xdg-shell-client-protocol.h"

namespace velmora::platform::qt::wayland {
namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The globals of a compositor, asked on a connection of our own before Qt starts.
struct Offered {
    bool layerShell = false;
    bool wmBase = false;
};

void probeGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    auto* offered = static_cast<Offered*>(data);
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) {
        offered->layerShell = true;
    } else if (std::strcmp(interface, "xdg_wm_base") == 0) {
        offered->wmBase = true;
    }
}
void probeGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kProbeListener = {probeGlobal, probeGlobalRemove};

bool compositorOffersLayerShell() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    Offered offered;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kProbeListener, &offered);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && offered.layerShell && offered.wmBase;
}

// Qt's Wayland platform plugin is a package of its own (qt6-wayland); without it Qt would abort.
bool qtWaylandPluginInstalled() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty();
}

// The entries of a plugin list such as "wayland;xcb", without their options.
std::vector<std::string> pluginNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t to = std::min(list.find(';', from), list.size());
        const std::string entry = list.substr(from, to - from);
        names.push_back(entry.substr(0, entry.find(':')));
        from = to + 1;
    }
    return names;
}

bool isWaylandPlugin(const std::string& name) {
    return name.rfind("wayland", 0) == 0;
}

[[noreturn]] void connectionLost(wl_display* display) {
    const int code = wl_display_get_error(display);
    std::fprintf(stderr, "velmora: the Wayland connection was lost (%s)\n",
                 code != 0 ? std::strerror(code) : "closed");
    std::fflush(stderr);
    ::_exit(1);
}

// The process on the other end of the connection, by its command name.
std::string peerCommand(wl_display* display) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(wl_display_get_fd(display), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.pid <= 0) {
        return {};
    }
    std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

class Popup;

}  // namespace

// Qt's platform window of a QWindow announces each wl_surface it makes and drops
// (QWaylandWindow's signals, reached by name: Qt ships no header for them). A widget's first
// wl_surface comes with its platform window, before anyone can listen: its show tells.
class SurfaceWatch : public QObject {
    Q_OBJECT
  public:
    void watch(QWidget& widget, std::function<void()> created, std::function<void()> destroyed) {
        widget_ = &widget;
        created_ = std::move(created);
        destroyed_ = std::move(destroyed);
        widget.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Show) {
            follow(widget_->windowHandle());
            surfaceCreated();
        }
        return false;
    }

  private slots:
    void surfaceCreated() {
        if (created_) {
            created_();
        }
    }
    void surfaceDestroyed() {
        if (destroyed_) {
            destroyed_();
        }
    }

  private:
    void follow(QWindow* window) {
        auto* platform = window != nullptr ? dynamic_cast<QObject*>(window->handle()) : nullptr;
        if (platform == nullptr || platform == watched_) {
            return;
        }
        if (watched_ != nullptr) {
            QObject::disconnect(watched_, nullptr, this, nullptr);
        }
        watched_ = platform;
        connect(platform, SIGNAL(wlSurfaceCreated()), this, SLOT(surfaceCreated()),
                Qt::DirectConnection);
        connect(platform, SIGNAL(wlSurfaceDestroyed()), this, SLOT(surfaceDestroyed()),
                Qt::DirectConnection);
        connect(platform, &QObject::destroyed, this, [this] { watched_ = nullptr; });
    }

    QWidget* widget_ = nullptr;
    QObject* watched_ = nullptr;
    std::function<void()> created_;
    std::function<void()> destroyed_;
};

// The wl_surface that Qt made for a widget's window now; none between a hide and a show.
wl_surface* surfaceOf(QWidget& widget) {
    QWindow* window = widget.windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || native == nullptr) {
        return nullptr;
    }
    return static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
}

namespace {

// The one set of our objects on Qt's connection.
class Shell {
  public:
    static Shell& get() {
        static Shell shell;
        return shell;
    }

    bool ready() const { return layerShell_ != nullptr && wmBase_ != nullptr; }

    // Runs what Qt's reader has already put on our queue.
    void dispatch() {
        if (display_ == nullptr) {
            return;
        }
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
            connectionLost(display_);
        }
        wl_display_flush(display_);
    }
    // Waits for the compositor's answers on our queue.
    void roundtrip() {
        if (wl_display_roundtrip_queue(display_, queue_) < 0) {
            connectionLost(display_);
        }
    }
    void flush() { wl_display_flush(display_); }

    wl_display* display() const { return display_; }
    wl_display* wrapper() const { return wrapper_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShellGone_ ? nullptr : layerShell_; }
    xdg_wm_base* wmBase() const { return wmBase_; }
    wl_seat* seat() const { return seat_; }
    wl_event_queue* queue() const { return queue_; }
    wl_shm* shm() const { return shm_; }
    // Whether pointer motion during a press comes relative to where the surface was at the press
    // (sway) rather than where it is now (KWin and the surface-local rule).
    bool pressFrame() const { return pressFrame_; }

    // The pointer as our own wl_pointer sees it.
    wl_surface* focus = nullptr;
    QPointF local;
    bool leftDown = false;
    wl_surface* pressSurface = nullptr;
    QPointF pressLocal;
    LayerWindow::Role* dragging = nullptr;
    LayerWindow::Role* lastPressed = nullptr;
    std::vector<LayerWindow::Role*> layers;
    std::vector<Popup*> popups;

  private:
    Shell();

    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t version);
    static void globalRemove(void* data, wl_registry*, std::uint32_t name);
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps);
    static void seatName(void*, wl_seat*, const char*) {}
    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
        xdg_wm_base_pong(base, serial);
    }

    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    std::uint32_t layerShellName_ = 0;
    bool layerShellGone_ = false;
    xdg_wm_base* wmBase_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    bool pressFrame_ = false;
    QObject context_;
};

}  // namespace

// --- the layer surface of one widget

class LayerWindow::Role : public QObject {
  public:
    Role(QWidget& widget, Placement placement) : widget_(widget), placement_(placement) {
        watch_.watch(widget_, [this] { attach(); }, [this] { detach(); });
        Shell::get().layers.push_back(this);
    }
    ~Role() override {
        detach();
        auto& list = Shell::get().layers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        Shell& shell = Shell::get();
        if (shell.dragging == this) {
            shell.dragging = nullptr;
        }
        if (shell.lastPressed == this) {
            shell.lastPressed = nullptr;
        }
    }

    wl_surface* surface() const { return surface_; }
    zwlr_layer_surface_v1* layer() const { return layer_; }
    QWidget& widget() { return widget_; }

    void setPosition(QPoint position) {
        position_ = position;
        if (layer_ == nullptr) {
            return;
        }
        if (placement_ == Placement::Positioned && Shell::get().dragging != this &&
            screenForPosition() != screen_) {
            rehome();  // placed on another output: a surface there (a drag waits for its end)
            return;
        }
        const QPoint margin = position_ - outputOrigin_;
        zwlr_layer_surface_v1_set_margin(layer_, margin.y(), 0, 0, margin.x());
        wl_surface_commit(surface_);
        // The origin counts as the compositor's once it has answered this sync.
        auto* confirmation = new Confirmation{this, position_};
        wl_callback* callback = wl_display_sync(Shell::get().wrapper());
        wl_callback_add_listener(callback, &kConfirmListener, confirmation);
        pending_.push_back(confirmation);
        Shell::get().flush();
    }

    void setSize(QSize size) {
        size_ = size;
        if (layer_ != nullptr) {
            // Goes out with Qt's next buffer, which has the new size.
            zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(size.width()),
                                           static_cast<std::uint32_t>(size.height()));
            Shell::get().flush();
        }
    }

    bool positioned() const { return placement_ == Placement::Positioned; }

    void setLayer(std::uint32_t layer) {
        layerIndex_ = layer;
        if (layer_ != nullptr && zwlr_layer_surface_v1_get_version(layer_) >= 2) {
            zwlr_layer_surface_v1_set_layer(layer_, layer);
            wl_surface_commit(surface_);
            Shell::get().flush();
        }
    }

    void setKeyboardExclusive(bool exclusive) {
        exclusive_ = exclusive;
        if (layer_ != nullptr) {
            zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, exclusive ? 1 : 0);
            wl_surface_commit(surface_);
            Shell::get().flush();
        }
    }

    void beginDrag() {
        Shell& shell = Shell::get();
        shell.dispatch();
        if (layer_ == nullptr || !shell.leftDown || shell.pressSurface != surface_) {
            return;
        }
        shell.dragging = this;
        pressOrigin_ = confirmed_;
        grab_ = shell.pressLocal;
    }

    // One pointer motion of a drag, in surface-local coordinates.
    void follow(QPointF local) {
        const QPoint frame = Shell::get().pressFrame() ? pressOrigin_ : confirmed_;
        const QPointF pointer = QPointF(frame) + local;
        const QPoint next(static_cast<int>(std::lround(pointer.x() - grab_.x())),
                          static_cast<int>(std::lround(pointer.y() - grab_.y())));
        if (next != position_) {
            setPosition(next);
            if (moved_) {
                moved_(next);
            }
        }
    }

    // After a drag: a window whose middle now lies on another output moves to that output.
    void dragEnded() {
        if (placement_ == Placement::Positioned && layer_ != nullptr && screenForPosition() != screen_) {
            rehome();
        }
    }

    void setMovedHandler(std::function<void(QPoint)> handler) { moved_ = std::move(handler); }
    void setSurfaceHandler(std::function<void(wl_surface*)> handler) {
        surfaceReady_ = std::move(handler);
    }

    // A new wl_surface for the widget, on the output where it now belongs.
    void rehome() {
        QTimer::singleShot(0, &widget_, [this] {
            if (widget_.isVisible()) {
                widget_.hide();
                widget_.show();
            }
        });
    }

  private:
    struct Confirmation {
        Role* role;
        QPoint origin;
    };

    static void confirmed(void* data, wl_callback* callback, std::uint32_t) {
        auto* confirmation = static_cast<Confirmation*>(data);
        wl_callback_destroy(callback);
        if (Role* role = confirmation->role) {
            role->confirmed_ = confirmation->origin;
            auto& pending = role->pending_;
            pending.erase(std::remove(pending.begin(), pending.end(), confirmation),
                          pending.end());
        }
        delete confirmation;
    }
    static constexpr wl_callback_listener kConfirmListener = {confirmed};

    static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                          std::uint32_t, std::uint32_t) {
        auto* role = static_cast<Role*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        role->configured_ = true;
        role->tellSurface();
    }
    static void closed(void* data, zwlr_layer_surface_v1*) {
        // The output went away: the window comes back on one that is still there.
        auto* role = static_cast<Role*>(data);
        role->detach();
        role->rehome();
    }
    static constexpr zwlr_layer_surface_v1_listener kLayerListener = {configure, closed};

    QScreen* screenForPosition() const {
        const QPoint middle = position_ + QPoint(size_.width() / 2, size_.height() / 2);
        if (QScreen* screen = QGuiApplication::screenAt(middle)) {
            return screen;
        }
        if (QScreen* screen = QGuiApplication::screenAt(position_)) {
            return screen;
        }
        return QGuiApplication::primaryScreen();
    }

  public:
    void attach() {
        Shell& shell = Shell::get();
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        wl_surface* surface = surfaceOf(widget_);
        if (shell.layerShell() == nullptr || surface == nullptr || surface == surface_) {
            return;
        }
        detach();
        surface_ = surface;
        size_ = widget_.size();
        wl_output* output = nullptr;
        screen_ = nullptr;
        outputOrigin_ = QPoint();
        if (placement_ == Placement::Positioned) {
            position_ = widget_.pos();
            screen_ = screenForPosition();
            if (screen_ != nullptr) {
                output = static_cast<wl_output*>(
                    native->nativeResourceForScreen("output", screen_));
                outputOrigin_ = screen_->geometry().topLeft();
            }
        }
        layer_ = zwlr_layer_shell_v1_get_layer_surface(shell.layerShell(), surface_, output,
                                                       layerIndex_, "velmora");
        zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, this);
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
        configured_ = false;
        // The first commit carries no buffer; Qt's first buffer follows the configure.
        wl_surface_commit(surface_);
        for (int i = 0; i < 4 && !configured_ && layer_ != nullptr; ++i) {
            shell.roundtrip();
        }
        confirmed_ = position_;
    }

    // A layer surface takes its first buffer after the first configure is acked.
    void tellSurface() {
        if (!told_ && configured_ && surface_ != nullptr && surfaceReady_) {
            told_ = true;
            surfaceReady_(surface_);
        }
    }

    void detach() {
        if (told_) {
            told_ = false;
            if (surfaceReady_) {
                surfaceReady_(nullptr);
            }
        }
        for (Confirmation* confirmation : pending_) {
            confirmation->role = nullptr;  // answered later, for nobody
        }
        pending_.clear();
        if (layer_ != nullptr) {
            zwlr_layer_surface_v1_destroy(layer_);
            layer_ = nullptr;
            Shell::get().flush();
        }
        surface_ = nullptr;
        Shell& shell = Shell::get();
        if (shell.dragging == this) {
            shell.dragging = nullptr;
        }
    }

  private:
    QWidget& widget_;
    Placement placement_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    SurfaceWatch watch_;
    QPointer<QScreen> screen_;  // the output the surface is on
    QPoint outputOrigin_;
    QPoint position_;
    QSize size_;
    bool exclusive_ = false;
    std::uint32_t layerIndex_ = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    bool configured_ = false;
    QPoint confirmed_;    // the origin the compositor has answered for
    QPoint pressOrigin_;  // where the surface was at the press
    QPointF grab_;        // the pressed point, surface-local
    std::vector<Confirmation*> pending_;
    std::function<void(QPoint)> moved_;
    std::function<void(wl_surface*)> surfaceReady_;
    bool told_ = false;  // surfaceReady_ has the current surface
};

namespace {

// --- the popup role of one QMenu

class Popup : public QObject {
  public:
    explicit Popup(QMenu& menu) : menu_(menu) {
        watch_.watch(menu_, [this] { attach(); }, [this] { detach(); });
        Shell::get().popups.push_back(this);
    }
    ~Popup() override {
        detach();
        auto& list = Shell::get().popups;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    xdg_surface* xdgSurface() const { return xdgSurface_; }
    QMenu& menu() { return menu_; }

    static Popup* of(QWidget* widget) {
        for (Popup* popup : Shell::get().popups) {
            if (&popup->menu_ == widget) {
                return popup;
            }
        }
        return nullptr;
    }

    void attach();
    void detach();

  private:
    static void configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<Popup*>(data)->configured_ = true;
    }
    static constexpr xdg_surface_listener kSurfaceListener = {configure};

    static void placed(void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t,
                       std::int32_t) {
        // Where the compositor put the menu, so that Qt maps the pointer and places submenus
        // from there.
        auto* popup = static_cast<Popup*>(data);
        const QPoint at = popup->parentOrigin_ + QPoint(x, y);
        if (popup->menu_.pos() != at) {
            popup->menu_.move(at);
        }
    }
    static void done(void* data, xdg_popup*) {
        // Dismissed by the compositor (a press elsewhere): the whole menu closes, as on X11.
        auto* popup = static_cast<Popup*>(data);
        QWidget* top = &popup->menu_;
        while (qobject_cast<QMenu*>(top->parentWidget()) != nullptr) {
            top = top->parentWidget();
        }
        QTimer::singleShot(0, top, [top] { top->close(); });
    }
    static void repositioned(void*, xdg_popup*, std::uint32_t) {}
    static constexpr xdg_popup_listener kPopupListener = {placed, done, repositioned};

    QMenu& menu_;
    SurfaceWatch watch_;
    Popup* parent_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_popup* popup_ = nullptr;
    QPoint parentOrigin_;
    bool configured_ = false;
};

}  // namespace
}  // namespace velmora::platform::qt::wayland

namespace velmora::platform::qt::wayland {
namespace {

Shell::Shell() {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        return;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    display_ = native != nullptr
                   ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                   : nullptr;
    if (display_ == nullptr) {
        return;
    }
    queue_ = wl_display_create_queue(display_);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    static const wl_registry_listener listener = {global, globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    roundtrip();
    roundtrip();  // the seat's capabilities
    // Measured: sway 1.7 gives the motion of a press relative to the surface's place at the
    // press; KWin relative to where it is now, as the surface-local rule reads.
    pressFrame_ = peerCommand(display_) == "sway";
    // Qt's reader puts our events on our queue; they run whenever Qt's loop has run its own.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_,
                         [this] { dispatch(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context_,
                         [this] { dispatch(); });
    }
}

void Shell::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
    auto* shell = static_cast<Shell*>(data);
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0 && shell->layerShell_ == nullptr) {
        shell->layerShell_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, std::min<std::uint32_t>(version, 4)));
        shell->layerShellName_ = name;
    } else if (std::strcmp(interface, "xdg_wm_base") == 0 && shell->wmBase_ == nullptr) {
        shell->wmBase_ = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        static const xdg_wm_base_listener listener = {ping};
        xdg_wm_base_add_listener(shell->wmBase_, &listener, shell);
    } else if (std::strcmp(interface, "wl_shm") == 0 && shell->shm_ == nullptr) {
        // Version 1 has all we ask: pools and buffers of ARGB8888, which every compositor takes.
        shell->shm_ =
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, "wl_seat") == 0 && shell->seat_ == nullptr) {
        shell->seat_ = static_cast<wl_seat*>(wl_registry_bind(
            registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
        static const wl_seat_listener listener = {seatCapabilities, seatName};
        wl_seat_add_listener(shell->seat_, &listener, shell);
    }
}

void Shell::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    // A withdrawn layer shell: what exists keeps its role, nothing new gets one.
    auto* shell = static_cast<Shell*>(data);
    if (shell->layerShell_ != nullptr && name == shell->layerShellName_) {
        shell->layerShellGone_ = true;
    }
}

// Our own pointer, on our queue, so that its motion and the answers to our syncs come in the
// order the compositor sent them.
void pointerEnter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
    auto* shell = static_cast<Shell*>(data);
    shell->focus = surface;
    shell->local = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    static_cast<Shell*>(data)->focus = nullptr;
}
void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* shell = static_cast<Shell*>(data);
    shell->local = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    if (shell->dragging != nullptr && shell->leftDown &&
        shell->focus == shell->dragging->surface()) {
        shell->dragging->follow(shell->local);
    }
}
void pointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                   std::uint32_t state) {
    auto* shell = static_cast<Shell*>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
        for (LayerWindow::Role* role : shell->layers) {
            if (role->surface() != nullptr && role->surface() == shell->focus) {
                shell->lastPressed = role;
            }
        }
    }
    if (button != BTN_LEFT) {
        return;
    }
    shell->leftDown = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (shell->leftDown) {
        shell->pressSurface = shell->focus;
        shell->pressLocal = shell->local;
    } else if (LayerWindow::Role* role = shell->dragging) {
        shell->dragging = nullptr;
        role->dragEnded();
    }
}
void pointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void pointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
void pointerAxisRelativeDirection(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
#endif
// libwayland 1.22 added a member; the listener is filled for whichever version built us.
const wl_pointer_listener kPointerListener = {
    pointerEnter,      pointerLeave,    pointerMotion,       pointerButton,
    pointerAxis,       pointerFrame,    pointerAxisSource,   pointerAxisStop,
    pointerAxisDiscrete, pointerAxisValue120,
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    pointerAxisRelativeDirection,
#endif
};

void Shell::seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* shell = static_cast<Shell*>(data);
    const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (hasPointer && shell->pointer_ == nullptr) {
        shell->pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(shell->pointer_, &kPointerListener, shell);
    } else if (!hasPointer && shell->pointer_ != nullptr) {
        wl_pointer_release(shell->pointer_);
        shell->pointer_ = nullptr;
        shell->leftDown = false;
        shell->dragging = nullptr;
    }
}

int openMenus = 0;

void Popup::attach() {
    Shell& shell = Shell::get();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    wl_surface* surface = surfaceOf(menu_);
    if (shell.wmBase() == nullptr || surface == nullptr || surface == surface_) {
        return;
    }
    detach();
    shell.dispatch();  // the press that opened the menu names the window it belongs to
    parent_ = Popup::of(menu_.parentWidget());
    LayerWindow::Role* layer = parent_ == nullptr ? shell.lastPressed : nullptr;
    if (parent_ != nullptr ? parent_->xdgSurface_ == nullptr
                           : layer == nullptr || layer->layer() == nullptr) {
        return;  // nothing to hang it on: Qt shows it without a role, which shows nothing
    }
    parentOrigin_ = parent_ != nullptr ? parent_->menu_.pos() : layer->widget().pos();
    surface_ = surface;
    xdgSurface_ = xdg_wm_base_get_xdg_surface(shell.wmBase(), surface_);
    xdg_surface_add_listener(xdgSurface_, &kSurfaceListener, this);
    xdg_positioner* positioner = xdg_wm_base_create_positioner(shell.wmBase());
    const QSize size = menu_.size();
    xdg_positioner_set_size(positioner, std::max(1, size.width()), std::max(1, size.height()));
    // Qt has placed the menu (at the pointer, a submenu beside its item); the compositor keeps
    // that place where it fits and flips or slides it where it would not.
    const QPoint offset = menu_.pos() - parentOrigin_;
    xdg_positioner_set_anchor_rect(positioner, offset.x(), offset.y(), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(
        positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
    popup_ = xdg_surface_get_popup(xdgSurface_, parent_ != nullptr ? parent_->xdgSurface_ : nullptr,
                                   positioner);
    xdg_positioner_destroy(positioner);
    xdg_popup_add_listener(popup_, &kPopupListener, this);
    if (parent_ == nullptr) {
        zwlr_layer_surface_v1_get_popup(layer->layer(), popup_);
    }
    if (shell.seat() != nullptr) {
        const auto serial = static_cast<std::uint32_t>(
            reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")));
        xdg_popup_grab(popup_, shell.seat(), serial);
    }
    configured_ = false;
    wl_surface_commit(surface_);
    for (int i = 0; i < 4 && !configured_ && popup_ != nullptr; ++i) {
        shell.roundtrip();
    }
}

void Popup::detach() {
    // A popup goes after the ones opened from it: the compositor takes them down top first.
    for (Popup* child : Shell::get().popups) {
        if (child->parent_ == this && child->popup_ != nullptr) {
            child->detach();
        }
    }
    if (popup_ != nullptr) {
        xdg_popup_destroy(popup_);
        popup_ = nullptr;
    }
    if (xdgSurface_ != nullptr) {
        xdg_surface_destroy(xdgSurface_);
        xdgSurface_ = nullptr;
        Shell::get().flush();
    }
    surface_ = nullptr;
}

}  // namespace

bool chooseNativePath() {
    const char* plugins = std::getenv("QT_QPA_PLATFORM");
    const std::vector<std::string> names = pluginNames(plugins != nullptr ? plugins : "");
    const bool named = plugins != nullptr && *plugins != '\0';
    const bool namesWayland = named && std::any_of(names.begin(), names.end(), isWaylandPlugin);
    if (named && !namesWayland) {
        return false;  // the user asked for another plugin (xcb: XWayland)
    }
    if (envSet("WAYLAND_DISPLAY") && qtWaylandPluginInstalled() && compositorOffersLayerShell()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        // Qt gives a window with Qt::BypassWindowManagerHint no role of its own: ours is given.
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
        qputenv("QT_WAYLAND_SHELL_INTEGRATION", "xdg-shell");
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
        // Qt keeps the positions we give, so that its global coordinates (the pointer's, the
        // menus') are the outputs' layout.
        qputenv("QT_WAYLAND_DISABLE_FIXED_POSITIONS", "1");
        return true;
    }
    if (namesWayland) {
        // Wayland without the layer shell cannot place or cut the window: XWayland serves.
        qunsetenv("QT_QPA_PLATFORM");
    }
    return false;
}

bool nativeActive() {
    return Shell::get().ready();
}

LayerWindow::LayerWindow(QWidget& widget, Placement placement)
    : role_(std::make_unique<Role>(widget, placement)) {}
LayerWindow::~LayerWindow() = default;
void LayerWindow::setPosition(QPoint position) {
    role_->setPosition(position);
}
void LayerWindow::setSize(QSize size) {
    role_->setSize(size);
}
void LayerWindow::setKeyboardExclusive(bool exclusive) {
    role_->setKeyboardExclusive(exclusive);
}
void LayerWindow::beginDrag() {
    role_->beginDrag();
}
void LayerWindow::setMovedHandler(std::function<void(QPoint)> handler) {
    role_->setMovedHandler(std::move(handler));
}
void LayerWindow::setSurfaceHandler(std::function<void(wl_surface*)> handler) {
    role_->setSurfaceHandler(std::move(handler));
}

std::unique_ptr<Presenter> createPresenter() {
    Shell& shell = Shell::get();
    if (!shell.ready() || shell.shm() == nullptr) {
        return nullptr;
    }
    return std::make_unique<Presenter>(shell.display(), shell.queue(), shell.shm());
}

void preparePopupMenu(QWidget& widget) {
    auto* menu = qobject_cast<QMenu*>(&widget);
    if (menu == nullptr || !nativeActive() || Popup::of(menu) != nullptr) {
        return;
    }
    menu->setWindowFlag(Qt::BypassWindowManagerHint);
    auto* popup = new Popup(*menu);
    QObject::connect(menu, &QObject::destroyed, [popup] { delete popup; });
}

void dialogOpened() {
    for (LayerWindow::Role* role : Shell::get().layers) {
        if (role->positioned()) {
            role->setLayer(ZWLR_LAYER_SHELL_V1_LAYER_TOP);
        }
    }
}

void dialogClosed() {
    for (LayerWindow::Role* role : Shell::get().layers) {
        if (role->positioned()) {
            role->setLayer(ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
        }
    }
}

void menuOpened() {
    Shell& shell = Shell::get();
    shell.dispatch();
    if (++openMenus == 1 && shell.lastPressed != nullptr) {
        shell.lastPressed->setKeyboardExclusive(true);
    }
}

void menuClosed() {
    Shell& shell = Shell::get();
    if (--openMenus == 0 && shell.lastPressed != nullptr) {
        shell.lastPressed->setKeyboardExclusive(false);
    }
}

}  // namespace velmora::platform::qt::wayland

#include "wayland_shell.moc"
