// Puts a Surface onto a wl_surface through wl_shm buffers of our own, as the X11 presenter does
// with its shared segment: no backing store, no painter, no thread. Each frame writes the part
// that changed into a buffer the compositor does not hold, damages that part and asks for the
// next frame callback; until the compositor answers it, what changes is only noted, so a window
// the compositor does not show (covered, its output off) costs no drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/region.hpp"
#include "platform/surface.hpp"

struct wl_buffer;
struct wl_callback;
struct wl_display;
struct wl_event_queue;
struct wl_shm;
struct wl_surface;

namespace velmora::platform::qt::wayland {

class Presenter {
  public:
    // The buffers and callbacks have their events on `queue` of `display`, which whoever runs
    // that queue dispatches; `shm` is bound on it. All three must outlive the presenter.
    Presenter(wl_display* display, wl_event_queue* queue, wl_shm* shm);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // The surface to show frames on, once its role may take a buffer; null when it is gone.
    // A new surface is owed the whole picture.
    void setSurface(wl_surface* surface);
    // Device pixels per Surface pixel (the output's whole scale).
    void setScale(int scale);
    // Pixels outside it stay transparent (zero, premultiplied); none: the whole Surface shows.
    void setOutline(std::optional<RectRegion> outline);

    // Shows `dirty` (Surface pixels) of `surface` with what is still owed, now if the
    // compositor has asked for a frame and a buffer is free, else as soon as both hold.
    // `surface` must stay alive, unmoved, until the next call or the presenter's end.
    void present(const Surface& surface, const PixelRect& dirty);

    // Whether a frame went out since the outline was set.
    bool presentedShaped() const { return presentedShaped_; }
    // What changed since the last frame that went out, in Surface pixels.
    const PixelRect& owed() const { return owed_; }

  private:
    struct Buffer;

    static void frameDone(void* data, wl_callback* callback, std::uint32_t time);
    static void released(void* data, wl_buffer* buffer);

    // Sends the owed frame where the compositor and a buffer allow.
    void commitOwed();
    Buffer* freeBuffer();
    void dropBuffers();
    // Brings the part `r` (Surface pixels) of `buffer` up to the Surface.
    void write(Buffer& buffer, const PixelRect& r) const;

    wl_display* display_;
    wl_event_queue* queue_;
    wl_shm* shm_;
    wl_surface* surface_ = nullptr;
    wl_surface* wrapper_ = nullptr;  // surface_ with its callbacks on our queue
    wl_callback* frame_ = nullptr;   // asked and not yet answered
    std::vector<std::unique_ptr<Buffer>> buffers_;
    const Surface* source_ = nullptr;
    std::optional<RectRegion> outline_;
    PixelRect owed_{};
    int scale_ = 1;
    int bufferScale_ = 1;     // of the buffers
    int committedScale_ = 0;  // set on the surface; 0: not yet
    int width_ = 0;   // of the buffers, in device pixels
    int height_ = 0;
    bool presentedShaped_ = false;
};

}  // namespace velmora::platform::qt::wayland
