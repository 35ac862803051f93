/*
 * Turns the events of the seat's wl_pointer, and of a relative pointer where there is one, into
 * drags of a window that the program moves itself. The event handlers note focus, press and
 * motion; applyFrame() hands the motion to the running drag once a frame, or after each motion
 * event where the seat is too old for frames. DragMotion works out the window's corner from the
 * pointer, and the target learns a changed corner through dragTo(). A release of the left button,
 * a leave or the loss of the pointer ends the drag with dragEnded(), forget() ends it silently.
 */
#include "platform/qt/wayland/pointer.hpp"

#include <linux/input-event-codes.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/protocols.hpp"

namespace velmora::platform::qt::wayland {
namespace {

// The axis events are of no use here, but libwayland aborts on an event whose listener entry is
// null, so each has an empty handler.
void axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void axisSource(void*, wl_pointer*, std::uint32_t) {}
void axisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void axisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void axisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
void axisRelativeDirection(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
#endif

// How long a surface given a new role may be away from the pointer.
constexpr std::int64_t kRemapMs = 1000;

// Steady, so a change of the wall clock cannot stretch or cut the remap deadline.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<QRect> outputs() {
    std::vector<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) {
        rects.push_back(screen->geometry());
    }
    return rects;
}

}  // namespace

DragMotion::DragMotion(QPointF pointer, QPointF grab) : pointer_(pointer), grab_(grab) {}

// Clamped at each step, so overshoot does not add up: on a 1920 wide output at 0, 1915 + 20 stops
// just short of 1920, and a following -10 moves back at once to just short of 1910.
void DragMotion::moveBy(QPointF delta, const std::vector<QRect>& outputs) {
    pointer_ = nearestOnOutputs(pointer_ + delta, outputs);
}

void DragMotion::moveTo(QPointF local, QPoint origin) {
    pointer_ = QPointF(origin) + local;
}

// The grab is the pointer's place inside the window, so pointer (500.4, 300) with grab (20, 10)
// gives the corner (480, 290).
QPoint DragMotion::window() const {
    const QPointF corner = pointer_ - grab_;
    return {static_cast<int>(std::lround(corner.x())), static_cast<int>(std::lround(corner.y()))};
}

// A point already on an output comes back unchanged, and so does any point when there is no usable
// output. At equal distances the earlier output wins.
QPointF nearestOnOutputs(QPointF point, const std::vector<QRect>& outputs) {
    // The cursor's last place on an output is one fixed-point step short of its far edges.
    constexpr double kStep = 1.0 / 256;
    QPointF best = point;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRect& r : outputs) {
        // An empty rectangle would give std::clamp a lower bound above its upper one, which is
        // undefined.
        if (r.isEmpty()) {
            continue;
        }
        // Left plus width, since QRect::right() is one less: an output 1920 wide at 0 ends at
        // 1919.99609375.
        const QPointF on(std::clamp(point.x(), double(r.left()), r.left() + r.width() - kStep),
                         std::clamp(point.y(), double(r.top()), r.top() + r.height() - kStep));
        const double distance = std::hypot(on.x() - point.x(), on.y() - point.y());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = on;
        }
    }
    return best;
}

Pointer::Pointer(Connection& connection, std::function<void(wl_surface*)> pressed)
    : connection_(connection), pressed_(std::move(pressed)) {
    connection_.setSeatCapabilitiesHandler([this](std::uint32_t caps) { capabilities(caps); });
}

Pointer::~Pointer() {
    // The handler captures this, so it goes before the rest is torn down.
    connection_.setSeatCapabilitiesHandler(nullptr);
    release();
}

void Pointer::capabilities(std::uint32_t caps) {
    const bool hasPointer = (caps & WL_SEAT_CAPABILITY_POINTER) != 0;
    // Capabilities may be announced more than once; a pointer already held is kept.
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
        // Without frame events nothing marks the end of a group, so the motion handlers then apply
        // each event themselves.
        frames_ = connection_.seatVersion() >= WL_POINTER_FRAME_SINCE_VERSION;
        if (zwp_relative_pointer_manager_v1* manager = connection_.relativePointers()) {
            static const zwp_relative_pointer_v1_listener relativeListener = {relativeMotion};
            relative_ = zwp_relative_pointer_manager_v1_get_relative_pointer(manager, pointer_);
            zwp_relative_pointer_v1_add_listener(relative_, &relativeListener, this);
        }
    } else if (!hasPointer && pointer_ != nullptr) {
        release();
    }
}

