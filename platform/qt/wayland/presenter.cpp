// Frames of our own on a wl_surface: memfd-backed wl_shm buffers, reused, paced by the frame
// callback.
#include "platform/qt/wayland/presenter.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmora::platform::qt::wayland {
namespace {

// Two would do where the compositor copies a buffer at commit (wlroots) or releases the last
// one as soon as the next is committed (KWin); a third covers a compositor that holds the
// shown buffer until the next frame is on screen.
constexpr std::size_t kMaxBuffers = 3;

// Larger than any window: the whole picture, cut to the Surface when it is sent.
constexpr PixelRect kEverything{0, 0, 1 << 24, 1 << 24};

PixelRect intersected(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// wl_shm's ARGB8888 is a little-endian word; a Pixel is one in host order.
constexpr Pixel asShm(Pixel p) {
    if constexpr (std::endian::native == std::endian::big) {
        return (p >> 24) | ((p >> 8) & 0xFF00u) | ((p << 8) & 0xFF0000u) | (p << 24);
    } else {
        return p;
    }
}

}  // namespace

struct Presenter::Buffer {
    Presenter* owner = nullptr;
    wl_buffer* buffer = nullptr;
    Pixel* pixels = nullptr;
    std::size_t bytes = 0;
    bool busy = false;     // attached, and not yet released by the compositor
    bool clean = true;     // zero wherever the outline has a hole
    PixelRect behind{};    // what changed since it was last brought up to date

    ~Buffer() {
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        if (pixels != nullptr) {
            munmap(pixels, bytes);
        }
    }
};

Presenter::Presenter(wl_display* display, wl_event_queue* queue, wl_shm* shm)
    : display_(display), queue_(queue), shm_(shm) {}

Presenter::~Presenter() {
    setSurface(nullptr);
    dropBuffers();
}

void Presenter::frameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<Presenter*>(data);
    wl_callback_destroy(callback);
    if (self->frame_ == callback) {
        self->frame_ = nullptr;
        // Asked again after frames were held back: what changed meanwhile goes out now.
        self->commitOwed();
    }
}

void Presenter::released(void* data, wl_buffer*) {
    auto* buffer = static_cast<Buffer*>(data);
    buffer->busy = false;
    buffer->owner->commitOwed();
}

void Presenter::setSurface(wl_surface* surface) {
    if (surface == surface_) {
        return;
    }
    if (frame_ != nullptr) {
        wl_callback_destroy(frame_);  // its surface is gone: no answer will come
        frame_ = nullptr;
    }
    if (wrapper_ != nullptr) {
        wl_proxy_wrapper_destroy(wrapper_);
        wrapper_ = nullptr;
    }
    // A buffer the old surface held may never be released: it is not waited for.
    std::erase_if(buffers_, [](const auto& buffer) { return buffer->busy; });
    surface_ = surface;
    committedScale_ = 0;
    owed_ = kEverything;
    if (surface_ != nullptr) {
        wrapper_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface_));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    }
}

void Presenter::setScale(int scale) {
    scale_ = std::max(scale, 1);
}

void Presenter::setOutline(std::optional<RectRegion> outline) {
    outline_ = std::move(outline);
    presentedShaped_ = false;
    // The old outline's pixels must not stay where the new one has holes.
    for (const auto& buffer : buffers_) {
        buffer->clean = false;
        buffer->behind = kEverything;
    }
    owed_ = kEverything;
}

void Presenter::present(const Surface& surface, const PixelRect& dirty) {
    source_ = &surface;
    owed_ = owed_.united(dirty);
    // Releases and frame callbacks that Qt's reader has queued for us count before we decide.
    if (display_ != nullptr && wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        return;  // the connection is lost; its owner says so
    }
    commitOwed();
}

Presenter::Buffer* Presenter::freeBuffer() {
    for (const auto& buffer : buffers_) {
        if (!buffer->busy) {
            return buffer.get();
        }
    }
    if (buffers_.size() >= kMaxBuffers || shm_ == nullptr) {
        return nullptr;
    }
    auto made = std::make_unique<Buffer>();
    made->owner = this;
    made->bytes = static_cast<std::size_t>(width_) * height_ * sizeof(Pixel);
    const int fd = memfd_create("velmora-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(made->bytes)) == 0) {
        memory = mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    made->pixels = static_cast<Pixel*>(memory);
    // The pool's and the buffer's events come on the queue of wl_shm, ours.
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(made->bytes));
    made->buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_, width_ * 4,
                                             WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    static const wl_buffer_listener listener = {released};
    wl_buffer_add_listener(made->buffer, &listener, made.get());
    made->behind = kEverything;  // zero, the transparency of every hole already
    buffers_.push_back(std::move(made));
    return buffers_.back().get();
}

