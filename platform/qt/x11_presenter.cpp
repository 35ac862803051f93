// PutImage of a Surface's dirty rectangle, scaled by whole device pixels where needed.
#include "platform/qt/x11_presenter.hpp"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "platform/qt/x11_session.hpp"

namespace velmora::platform::qt {
namespace {

xcb_connection_t* asXcb(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

// The true-colour visual `id` (any visual with 0xRRGGBB masks when `id` is 0) of `depth`.
const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, std::uint32_t id, std::uint8_t depth) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0;
         xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != depth) {
                continue;
            }
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t* v = visuals.data;
                const bool rgb = v->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                                 v->red_mask == 0xFF0000u && v->green_mask == 0xFF00u &&
                                 v->blue_mask == 0xFFu;
                if (id != 0 && v->visual_id == id) {
                    return rgb ? v : nullptr;
                }
                if (id == 0 && rgb) {
                    return v;
                }
            }
        }
    }
    return nullptr;
}

bool hostLittleEndian() {
    const std::uint32_t probe = 1;
    return *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
}

// Whether 0xAARRGGBB words in host order, 32 bits a pixel, are what the server takes for a
// drawable of this depth.
bool takesHostWords(const xcb_setup_t* setup, std::uint8_t depth) {
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittleEndian()) {
        return false;
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            return it.data->bits_per_pixel == 32;
        }
    }
    return false;
}

// The window's depth when the presenter can feed it (24 or 32), else 0.
std::uint8_t presentableDepth(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        &std::free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!attributes || !geometry || (geometry->depth != 24 && geometry->depth != 32)) {
        return 0;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!takesHostWords(setup, geometry->depth) ||
        findVisual(setup, attributes->visual, geometry->depth) == nullptr) {
        return 0;
    }
    return geometry->depth;
}

// Whether the server offers MIT-SHM 1.2 (segments passed as file descriptors) over a local
// socket: descriptors cannot cross a TCP connection, and trying would close it.
bool sharesMemory(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr),
        &std::free);
    if (!version || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 2)) {
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

}  // namespace

// A window-sized image in memory the server has mapped too: the Surface itself at scale 1, else
// the scaled copy. The server copies from it while it carries out each put, in the order of the
// requests; the next tick draws into it 30 ms later. A server that lagged behind by a whole
// frame would show some pixels of the next frame a moment early, and the next put, queued
// behind, shows that frame whole: so no round trip (a wake-up of the process per frame, as Qt's
// backing store pays) guards it.
struct X11Presenter::SharedImage {
    xcb_connection_t* connection;
    std::uint32_t id;
    std::uint32_t* pixels;
    std::size_t bytes;

    static std::unique_ptr<SharedImage> create(xcb_connection_t* connection, std::size_t bytes) {
        const int fd = memfd_create("velmora-frame", MFD_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        void* memory = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
            memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        if (memory == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        const std::uint32_t id = xcb_generate_id(connection);
        // The request takes the descriptor and closes it once sent; read-only for the server.
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, fd, 1));
        if (error != nullptr) {
            std::free(error);
            munmap(memory, bytes);
            return nullptr;
        }
        return std::unique_ptr<SharedImage>(
            new SharedImage{connection, id, static_cast<std::uint32_t*>(memory), bytes});
    }

    ~SharedImage() {
        // Puts still queued read the server's own mapping, which the detach ends after them.
        xcb_shm_detach(connection, id);
        munmap(pixels, bytes);
    }
};

bool X11Presenter::requestAlphaVisual(QWidget& widget) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr || widget.testAttribute(Qt::WA_WState_Created)) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (!takesHostWords(setup, 32) || findVisual(setup, 0, 32) == nullptr) {
        return false;
    }
    // Qt then creates the native window with a 32-bit ARGB visual and its own colormap.
    widget.setAttribute(Qt::WA_TranslucentBackground);
    return true;
}

std::unique_ptr<X11Presenter> X11Presenter::create(QWidget& widget, int scale) {
    // None on a plugin that answers for X11 without a connection (offscreen).
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr || scale < 1) {
        return nullptr;
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    const std::uint8_t depth = presentableDepth(connection, window);
    if (depth == 0) {
        return nullptr;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    // No exposures: Qt already turns them into paint events, which put the pixels again.
    const std::uint32_t values[] = {0};
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, values);
    // The request's header takes 24 bytes; keep a margin below the server's limit.
    const std::size_t maxBytes =
        static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4 - 64;
    return std::unique_ptr<X11Presenter>(
        new X11Presenter(connection, window, gc, scale, maxBytes, depth, sharesMemory(connection)));
}

X11Presenter::X11Presenter(void* connection, std::uint32_t window, std::uint32_t gc, int scale,
                           std::size_t maxRequestBytes, std::uint8_t depth, bool sharedMemory)
    : connection_(connection),
      window_(window),
      gc_(gc),
      scale_(scale),
      maxRequestBytes_(maxRequestBytes),
      depth_(depth),
      sharedMemory_(sharedMemory) {}

X11Presenter::~X11Presenter() {
    shared_.reset();
    surfaces_.clear();
    xcb_free_gc(asXcb(connection_), gc_);
}