void Pointer::release() {
    if (pointer_ == nullptr) {
        return;
    }
    if (relative_ != nullptr) {
        zwp_relative_pointer_v1_destroy(relative_);
        relative_ = nullptr;
    }
    // The release request tells the compositor too; older seats know only the destruction on our
    // side.
    if (connection_.seatVersion() >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(pointer_);
    } else {
        wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
    focus_ = nullptr;
    leftDown_ = false;
    // Last, so that the target's dragEnded() runs with the pointer state already cleared.
    endDrag();
}

bool Pointer::startDrag(DragTarget& target) {
    // Before the checks, so that a release or leave delivered here still refuses the drag.
    connection_.dispatch();
    if (!leftDown_ || pressSurface_ == nullptr || pressSurface_ != target.dragSurface() ||
        focus_ != pressSurface_) {
        return false;
    }
    dragging_ = &target;
    // Starts from the place of the press, not the present one, and then catches up: origin (100,
    // 50) and press (20, 10) put the pointer at (120, 60), and a relative sum of (5, 0) since
    // moves the window to (105, 50).
    drag_.emplace(QPointF(target.dragOrigin()) + pressLocal_, pressLocal_);
    // The pointer may have moved since the press before the program asked for the drag.
    if (relativeSincePress_) {
        follow(true, sincePress_);
    } else if (motionSincePress_) {
        follow(false, QPointF());
    }
    return true;
}

void Pointer::follow(bool relative, QPointF delta) {
    const QPoint before = drag_->window();
    if (relative) {
        // The screens are asked at each step, so a layout that changes during the drag counts.
        drag_->moveBy(delta, outputs());
    } else if (!relativeSincePress_) {
        drag_->moveTo(local_, dragging_->dragOrigin());
    }
    if (drag_->window() != before) {
        dragging_->dragTo(drag_->window(), drag_->pointer());
    }
}

// Sets the place from the enter even where relative motion was seen, which follow() would refuse.
// With origin (1920, 100), grab (20, 10) and an enter at (30, 10), the window goes to (1930, 100).
void Pointer::resync() {
    const QPoint before = drag_->window();
    drag_->moveTo(local_, dragging_->dragOrigin());
    if (drag_->window() != before) {
        dragging_->dragTo(drag_->window(), drag_->pointer());
    }
}

// To be called before the old role is destroyed, so that the leave this causes finds the remap
// noted. It does nothing for a target that is not being dragged.
void Pointer::expectLeave(DragTarget& target) {
    if (dragging_ == &target) {
        remapping_ = &target;
        remapUntil_ = nowMs() + kRemapMs;
    }
}

// Makes no call to dragEnded(): the target is losing its surface or being destroyed, and no
// pointer to it may stay here.
void Pointer::forget(DragTarget& target) {
    if (remapping_ == &target) {
        remapping_ = nullptr;
    }
    if (dragging_ == &target) {
        dragging_ = nullptr;
        drag_.reset();
    }
}

void Pointer::endDrag() {
    remapping_ = nullptr;
    if (DragTarget* target = dragging_) {
        // Cleared before the call, because dragEnded() may give the surface a new role and so
        // reach expectLeave(), which must then find no drag.
        dragging_ = nullptr;
        drag_.reset();
        target->dragEnded();
    }
}

void Pointer::applyFrame() {
    if (leftDown_) {
        if (frameRelative_) {
            sincePress_ += frameDelta_;
            relativeSincePress_ = true;
        }
        motionSincePress_ = motionSincePress_ || frameMotion_;
        if (dragging_ != nullptr && drag_) {
            if (frameReentered_ && !frameRelative_) {
                // A compositor that ended the press with the old role gave the motion that
                // found the surface again to nobody: the enter's place is all there is of it.
                resync();
            } else if (frameRelative_ || frameMotion_) {
                follow(frameRelative_, frameDelta_);
            }
        }
    }
    // Cleared with the button up as well, so motion from before a press never counts towards a
    // drag. A second call in the same frame finds nothing left to apply.
    frameDelta_ = QPointF();
    frameRelative_ = false;
    frameMotion_ = false;
    frameReentered_ = false;
}

void Pointer::enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x,
                    wl_fixed_t y) {
    auto* self = static_cast<Pointer*>(data);
    self->focus_ = surface;
    self->local_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    if (self->remapping(surface)) {
        self->remapping_ = nullptr;  // back on the dragged surface, the button still held
        self->pressSurface_ = surface;
        // Only noted here: with frame events, relative motion later in the same frame takes
        // precedence over the enter's place.
        self->frameReentered_ = true;
        if (!self->frames_) {
            self->applyFrame();
        }
        return;
    }
    // Buttons held before the enter are not ours: a drag starts from a press we saw.
    self->leftDown_ = false;
    self->endDrag();
}

// A leave passes null, as it only has to fall within the deadline; an enter must also name the
// dragged surface.
bool Pointer::remapping(wl_surface* surface) const {
    return remapping_ != nullptr && remapping_ == dragging_ && nowMs() < remapUntil_ &&
           (surface == nullptr || surface == remapping_->dragSurface());
}

void Pointer::leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    auto* self = static_cast<Pointer*>(data);
    self->focus_ = nullptr;
    // The button still counts as held, so relative motion goes on moving the window while no
    // surface has the focus.
    if (self->remapping(nullptr)) {
        return;
    }
    // The release, if it comes, goes elsewhere.
    self->leftDown_ = false;
    self->endDrag();
}

void Pointer::motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* self = static_cast<Pointer*>(data);
    self->local_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
    self->frameMotion_ = true;
    if (!self->frames_) {
        self->applyFrame();
    }
}

void Pointer::relativeMotion(void* data, zwp_relative_pointer_v1*, std::uint32_t, std::uint32_t,
                             wl_fixed_t dx, wl_fixed_t dy, wl_fixed_t, wl_fixed_t) {
    auto* self = static_cast<Pointer*>(data);
    // Summed, as one frame may carry several. These are the accelerated deltas, which match the
    // cursor's travel; the unaccelerated pair is ignored.
    self->frameDelta_ += QPointF(wl_fixed_to_double(dx), wl_fixed_to_double(dy));
    self->frameRelative_ = true;
    if (!self->frames_) {
        self->applyFrame();
    }
}

void Pointer::frame(void* data, wl_pointer*) {
    static_cast<Pointer*>(data)->applyFrame();
}

// Applying first keeps motion before a press out of sincePress_, and lets motion before a release
// move the window while the drag still runs.
void Pointer::button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                     std::uint32_t state) {
    auto* self = static_cast<Pointer*>(data);
    // What the frame said so far comes first.
    self->applyFrame();
    // Any button's press is reported, while only the left one below starts or ends a drag.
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
        // From here the motion is gathered for startDrag(), which may come some frames later.
        self->sincePress_ = QPointF();
        self->relativeSincePress_ = false;
        self->motionSincePress_ = false;
    } else {
        self->endDrag();
    }
}

}  // namespace velmora::platform::qt::wayland
