// The picture of the main window on a Wayland connection of our own: a layer surface that takes
// no input, laid exactly over Qt's (which keeps the input region, the popups and the keyboard
// and shows a transparent buffer), with the presenter's frames on it.
//
// Why a connection of its own: on Qt's, every frame callback and buffer release wakes Qt's two
// event threads, and they the main thread, some five wake-ups a tick besides the timer's. This
// connection is read by no thread: what the compositor sends waits in the socket until the next
// tick reads it without blocking, so a tick costs one wake-up, as on X11. Only while a frame is
// held back (until the compositor asks for it) or the first configure is awaited does the socket
// wake the loop.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/wayland/presenter.hpp"

class QScreen;
class QSocketNotifier;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace velmora::platform::qt::wayland {

class FrameSurface {
  public:
    // None where the compositor cannot be reached again or lacks the layer shell, wl_shm or
    // wl_compositor: the caller then shows its frames on Qt's surface.
    static std::unique_ptr<FrameSurface> connect();
    // Before Qt starts: the connection to use (it takes it over), its globals asked already.
    static void begin(wl_display* display);
    // The connection kept by begin() closed, where the native window is not chosen after all.
    static void drop();
    ~FrameSurface();
    FrameSurface(const FrameSurface&) = delete;
    FrameSurface& operator=(const FrameSurface&) = delete;

    // A layer surface on `screen`'s output (none: the compositor's choice), anchored top-left
    // at `margin` when positioned, on `layer`.
    void show(QScreen* screen, QPoint margin, QSize size, std::uint32_t layer);
    void hide();
    void setMargin(QPoint margin);
    void setSize(QSize size);
    void setLayer(std::uint32_t layer);

    Presenter& presenter() { return *presenter_; }
    // Told when the surface may take its first frame.
    void setReadyHandler(std::function<void()> handler) { ready_ = std::move(handler); }

    // Runs what the compositor has sent, without waiting for more.
    void dispatch();
    // The tick's frame: what the compositor sent since the last, then `dirty` of `surface`.
    void present(const Surface& surface, const PixelRect& dirty, int scale);

  private:
    struct Output {
        FrameSurface* owner;
        std::uint32_t name;
        wl_output* output;
        std::string label;  // wl_output.name, as Qt names its screen
        QPoint origin;
    };

    explicit FrameSurface(wl_display* display);
    // Waits for the globals; false where one is missing.
    bool finish();

    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
    static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height);
    static void closed(void* data, zwlr_layer_surface_v1* layer);

    wl_output* outputOf(const QScreen* screen) const;
    // The socket wakes the loop only while an answer is awaited.
    void updateNotifier();
    void commit();
    [[noreturn]] void lost();

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    std::uint32_t layerShellVersion_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::unique_ptr<Presenter> presenter_;
    std::unique_ptr<QSocketNotifier> notifier_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    std::function<void()> ready_;
};

}  // namespace velmora::platform::qt::wayland
