// The registry on our queue of Qt's connection; a probe of the compositor's globals before Qt.
#include "platform/qt/wayland/connection.hpp"

#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QMessageLogContext>
#include <QGuiApplication>
#include <QString>
#include <qpa/qplatformnativeinterface.h>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/qt/wayland/protocols.hpp"

namespace velmora::platform::qt::wayland {
namespace {

// The versions whose requests and events we use; a compositor may offer more.
constexpr std::uint32_t kLayerShellVersion = 4;
// Bound without a min against the offer: a global is advertised at version 1 or higher, so 1 can
// be asked of any compositor.
constexpr std::uint32_t kWmBaseVersion = 1;
// A ceiling, not a demand: an offer of 8 is bound at 5 and an offer of 3 at 3. The bound number is
// kept in seatVersion_, which decides how the destructor lets the seat go.
constexpr std::uint32_t kSeatVersion = 5;

// Filled by probeGlobal during the probe's one roundtrip; the answer is yes only when both are
// true.
struct Offered {
    bool layerShell = false;
    bool wmBase = false;
};

// Runs once for each global announced. It notes the interface and binds nothing, so the probe has
// no proxy but the registry to destroy.
void probeGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    auto* offered = static_cast<Offered*>(data);
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        offered->layerShell = true;
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        offered->wmBase = true;
    }
}
// libwayland calls through the listener table and aborts on a null entry, so the event needs a
// function even though a probe this short has no use for it.
void probeGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kProbeListener = {probeGlobal, probeGlobalRemove};

// Set once and not cleared; whoever turns it from false to true does the reporting.
std::atomic<bool> ending{false};
// Null until endOnLostConnection has stored the handler that was there before ours, hence the
// check in onQtMessage.
QtMessageHandler qtHandler = nullptr;
// What libwayland said last (a protocol error names the object and the fault), told in our
// line rather than on a line of its own.
std::mutex saidMutex;
// Guarded by saidMutex. Empty means libwayland has logged nothing yet.
std::string said;

void onWaylandLog(const char* format, va_list arguments) {
    // A message over 511 characters is cut by vsnprintf rather than overflowing.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line(text);
    // The text ends up inside the parentheses of endLost's line, so a trailing newline would break
    // that line in two.
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    const std::lock_guard<std::mutex> lock(saidMutex);
    said = line;
}

// The one line, from whichever thread first finds the connection gone; the others wait for the
// end.
[[noreturn]] void endLost(const std::string& why) {
    // exchange returns the old value: the first caller reads false and reports, while later
    // callers read true and fall through to the wait below.
    if (!ending.exchange(true)) {
        std::string detail = why;
        {
            const std::lock_guard<std::mutex> lock(saidMutex);
            // With why "Broken pipe" and a logged "bad object", the detail becomes "Broken pipe:
            // bad object".
            if (!said.empty()) {
                detail += ": " + said;
            }
        }
        std::fprintf(stderr, "velmora: the Wayland connection was lost (%s)\n", detail.c_str());
        // _exit runs no destructors or atexit handlers and flushes no stdio buffers, so the line
        // is pushed out by hand.
        std::fflush(stderr);
        ::_exit(1);
    }
    // pause returns after a handled signal, and this function must not return, so it waits again.
    for (;;) {
        ::pause();
    }
}

// Qt tells of the end in these words, then ends the process itself.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static const QString kLost = QStringLiteral("The Wayland connection ");
    if (message.startsWith(kLost)) {
        // "The Wayland connection experienced a fatal error: Broken pipe" gives "Broken pipe", the
        // 2 skipping the colon and the space. Without a ": " the reason falls back to the fixed
        // words.
        const qsizetype colon = message.indexOf(QLatin1String(": "));
        endLost(colon > 0 ? message.mid(colon + 2).toStdString() : "closed by the compositor");
    }
    // All other messages pass on unchanged to the earlier handler.
    if (qtHandler != nullptr) {
        qtHandler(type, context, message);
    }
}

// The pong must carry the ping's own serial; a client that leaves pings unanswered may be treated
// as hung. The reply leaves with the next flush, which dispatch() does right after running the
// queue.
void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {ping};

}  // namespace

bool compositorOffersLayerShell() {
    // A null name makes libwayland choose the display from the environment. No connection counts
    // as no layer shell.
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    Offered offered;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kProbeListener, &offered);
    // When the roundtrip returns, the compositor has handled the registry request and the
    // announced globals have passed through probeGlobal. A failure may leave offered half filled,
    // so it is answered as no.
    const bool answered = wl_display_roundtrip(display) >= 0;
    // The registry belongs to the display and its listener points at the local offered, so it goes
    // before the disconnect and before the return.
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && offered.layerShell && offered.wmBase;
}

void endOnLostConnection() {
    // Keeps the previous handler so that onQtMessage can chain to it.
    qtHandler = qInstallMessageHandler(onQtMessage);
    wl_log_set_handler_client(onWaylandLog);
}

