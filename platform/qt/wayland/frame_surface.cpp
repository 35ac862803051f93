// A layer surface of our own connection, read on the ticks rather than by a thread.
#include "platform/qt/wayland/frame_surface.hpp"

#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/protocols.hpp"

namespace velmora::platform::qt::wayland {

namespace {

// Begun on the start-up probe's connection, before Qt starts, so that the compositor's answers
// are there by the time the window is made (a new client costs KWin some milliseconds).
std::unique_ptr<FrameSurface>& early() {
    // Holds at most one instance, from begin() until connect() moves it out or drop() destroys it.
    static std::unique_ptr<FrameSurface> frames;
    return frames;
}

}  // namespace

void FrameSurface::begin(wl_display* display) {
    // The new object takes over the display and disconnects it in its destructor. An earlier
    // instance still held here is destroyed.
    early().reset(new FrameSurface(display));
}

void FrameSurface::drop() {
    early().reset();
}

std::unique_ptr<FrameSurface> FrameSurface::connect() {
    // The move leaves the holder empty, so a second call opens a connection of its own instead of
    // sharing this one.
    std::unique_ptr<FrameSurface> frames = std::move(early());
    if (!frames) {
        wl_display* display = wl_display_connect(nullptr);
        if (display == nullptr) {
            return nullptr;
        }
        frames.reset(new FrameSurface(display));
    }
    // A failed finish() destroys the object on return, and its connection with it.
    if (!frames->finish()) {
        return nullptr;
    }
    return frames;
}

FrameSurface::FrameSurface(wl_display* display) : display_(display) {
    queue_ = wl_display_create_queue(display_);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    // Proxies made through the wrapper inherit this queue, so their events run only when this
    // class dispatches it.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    static const wl_registry_listener listener = {global, globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // Sends the registry request without waiting for the reply; finish() collects it later.
    wl_display_flush(display_);
}

bool FrameSurface::finish() {
    // Once, at the window's making: the globals, then the outputs' names and places.
    for (int i = 0; i < 2; ++i) {
        // The first pass runs global(), which binds what it finds; the events those binds cause,
        // such as an output's place and name, are in by the end of the second.
        if (wl_display_roundtrip_queue(display_, queue_) < 0) {
            return false;
        }
    }
    // All three are needed to make a layer surface and give it pixels; without one of them
    // connect() returns null.
    if (compositor_ == nullptr || shm_ == nullptr || layerShell_ == nullptr) {
        return false;
    }
    presenter_ = std::make_unique<Presenter>(display_, queue_, shm_);
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(display_),
                                                  QSocketNotifier::Read);
    // The notifier is also the receiver, so resetting it in the destructor ends the connection to
    // this.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { dispatch(); });
    // A QSocketNotifier starts enabled. Nothing is awaited before show(), so updateNotifier()
    // turns it on when there is something to wait for.
    notifier_->setEnabled(false);
    return true;
}

