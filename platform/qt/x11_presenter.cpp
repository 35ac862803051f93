// PutImage of a Surface's dirty rectangle, scaled by whole device pixels where needed.
#include "platform/qt/x11_presenter.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace velmora::platform::qt {
namespace {

xcb_connection_t* asXcb(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

// Whether 0xAARRGGBB words in host order are what the server takes for this window.
bool takesHostPixels(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const std::uint32_t probe = 1;
    const bool hostLittleEndian = *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittleEndian) {
        return false;
    }
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                        nullptr),
        &std::free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!attributes || !geometry || geometry->depth != 24) {
        return false;
    }
    bool bits32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        if (it.data->depth == 24) {
            bits32 = it.data->bits_per_pixel == 32;
        }
    }
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0;
         xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t* v = visuals.data;
                if (v->visual_id == attributes->visual) {
                    return bits32 && v->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           v->red_mask == 0xFF0000u && v->green_mask == 0xFF00u &&
                           v->blue_mask == 0xFFu;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<X11Presenter> X11Presenter::create(QWidget& widget, int scale) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || scale < 1) {
        return nullptr;
    }
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr) {
        return nullptr;  // a plugin that answers for X11 without a connection (offscreen)
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    if (!takesHostPixels(connection, window)) {
        return nullptr;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    // No exposures: Qt already turns them into paint events, which put the pixels again.
    const std::uint32_t values[] = {0};
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, values);
    // The request's header takes 24 bytes; keep a margin below the server's limit.
    const std::size_t maxBytes =
        static_cast<std::size_t>(xcb_get_maximum_request_length(connection)) * 4 - 64;
    return std::unique_ptr<X11Presenter>(new X11Presenter(connection, window, gc, scale, maxBytes));
}

X11Presenter::X11Presenter(void* connection, std::uint32_t window, std::uint32_t gc, int scale,
                           std::size_t maxRequestBytes)
    : connection_(connection),
      window_(window),
      gc_(gc),
      scale_(scale),
      maxRequestBytes_(maxRequestBytes) {}

X11Presenter::~X11Presenter() {
    xcb_free_gc(asXcb(connection_), gc_);
}

void X11Presenter::put(const Surface& surface, const PixelRect& rect) {
    const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0),
                      std::min(rect.right, surface.width()),
                      std::min(rect.bottom, surface.height())};
    if (r.empty()) {
        return;
    }
    const int k = scale_;
    const int outWidth = (r.right - r.left) * k;
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * 4;
    const int bandRows = std::max(1, static_cast<int>(maxRequestBytes_ / rowBytes));
    const std::uint32_t* pixels = surface.data();
    const int stride = surface.width();

    int outY = r.top * k;
    const int outBottom = r.bottom * k;
    while (outY < outBottom) {
        const int rows = std::min(bandRows, outBottom - outY);
        const std::uint32_t* start;
        if (k == 1) {
            start = pixels + static_cast<std::size_t>(outY) * stride + r.left;
            if (r.left != 0 || r.right != stride) {
                // PutImage takes whole rows of the rectangle: gather them.
                rows_.resize(static_cast<std::size_t>(outWidth) * rows);
                for (int y = 0; y < rows; ++y) {
                    std::copy_n(start + static_cast<std::size_t>(y) * stride, outWidth,
                                rows_.data() + static_cast<std::size_t>(y) * outWidth);
                }
                start = rows_.data();
            }
        } else {
            // Each Surface pixel becomes a k x k square: sharp at every whole scale factor.
            rows_.resize(static_cast<std::size_t>(outWidth) * rows);
            for (int y = 0; y < rows; ++y) {
                const std::uint32_t* src =
                    pixels + static_cast<std::size_t>((outY + y) / k) * stride + r.left;
                std::uint32_t* dst = rows_.data() + static_cast<std::size_t>(y) * outWidth;
                for (int x = 0; x < outWidth; ++x) {
                    dst[x] = src[x / k];
                }
            }
            start = rows_.data();
        }
        xcb_put_image(asXcb(connection_), XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                      static_cast<std::uint16_t>(outWidth), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(r.left * k), static_cast<std::int16_t>(outY), 0, 24,
                      static_cast<std::uint32_t>(rowBytes * rows),
                      reinterpret_cast<const std::uint8_t*>(start));
        outY += rows;
    }
    xcb_flush(asXcb(connection_));
}

}  // namespace velmora::platform::qt