std::unique_ptr<Connection> Connection::ofQt() {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        return nullptr;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = native != nullptr
                        ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                        : nullptr;
    if (display == nullptr) {
        return nullptr;
    }
    // The constructor is private, out of make_unique's reach. It does its roundtrips before
    // returning, so the members tested next are already settled.
    std::unique_ptr<Connection> connection(new Connection(display));
    // On this return the destructor still runs and releases whichever globals were bound.
    if (connection->layerShell_ == nullptr || connection->wmBase_ == nullptr) {
        return nullptr;
    }
    return connection;
}

Connection::Connection(wl_display* display) : display_(display) {
    queue_ = wl_display_create_queue(display_);
    // The queue is set on a wrapper, not on Qt's display itself, whose events would otherwise move
    // to our queue. Proxies made from the wrapper start out on queue_, so no early event of theirs
    // can land on another queue.
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    static const wl_registry_listener listener = {global, globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // Once at start: the globals, then the seat's capabilities.
    roundtrip();
    // The seat is bound while the first roundtrip dispatches the globals, so its capabilities can
    // only be counted on after a second one.
    roundtrip();
    // Qt's reader puts our events on our queue; they run whenever Qt's loop has run its own.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // context_ is the receiver, so both connections end when this object is destroyed and the
        // lambdas cannot run on a dead this.
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &context_,
                         [this] { dispatch(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &context_,
                         [this] { dispatch(); });
    }
}

Connection::~Connection() {
    if (seat_ != nullptr) {
        // The release request exists from seat version 5; on an older seat only the client's side
        // can be dropped.
        if (seatVersion_ >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(seat_);
        } else {
            wl_seat_destroy(seat_);
        }
    }
    if (relativePointers_ != nullptr) {
        zwp_relative_pointer_manager_v1_destroy(relativePointers_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    if (wmBase_ != nullptr) {
        xdg_wm_base_destroy(wmBase_);
    }
    if (layerShell_ != nullptr) {
        // The destroy request came later than the interface, and sending it on an older binding
        // would be a protocol error; there only the local proxy is freed.
        if (layerShellVersion_ >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
            zwlr_layer_shell_v1_destroy(layerShell_);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
        }
    }
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    // Sends the destroy requests queued above. The display is Qt's, so it is flushed but not
    // disconnected.
    wl_display_flush(display_);
    // Comes after the proxies attached to it, which must be gone before their queue.
    wl_event_queue_destroy(queue_);
}

void Connection::setSeatCapabilitiesHandler(std::function<void(std::uint32_t)> handler) {
    seatCapsChanged_ = std::move(handler);
    // The constructor has already received the first capabilities, so a handler set later would
    // miss them; it is called at once with the stored value, 0 without a seat. An empty handler
    // just unsubscribes.
    if (seatCapsChanged_) {
        seatCapsChanged_(seatCaps_);
    }
}

void Connection::dispatch() {
    // Runs only events already queued and does not read the socket, so it cannot block Qt's loop.
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        lost();
    }
    wl_display_flush(display_);
}

void Connection::flush() {
    wl_display_flush(display_);
}

void Connection::roundtrip() {
    if (wl_display_roundtrip_queue(display_, queue_) < 0) {
        lost();
    }
}

void Connection::lost() {
    // An errno value, such as EPIPE for "Broken pipe"; 0 means libwayland recorded no error.
    const int code = wl_display_get_error(display_);
    endLost(code != 0 ? std::strerror(code) : "closed by the compositor");
}

void Connection::global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    // The null test in each branch keeps the first global of a kind and ignores a second one.
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 &&
        self->layerShell_ == nullptr) {
        // Asking for more than is offered is a protocol error, so the lower number wins: an offer
        // of 5 gives 4, an offer of 2 gives 2.
        self->layerShellVersion_ = std::min(version, kLayerShellVersion);
        self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, self->layerShellVersion_));
        // A removal event carries only this number, so it is kept for globalRemove to compare.
        self->layerShellName_ = name;
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 &&
               self->wmBase_ == nullptr) {
        self->wmBase_ = static_cast<xdg_wm_base*>(
            wl_registry_bind(registry, name, &xdg_wm_base_interface, kWmBaseVersion));
        xdg_wm_base_add_listener(self->wmBase_, &kWmBaseListener, self);
    } else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0 &&
               self->relativePointers_ == nullptr) {
        self->relativePointers_ = static_cast<zwp_relative_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_relative_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0 &&
               self->compositor_ == nullptr) {
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && self->shm_ == nullptr) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
        self->seatVersion_ = std::min(version, kSeatVersion);
        self->seat_ = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, self->seatVersion_));
        static const wl_seat_listener listener = {seatCapabilities, seatName};
        wl_seat_add_listener(self->seat_, &listener, self);
    }
}

void Connection::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<Connection*>(data);
    if (self->layerShell_ != nullptr && name == self->layerShellName_) {
        // The proxy stays alive for the layer surfaces already made from it; only the layerShell()
        // getter starts to return null.
        self->layerShellGone_ = true;
    }
}

void Connection::seatCapabilities(void* data, wl_seat*, std::uint32_t caps) {
    auto* self = static_cast<Connection*>(data);
    // Stored even without a handler, so that one set later can be told.
    self->seatCaps_ = caps;
    if (self->seatCapsChanged_) {
        self->seatCapsChanged_(caps);
    }
}

}  // namespace velmora::platform::qt::wayland