FrameSurface::~FrameSurface() {
    // Goes first: no socket event can then call dispatch() during the teardown, and the
    // updateNotifier() inside hide() returns at once.
    notifier_.reset();
    hide();
    // The presenter was given shm_ and queue_, so it goes while both still exist.
    presenter_.reset();
    for (const auto& output : outputs_) {
        wl_output_destroy(output->output);
    }
    outputs_.clear();
    if (layerShell_ != nullptr) {
        if (layerShellVersion_ >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
            zwlr_layer_shell_v1_destroy(layerShell_);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
        }
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    // The queue goes after the proxies attached to it and before the display it was made from.
    // Unlike Connection, this class owns its display and closes it.
    wl_event_queue_destroy(queue_);
    wl_display_disconnect(display_);
}

void FrameSurface::present(const Surface& surface, const PixelRect& dirty, int scale) {
    // Handles what has arrived since the last tick, so a configure already on the socket gives the
    // presenter its surface before this frame.
    dispatch();
    presenter_->setScale(scale);
    presenter_->present(surface, dirty);
    // Presenting can change what the presenter is owed, and with it whether the socket must be
    // watched.
    updateNotifier();
}

void FrameSurface::global(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version) {
    auto* self = static_cast<FrameSurface*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && self->compositor_ == nullptr) {
        // Version 4: damage_buffer; 3: set_buffer_scale. The presenter asks the surface's.
        self->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(
            registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4)));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && self->shm_ == nullptr) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 &&
               self->layerShell_ == nullptr) {
        // Version 3 is enough for the two later requests used here: set_layer, from 2, and
        // destroy, from 3. An offer of 4 is bound at 3, an offer of 1 at 1.
        self->layerShellVersion_ = std::min<std::uint32_t>(version, 3);
        self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, self->layerShellVersion_));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // Allocated on its own because its address is the listener's data and must hold still
        // while outputs_ grows.
        auto output = std::make_unique<Output>();
        output->owner = self;
        output->name = name;
        output->output = static_cast<wl_output*>(wl_registry_bind(
            registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
        // The entries follow the protocol's event order: geometry, mode, done, scale, name,
        // description. Only geometry's position and the name are kept; the others are empty
        // because libwayland needs a function for each event it delivers.
        static const wl_output_listener listener = {
            [](void* out, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
               std::int32_t, std::int32_t, const char*, const char*,
               std::int32_t) { static_cast<Output*>(out)->origin = QPoint(x, y); },
            [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
            [](void*, wl_output*) {},
            [](void*, wl_output*, std::int32_t) {},
            [](void* out, wl_output*, const char* label) {
                static_cast<Output*>(out)->label = label;
            },
            [](void*, wl_output*, const char*) {},
        };
        wl_output_add_listener(output->output, &listener, output.get());
        self->outputs_.push_back(std::move(output));
    }
}

void FrameSurface::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<FrameSurface*>(data);
    // The predicate also destroys the proxy, which is sound because it runs once per element. The
    // proxy goes before its Output is freed, so no later event can reach freed data.
    std::erase_if(self->outputs_, [name](const auto& output) {
        if (output->name != name) {
            return false;
        }
        wl_output_destroy(output->output);
        return true;
    });
}

// Matches by name first, then by position. Null, for no screen or no match, lets the compositor
// choose the output when show() passes it on.
wl_output* FrameSurface::outputOf(const QScreen* screen) const {
    if (screen == nullptr) {
        return nullptr;
    }
    const std::string name = screen->name().toStdString();
    for (const auto& output : outputs_) {
        if (!output->label.empty() && output->label == name) {
            return output->output;
        }
    }
    // Before wl_output 4 an output has no name: its place tells it.
    const QPoint origin = screen->geometry().topLeft();
    // A screen whose top left is (1920, 0) matches the output whose geometry event said 1920, 0.
    // If two outputs share a position, the first one announced is taken.
    for (const auto& output : outputs_) {
        if (output->origin == origin) {
            return output->output;
        }
    }
    return nullptr;
}

void FrameSurface::show(QScreen* screen, QPoint margin, QSize size, std::uint32_t layer) {
    // Clears any earlier surface, so show() can be called again to change screen.
    hide();
    surface_ = wl_compositor_create_surface(compositor_);
    // Every click goes to Qt's surface beneath, whose input region is the outline.
    wl_region* none = wl_compositor_create_region(compositor_);
    // A surface accepts input everywhere by default, so the empty region has to be set explicitly.
    // The compositor copies it, and it can be destroyed straight away.
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(layerShell_, surface_, outputOf(screen), layer,
                                                   "velmora");
    static const zwlr_layer_surface_v1_listener listener = {configure, closed};
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(size.width()),
                                   static_cast<std::uint32_t>(size.height()));
    // Anchored to the top left corner, so the margins act as an offset from that corner of the
    // output.
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // The order is top, right, bottom, left, so y comes first and x last: a margin of (40, 12)
    // sends 12, 0, 0, 40.
    zwlr_layer_surface_v1_set_margin(layer_, margin.y(), 0, 0, margin.x());
    // -1 asks not to be pushed aside by the space that panels reserve, so the margin counts from
    // the output's real edge.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    // 0 means the surface never takes keyboard focus.
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0);
    configured_ = false;
    // No buffer before the first configure; its answer wakes the loop.
    wl_surface_commit(surface_);
    wl_display_flush(display_);
    // With a surface and no configure yet, this enables the notifier.
    updateNotifier();
}