X11Presenter::SharedImage* X11Presenter::sharedImage(int width, int height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    if (!sharedMemory_ || bytes == 0) {
        return nullptr;
    }
    if (!shared_ || shared_->bytes < bytes) {
        shared_.reset();
        shared_ = SharedImage::create(asXcb(connection_), bytes);
        // A server that refuses once keeps refusing: plain requests from now on.
        sharedMemory_ = shared_ != nullptr;
    }
    return shared_.get();
}

Pixel* X11Presenter::acquire(std::size_t count) {
    if (!sharedMemory_ || scale_ != 1 || count == 0) {
        return nullptr;
    }
    std::unique_ptr<SharedImage> image = SharedImage::create(asXcb(connection_), count * 4);
    if (!image) {
        sharedMemory_ = false;  // as in sharedImage: plain requests from now on
        return nullptr;
    }
    surfaces_.push_back(std::move(image));
    return surfaces_.back()->pixels;
}

void X11Presenter::release(Pixel* pixels) {
    std::erase_if(surfaces_, [pixels](const auto& image) { return image->pixels == pixels; });
}

const X11Presenter::SharedImage* X11Presenter::segmentOf(const Pixel* pixels) const {
    for (const auto& image : surfaces_) {
        if (image->pixels == pixels) {
            return image.get();
        }
    }
    return nullptr;
}

void X11Presenter::writeRows(const Surface& surface, const PixelRect& r, int outTop, int outBottom,
                             std::uint32_t* dst, std::size_t dstStride) const {
    const int k = scale_;
    const int outWidth = (r.right - r.left) * k;
    const std::uint32_t* pixels = surface.data();
    const int stride = surface.width();
    for (int y = outTop; y < outBottom; ++y, dst += dstStride) {
        const std::uint32_t* src = pixels + static_cast<std::size_t>(y / k) * stride + r.left;
        if (k == 1) {
            std::copy_n(src, outWidth, dst);
        } else {
            // Each Surface pixel becomes a k x k square: sharp at every whole scale factor.
            for (int x = 0; x < outWidth; ++x) {
                dst[x] = src[x / k];
            }
        }
    }
}

void X11Presenter::put(const Surface& surface, const PixelRect& rect) {
    const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0),
                      std::min(rect.right, surface.width()),
                      std::min(rect.bottom, surface.height())};
    if (r.empty()) {
        return;
    }
    xcb_connection_t* connection = asXcb(connection_);
    const int k = scale_;
    const int outWidth = (r.right - r.left) * k;
    const int fullWidth = surface.width() * k;
    const int fullHeight = surface.height() * k;
    if (const SharedImage* own = k == 1 ? segmentOf(surface.data()) : nullptr) {
        // The Surface's own pixels: the request names the rectangle of the segment.
        xcb_shm_put_image(
            connection, window_, gc_, static_cast<std::uint16_t>(fullWidth),
            static_cast<std::uint16_t>(fullHeight), static_cast<std::uint16_t>(r.left),
            static_cast<std::uint16_t>(r.top), static_cast<std::uint16_t>(outWidth),
            static_cast<std::uint16_t>(r.bottom - r.top), static_cast<std::int16_t>(r.left),
            static_cast<std::int16_t>(r.top), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, own->id, 0);
        xcb_flush(connection);
        return;
    }
    if (SharedImage* shared = sharedImage(fullWidth, fullHeight)) {
        // The rectangle goes to its own place in a window-sized image in the shared memory,
        // and the request that shows it carries no pixels.
        const std::size_t offset =
            static_cast<std::size_t>(r.top) * k * fullWidth + static_cast<std::size_t>(r.left) * k;
        writeRows(surface, r, r.top * k, r.bottom * k, shared->pixels + offset,
                  static_cast<std::size_t>(fullWidth));
        xcb_shm_put_image(
            connection, window_, gc_, static_cast<std::uint16_t>(fullWidth),
            static_cast<std::uint16_t>(fullHeight), static_cast<std::uint16_t>(r.left * k),
            static_cast<std::uint16_t>(r.top * k), static_cast<std::uint16_t>(outWidth),
            static_cast<std::uint16_t>((r.bottom - r.top) * k),
            static_cast<std::int16_t>(r.left * k), static_cast<std::int16_t>(r.top * k), depth_,
            XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared->id, 0);
        xcb_flush(connection);
        return;
    }

    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * 4;
    const int bandRows = std::max(1, static_cast<int>(maxRequestBytes_ / rowBytes));
    const int stride = surface.width();
    int outY = r.top * k;
    const int outBottom = r.bottom * k;
    while (outY < outBottom) {
        const int rows = std::min(bandRows, outBottom - outY);
        const std::uint32_t* start;
        if (k == 1 && r.left == 0 && r.right == stride) {
            start = surface.data() + static_cast<std::size_t>(outY) * stride;
        } else {
            // PutImage takes whole rows of the rectangle: gather them.
            rows_.resize(static_cast<std::size_t>(outWidth) * rows);
            writeRows(surface, r, outY, outY + rows, rows_.data(),
                      static_cast<std::size_t>(outWidth));
            start = rows_.data();
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                      static_cast<std::uint16_t>(outWidth), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(r.left * k), static_cast<std::int16_t>(outY), 0,
                      depth_, static_cast<std::uint32_t>(rowBytes * rows),
                      reinterpret_cast<const std::uint8_t*>(start));
        outY += rows;
    }
    xcb_flush(connection);
}

}  // namespace velmora::platform::qt
