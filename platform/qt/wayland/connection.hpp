// Our objects on Qt's own Wayland connection: a private event queue, the registry and the
// globals the roles need, each bound at a version we know and asked before a request that needs
// more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>

struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwp_relative_pointer_manager_v1;

namespace velmora::platform::qt::wayland {

// Before Qt starts, on a connection of its own: whether the compositor offers the layer shell
// and xdg-shell, which the native window needs.
bool compositorOffersLayerShell();

// Before Qt starts on Wayland: a lost connection ends the program with our own one line and
// status 1, told once, in place of the line Qt would print from each of its threads.
void endOnLostConnection();

class Connection {
  public:
    // On Qt's connection, once QApplication runs on Qt's Wayland plugin; nullptr elsewhere, or
    // where the compositor offers no layer shell or xdg-shell.
    static std::unique_ptr<Connection> ofQt();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_; }
    // Qt's display seen through our queue: what is made from it has its events there.
    wl_display* wrapper() const { return wrapper_; }

    // None once the compositor has withdrawn it: what exists keeps its role, nothing new gets
    // one.
    zwlr_layer_shell_v1* layerShell() const { return layerShellGone_ ? nullptr : layerShell_; }
    std::uint32_t layerShellVersion() const { return layerShellVersion_; }
    xdg_wm_base* wmBase() const { return wmBase_; }
    // None where the compositor does not offer it.
    zwp_relative_pointer_manager_v1* relativePointers() const { return relativePointers_; }
    // For surfaces of our own beside Qt's.
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    wl_seat* seat() const { return seat_; }
    std::uint32_t seatVersion() const { return seatVersion_; }

    // Told the seat's capabilities now and whenever they change.
    void setSeatCapabilitiesHandler(std::function<void(std::uint32_t)> handler);

    // Runs what Qt's reader has already put on our queue, then sends what we asked.
    void dispatch();
    void flush();

  private:
    Connection(wl_display* display);

    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps);
    static void seatName(void*, wl_seat*, const char*) {}

    void roundtrip();
    [[noreturn]] void lost();

    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    std::uint32_t layerShellName_ = 0;
    std::uint32_t layerShellVersion_ = 0;
    bool layerShellGone_ = false;
    xdg_wm_base* wmBase_ = nullptr;
    zwp_relative_pointer_manager_v1* relativePointers_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatVersion_ = 0;
    std::uint32_t seatCaps_ = 0;
    std::function<void(std::uint32_t)> seatCapsChanged_;
    QObject context_;
};

}  // namespace velmora::platform::qt::wayland
