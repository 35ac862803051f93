// Our own wl_pointer of the seat, on our queue, and the drag of a layer surface that follows it.
// A compositor reports motion in the surface's own coordinates, and when it counts a move of the
// surface as made differs (at the commit, after it, or only from the press on), so a drag reads
// the relative pointer's deltas, which no move of the surface changes; only where none come
// (an absolute device under KWin) does it read the surface-local place against the origin the
// compositor has confirmed.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct wl_pointer;
struct wl_surface;
struct zwp_relative_pointer_v1;

namespace velmora::platform::qt::wayland {

class Connection;

// The arithmetic of one drag, apart from the protocol: where the window belongs after each
// report of the pointer. The pressed point of the window stays under the pointer.
class DragMotion {
  public:
    // At the press: the pointer on the desktop and the pressed point of the window.
    DragMotion(QPointF pointer, QPointF grab);

    // The pointer moved by `delta`; the compositor keeps its cursor on the outputs, so the
    // pointer stops at their edges as the cursor does (none given: no such limit).
    void moveBy(QPointF delta, const std::vector<QRect>& outputs);
    // The pointer at `local` on a surface whose top-left corner is at `origin`.
    void moveTo(QPointF local, QPoint origin);

    QPointF pointer() const { return pointer_; }
    // The window's place for the pointer now.
    QPoint window() const;

  private:
    QPointF pointer_;
    QPointF grab_;
};

// The point of the outputs nearest to `point` (the point itself when it lies on one).
QPointF nearestOnOutputs(QPointF point, const std::vector<QRect>& outputs);

// What a drag moves.
class DragTarget {
  public:
    virtual wl_surface* dragSurface() const = 0;
    // Where the compositor has confirmed the surface to be.
    virtual QPoint dragOrigin() const = 0;
    virtual void dragTo(QPoint position, QPointF pointer) = 0;
    virtual void dragEnded() = 0;

  protected:
    ~DragTarget() = default;
};

class Pointer {
  public:
    // `pressed` hears of every button pressed over one of the client's surfaces.
    Pointer(Connection& connection, std::function<void(wl_surface*)> pressed);
    ~Pointer();
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    // From a left press on the target's surface on, until the button is released, the pointer
    // leaves the surface (the compositor took it: a grab of its own, a release we never got) or
    // the target goes. False when the left button is not down on its surface now.
    bool startDrag(DragTarget& target);
    void forget(DragTarget& target);
    // The target's surface is unmapped for a moment and mapped again (a new role): a leave in
    // that time and the enter back on it do not end its drag.
    void expectLeave(DragTarget& target);
    bool dragging(const DragTarget& target) const { return dragging_ == &target; }

  private:
    static void enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, int x, int y);
    static void leave(void* data, wl_pointer*, std::uint32_t, wl_surface*);
    static void motion(void* data, wl_pointer*, std::uint32_t, int x, int y);
    static void button(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                       std::uint32_t button, std::uint32_t state);
    static void frame(void* data, wl_pointer*);
    static void relativeMotion(void* data, zwp_relative_pointer_v1*, std::uint32_t, std::uint32_t,
                               int dx, int dy, int, int);

    void capabilities(std::uint32_t caps);
    void release();
    // What the reports of one frame (or one report, without frames) say, applied to the drag.
    void applyFrame();
    // One report for the drag: a relative move, or the surface-local place now.
    void follow(bool relative, QPointF delta);
    // The drag taken from the surface-local place now, whatever it read before.
    void resync();
    void endDrag();
    // A surface given a new role during a drag, away for a moment (any surface: nullptr).
    bool remapping(wl_surface* surface) const;

    Connection& connection_;
    std::function<void(wl_surface*)> pressed_;
    wl_pointer* pointer_ = nullptr;
    zwp_relative_pointer_v1* relative_ = nullptr;
    bool frames_ = false;  // the seat groups reports into frames
    wl_surface* focus_ = nullptr;
    QPointF local_;
    bool leftDown_ = false;
    wl_surface* pressSurface_ = nullptr;
    QPointF pressLocal_;
    DragTarget* dragging_ = nullptr;
    DragTarget* remapping_ = nullptr;
    std::int64_t remapUntil_ = 0;  // ms, steady clock
    std::optional<DragMotion> drag_;
    // What the pointer did since the last left press.
    QPointF sincePress_;
    bool relativeSincePress_ = false;
    bool motionSincePress_ = false;
    // The current frame's reports.
    QPointF frameDelta_;
    bool frameRelative_ = false;
    bool frameMotion_ = false;
    // The frame brought the pointer back onto the dragged surface after its new role.
    bool frameReentered_ = false;
};

}  // namespace velmora::platform::qt::wayland