void Presenter::dropBuffers() {
    buffers_.clear();
}

void Presenter::write(Buffer& buffer, const PixelRect& area) const {
    const Surface& surface = *source_;
    const PixelRect r = intersected(area, {0, 0, surface.width(), surface.height()});
    if (r.empty()) {
        return;
    }
    const int k = bufferScale_;
    if (!buffer.clean) {
        // Holes of an outline it has never had: zero first, then the outline's pixels.
        for (int y = r.top * k; y < r.bottom * k; ++y) {
            std::fill_n(buffer.pixels + static_cast<std::size_t>(y) * width_ + r.left * k,
                        (r.right - r.left) * k, Pixel{0});
        }
    }
    const auto copy = [&](const PixelRect& part) {
        const std::size_t stride = static_cast<std::size_t>(surface.width());
        const int count = part.right - part.left;
        for (int y = part.top; y < part.bottom; ++y) {
            const Pixel* src = surface.data() + static_cast<std::size_t>(y) * stride + part.left;
            Pixel* dst = buffer.pixels + static_cast<std::size_t>(y) * k * width_ + part.left * k;
            if (k == 1 && std::endian::native == std::endian::little) {
                std::copy_n(src, count, dst);
                continue;
            }
            // Each Surface pixel a k x k square: its first row made, the others copied from it.
            Pixel* out = dst;
            for (int x = 0; x < count; ++x) {
                out = std::fill_n(out, k, asShm(src[x]));
            }
            for (int row = 1; row < k; ++row) {
                std::copy_n(dst, count * k, dst + static_cast<std::size_t>(row) * width_);
            }
        }
    };
    if (!outline_) {
        copy(r);
        return;
    }
    for (const PixelRect& rect : outline_->rects()) {
        if (rect.top >= r.bottom) {
            break;  // banded top-down
        }
        const PixelRect part = intersected(rect, r);
        if (!part.empty()) {
            copy(part);
        }
    }
}

void Presenter::commitOwed() {
    if (surface_ == nullptr || source_ == nullptr || frame_ != nullptr) {
        return;
    }
    const Surface& surface = *source_;
    // The Surface may have been resized since the last present, when a release or an answer
    // brings a held-back frame.
    int scale = scale_;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) < 3) {
        scale = 1;  // no buffer scale: the compositor maps device pixels 1:1
    }
    const int width = surface.width() * scale;
    const int height = surface.height() * scale;
    if (width != width_ || height != height_ || scale != bufferScale_) {
        dropBuffers();
        width_ = width;
        height_ = height;
        bufferScale_ = scale;
        owed_ = kEverything;
    }
    if (width_ <= 0 || height_ <= 0) {
        return;
    }
    owed_ = intersected(owed_, {0, 0, surface.width(), surface.height()});
    if (owed_.empty()) {
        return;
    }
    Buffer* buffer = freeBuffer();
    if (buffer == nullptr) {
        return;  // every buffer is on screen: the next release sends this frame
    }
    for (const auto& each : buffers_) {
        each->behind = each->behind.united(owed_);
    }
    // Whole: what earlier frames changed while it was held comes from the Surface too.
    write(*buffer, buffer->behind);
    buffer->behind = {};
    buffer->clean = true;
    const int k = bufferScale_;
    wl_surface_attach(surface_, buffer->buffer, 0, 0);
    const std::uint32_t version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_));
    if (version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(surface_, owed_.left * k, owed_.top * k,
                                 (owed_.right - owed_.left) * k, (owed_.bottom - owed_.top) * k);
    } else {
        wl_surface_damage(surface_, owed_.left, owed_.top, owed_.right - owed_.left,
                          owed_.bottom - owed_.top);
    }
    if (version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION && k != committedScale_) {
        wl_surface_set_buffer_scale(surface_, k);
    }
    committedScale_ = k;
    frame_ = wl_surface_frame(wrapper_);
    static const wl_callback_listener listener = {frameDone};
    wl_callback_add_listener(frame_, &listener, this);
    wl_surface_commit(surface_);
    buffer->busy = true;
    owed_ = {};
    presentedShaped_ = presentedShaped_ || outline_.has_value();
    wl_display_flush(display_);
}

}  // namespace velmora::platform::qt::wayland
