#include "platform/qt/wayland/pointer.hpp"

#include <linux/input-event-codes.h>
#include <sys/socket.h>

#include <fstream>
#include <string>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/protocols.hpp"

namespace velmora::platform::qt::wayland {
namespace {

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

void axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void frame(void*, wl_pointer*) {}
void axisSource(void*, wl_pointer*, std::uint32_t) {}
void axisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void axisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void axisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
void axisRelativeDirection(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
#endif

}  // namespace

Pointer::Pointer(Connection& connection, std::function<void(wl_surface*)> pressed)
    : connection_(connection), pressed_(std::move(pressed)) {
    // Measured: sway 1.7 gives the motion of a press relative to the surface's place at the
    // press; KWin relative to where it is now, as the surface-local rule reads.
    pressFrame_ = peerCommand(connection_.display()) == "sway";
    connection_.setSeatCapabilitiesHandler([this](std::uint32_t caps) { capabilities(caps); });
}

Pointer::~Pointer() {
    connection_.setSeatCapabilitiesHandler(nullptr);
    release();
}

void Pointer::capabilities(std::uint32_t caps) {
    const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (hasPointer && pointer_ == nullptr && connection_.seat() != nullptr) {
        // libwayland 1.22 added a member; the listener is filled for whichever version built us.
        static const wl_pointer_listener listener = {
            enter,        leave,       motion,     button,       axis,
            frame,        axisSource,  axisStop,   axisDiscrete, axisValue120,
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
            axisRelativeDirection,
#endif
        };
        pointer_ = wl_seat_get_pointer(connection_.seat());
        wl_pointer_add_listener(pointer_, &listener, this);
    } else if (!hasPointer && pointer_ != nullptr) {
        release();
    }
}

void Pointer::release() {
    if (pointer_ == nullptr) {
        return;
    }
    if (connection_.seatVersion() >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(pointer_);
    } else {
        wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
    focus_ = nullptr;
    leftDown_ = false;
    dragging_ = nullptr;
}

bool Pointer::startDrag(DragTarget& target, QPointF& grab) {
    connection_.dispatch();
    if (!leftDown_ || pressSurface_ == nullptr || pressSurface_ != target.dragSurface()) {
        return false;
    }
    dragging_ = &target;
    grab = pressLocal_;
    return true;
}

void Pointer::forget(DragTarget& target) {
    if (dragging_ == &target) {
        dragging_ = nullptr;
    }
}

void Pointer::enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    auto* self = static_cast<Pointer*>(data);
    self->focus_ = surface;
    self->local_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void Pointer::leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    static_cast<Pointer*>(data)->focus_ = nullptr;
}

void Pointer::motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<Pointer*>(data);
    self->local_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    if (self->dragging_ != nullptr && self->leftDown_ &&
        self->focus_ == self->dragging_->dragSurface()) {
        self->dragging_->dragMotion(self->local_);
    }
}

void Pointer::button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                     std::uint32_t state) {
    auto* self = static_cast<Pointer*>(data);
    if (state == WL_POINTER_BUTTON_STATE_PRESSED && self->focus_ != nullptr && self->pressed_) {
        self->pressed_(self->focus_);
    }
    if (button != BTN_LEFT) {
        return;
    }
    self->leftDown_ = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (self->leftDown_) {
        self->pressSurface_ = self->focus_;
        self->pressLocal_ = self->local_;
    } else if (DragTarget* target = self->dragging_) {
        self->dragging_ = nullptr;
        target->dragEnded();
    }
}

}  // namespace velmora::platform::qt::wayland
