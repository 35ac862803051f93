// Our own wl_pointer of the seat, on our queue, so that its motion and the compositor's answers
// to our requests come in the order the compositor sent them; the drag of a layer surface
// follows it.
#pragma once

#include <QPointF>
#include <cstdint>
#include <functional>

struct wl_pointer;
struct wl_surface;

namespace velmora::platform::qt::wayland {

class Connection;

// What a drag moves: told each pointer motion while the left button is held, in the surface's
// own coordinates, and the drag's end.
class DragTarget {
  public:
    virtual wl_surface* dragSurface() const = 0;
    virtual void dragMotion(QPointF local) = 0;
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

    // From a left press on the target's surface on; false when the left button is not down
    // there. `grab` is where it was pressed, surface-local.
    bool startDrag(DragTarget& target, QPointF& grab);
    // The target goes or loses its surface: nothing follows any more.
    void forget(DragTarget& target);
    bool dragging(const DragTarget& target) const { return dragging_ == &target; }

    // Whether pointer motion during a press comes relative to where the surface was at the
    // press rather than where it is now.
    bool pressFrame() const { return pressFrame_; }

  private:
    static void enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, int x, int y);
    static void leave(void* data, wl_pointer*, std::uint32_t, wl_surface*);
    static void motion(void* data, wl_pointer*, std::uint32_t, int x, int y);
    static void button(void* data, wl_pointer*, std::uint32_t, std::uint32_t,
                       std::uint32_t button, std::uint32_t state);

    void capabilities(std::uint32_t caps);
    void release();

    Connection& connection_;
    std::function<void(wl_surface*)> pressed_;
    wl_pointer* pointer_ = nullptr;
    wl_surface* focus_ = nullptr;
    QPointF local_;
    bool leftDown_ = false;
    wl_surface* pressSurface_ = nullptr;
    QPointF pressLocal_;
    DragTarget* dragging_ = nullptr;
    bool pressFrame_ = false;
};

}  // namespace velmora::platform::qt::wayland
