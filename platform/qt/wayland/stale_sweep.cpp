/*
 * Makes the compositor repaint a rectangle of an output by laying a transparent overlay surface
 * over it for one frame. sweep() checks its inputs and starts a Pass, which owns the Wayland
 * objects of one such surface and advances by events: a commit without a buffer, the configure,
 * the buffer, the frame callback. That callback, a close by the compositor and a timeout all lead
 * to finished(), which drops the pass on a later turn of the event loop.
 */
#include "platform/qt/wayland/stale_sweep.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/protocols.hpp"

namespace velmora::platform::qt::wayland {
namespace {

// A sweep that the compositor never shows ends anyway.
constexpr int kGiveUpMs = 1000;

}  // namespace

// One transparent layer surface over one area, with no input, gone after its first frame.
class StaleSweep::Pass {
  public:
    // Only asks for the surface; pixels wait for configure(). An area at (100, 50) of 300 by 200
    // gives a top margin of 50 and a left margin of 100.
    Pass(StaleSweep& owner, wl_output* output, QRect area) : owner_(owner), area_(area) {
        Connection& connection = owner_.connection_;
        surface_ = wl_compositor_create_surface(connection.compositor());
        wl_region* none = wl_compositor_create_region(connection.compositor());
        // An empty region lets input through to what lies beneath.
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
        layer_ = zwlr_layer_shell_v1_get_layer_surface(connection.layerShell(), surface_, output,
                                                       ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                       "velmora-sweep");
        static const zwlr_layer_surface_v1_listener listener = {configure, closed};
        zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        zwlr_layer_surface_v1_set_margin(layer_, area.top(), 0, 0, area.left());
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(area.width()),
                                       static_cast<std::uint32_t>(area.height()));
        // With -1 the zones reserved by panels do not shift the surface, so the margins count from
        // the output's own edges.
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        // The layer shell requires this first commit to carry no buffer; one attached before the
        // configure is acked is a protocol error.
        wl_surface_commit(surface_);
        connection.flush();
        // Tied to context_, the timer is dropped with the pass.
        QTimer::singleShot(kGiveUpMs, &context_, [this] { owner_.finished(this); });
    }

    ~Pass() {
        if (frame_ != nullptr) {
            wl_callback_destroy(frame_);
        }
        // The role object has to go before its wl_surface.
        zwlr_layer_surface_v1_destroy(layer_);
        wl_surface_destroy(surface_);
        if (buffer_ != nullptr) {
            wl_buffer_destroy(buffer_);
        }
        owner_.connection_.flush();
    }

  private:
    static void configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                          std::uint32_t, std::uint32_t) {
        auto* self = static_cast<Pass*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        // Once there is a buffer, further configures are only acked.
        if (self->buffer_ == nullptr) {
            self->show();
        }
    }
    static void closed(void* data, zwlr_layer_surface_v1*) {
        auto* self = static_cast<Pass*>(data);
        self->owner_.finished(self);
    }
    static void drawn(void* data, wl_callback*, std::uint32_t) {
        auto* self = static_cast<Pass*>(data);
        self->owner_.finished(self);
    }

    void show() {
        // All zero: transparent ARGB.
        const int stride = area_.width() * 4;
        const int size = stride * area_.height();
        const int fd = ::memfd_create("velmora-sweep", MFD_CLOEXEC);
        // Bytes added by ftruncate read as zero, so the file needs no mapping or drawing: 300 by
        // 200 gives a stride of 1200 and 240000 bytes.
        if (fd < 0 || ::ftruncate(fd, size) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return;  // given up by the timer
        }
        wl_shm_pool* pool = wl_shm_create_pool(owner_.connection_.shm(), fd, size);
        buffer_ = wl_shm_pool_create_buffer(pool, 0, area_.width(), area_.height(), stride,
                                            WL_SHM_FORMAT_ARGB8888);
        // The buffer keeps the pool's memory alive, and libwayland has duplicated the descriptor
        // for sending.
        wl_shm_pool_destroy(pool);
        ::close(fd);
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage(surface_, 0, 0, area_.width(), area_.height());
        static const wl_callback_listener listener = {drawn};
        // The frame request belongs to the next commit, so it comes before it.
        frame_ = wl_surface_frame(surface_);
        wl_callback_add_listener(frame_, &listener, this);
        wl_surface_commit(surface_);
        owner_.connection_.flush();
    }

    StaleSweep& owner_;
    QRect area_;
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    wl_callback* frame_ = nullptr;
    QObject context_;
};

StaleSweep::StaleSweep(Connection& connection) : connection_(connection) {}

// Defined here, where Pass is a complete type, as unique_ptr needs to delete it.
StaleSweep::~StaleSweep() = default;

void StaleSweep::sweep(wl_output* output, QRect area) {
    if (area.isEmpty() || connection_.compositor() == nullptr || connection_.shm() == nullptr ||
        connection_.layerShell() == nullptr) {
        return;
    }
    passes_.push_back(std::make_unique<Pass>(*this, output, area));
}

void StaleSweep::finished(Pass* pass) {
    // Not from inside the pass's own callback: it goes once that has returned.
    QTimer::singleShot(0, &context_, [this, pass] {
        // Matches by address without touching the pass, so a pass already erased does no harm
        // here.
        passes_.erase(std::remove_if(passes_.begin(), passes_.end(),
                                     [pass](const auto& p) { return p.get() == pass; }),
                      passes_.end());
    });
}

}  // namespace velmora::platform::qt::wayland