void FrameSurface::hide() {
    if (presenter_) {
        // The presenter lets go of the surface before it is destroyed below.
        presenter_->setSurface(nullptr);
    }
    if (layer_ != nullptr) {
        // The role object must go before its wl_surface; the other order is a protocol error. The
        // null tests make a repeated hide() harmless.
        zwlr_layer_surface_v1_destroy(layer_);
        layer_ = nullptr;
    }
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
        surface_ = nullptr;
    }
    configured_ = false;
    wl_display_flush(display_);
    updateNotifier();
}

void FrameSurface::setMargin(QPoint margin) {
    if (layer_ != nullptr) {
        zwlr_layer_surface_v1_set_margin(layer_, margin.y(), 0, 0, margin.x());
        // The margin is pending state until a commit; this one carries no new buffer, so the
        // surface moves with its present picture.
        commit();
    }
}

void FrameSurface::setSize(QSize size) {
    // No commit here, unlike setMargin(): it would apply the new size while the old buffer is
    // still attached.
    if (layer_ != nullptr) {
        // Goes out with the next frame, which has the new size.
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(size.width()),
                                       static_cast<std::uint32_t>(size.height()));
    }
}

void FrameSurface::setLayer(std::uint32_t layer) {
    // On a version 1 shell the request does not exist and the surface stays in the layer it was
    // made in.
    if (layer_ != nullptr &&
        layerShellVersion_ >= ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION) {
        zwlr_layer_surface_v1_set_layer(layer_, layer);
        commit();
    }
}

void FrameSurface::commit() {
    // Callers test layer_ first, which is enough: show() and hide() set and clear layer_ and
    // surface_ together.
    wl_surface_commit(surface_);
    wl_display_flush(display_);
}

void FrameSurface::configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                             std::uint32_t, std::uint32_t) {
    auto* self = static_cast<FrameSurface*>(data);
    // Each configure is acknowledged, also the later ones, and before the commit that answers it.
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (!self->configured_) {
        self->configured_ = true;
        // Comes before ready_, so a frame presented from that callback already has its surface.
        self->presenter_->setSurface(self->surface_);
        if (self->ready_) {
            self->ready_();
        }
    }
}

void FrameSurface::closed(void* data, zwlr_layer_surface_v1*) {
    // Its output went away; Qt's surface, closed too, brings both back on another.
    static_cast<FrameSurface*>(data)->hide();
}

void FrameSurface::dispatch() {
    // A nonzero result means events are still queued and must run before the socket may be read; 0
    // announces a read, which the read below completes.
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
            lost();
        }
    }
    // libwayland reads without waiting: nothing there yet is no error.
    if (wl_display_read_events(display_) < 0) {
        lost();
    }
    // Reading only sorts events into their queues; this runs the handlers for what has just
    // arrived.
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        lost();
    }
    // EAGAIN means the socket is full for now; the unsent rest stays buffered for a later flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        lost();
    }
    updateNotifier();
}

void FrameSurface::updateNotifier() {
    if (!notifier_) {
        return;
    }
    // Watched while the first configure is outstanding or the presenter's owed() is not empty.
    // Otherwise other events do not wake the loop and wait for the next dispatch().
    const bool awaited =
        surface_ != nullptr && (!configured_ || (presenter_ && !presenter_->owed().empty()));
    if (notifier_->isEnabled() != awaited) {
        notifier_->setEnabled(awaited);
    }
}

void FrameSurface::lost() {
    endLostConnection(display_);
}

}  // namespace velmora::platform::qt::wayland
