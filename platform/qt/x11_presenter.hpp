// Puts a Surface onto an X11 window: through a memory segment shared with a local X server
// (MIT-SHM), else with plain PutImage requests. Qt's own repaint path (paint into the backing
// store, then flush) costs about three times as much CPU per frame for a window this small, and
// the ornament runs all day; sending the pixels through the socket cost a third of the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/region.hpp"
#include "platform/surface.hpp"

class QWidget;

namespace velmora::platform::qt {

class X11Presenter {
  public:
    // Asks for a 32-bit visual with alpha on a widget whose native window does not exist yet,
    // where the X server offers one: a compositing manager then shows the holes of the outline
    // as what lies behind, with no stale pixels or shadows there. False when it cannot.
    static bool requestAlphaVisual(QWidget& widget);

    // None when the widget is not on X11 or its visual is neither 24-bit 0xRRGGBB nor 32-bit
    // 0xAARRGGBB in host byte order; the caller then keeps to Qt's painting. `scale` is the
    // whole device pixel ratio.
    static std::unique_ptr<X11Presenter> create(QWidget& widget, int scale);
    ~X11Presenter();

    // The Surface's size and outline (none: the whole window is shown). On a window with alpha
    // the pixels outside it are put fully transparent, those inside opaque.
    void setOutline(PixelSize size, const std::optional<RectRegion>& outline);

    // Puts the part `rect` (Surface pixels) of the surface at the same place in the window.
    void put(const Surface& surface, const PixelRect& rect);

  private:
    struct SharedImage;

    X11Presenter(void* connection, std::uint32_t window, std::uint32_t gc, int scale,
                 std::size_t maxRequestBytes, std::uint8_t depth, bool sharedMemory);

    // Writes the rows [outTop, outBottom) (window pixels) of the rectangle `r` (Surface
    // pixels) as the window takes them, `dstStride` words apart.
    void writeRows(const Surface& surface, const PixelRect& r, int outTop, int outBottom,
                   std::uint32_t* dst, std::size_t dstStride) const;
    // A shared image of at least `width` x `height` window pixels, or null without one.
    SharedImage* sharedImage(int width, int height);

    void* connection_;  // xcb_connection_t, owned by Qt
    std::uint32_t window_;
    std::uint32_t gc_;
    int scale_;
    std::size_t maxRequestBytes_;
    std::uint8_t depth_;
    bool alpha_;
    bool sharedMemory_;  // the server can map our segments
    std::unique_ptr<SharedImage> shared_;
    std::vector<std::uint32_t> rows_;  // the rectangle's pixels, scaled, one band at a time
    // Per Surface pixel, ANDed with the pixel made opaque: all ones inside the outline, zero
    // outside (premultiplied transparent). Used on a window with alpha only.
    std::vector<std::uint32_t> mask_;
    std::int32_t maskWidth_ = 0;
    std::int32_t maskHeight_ = 0;
};

}  // namespace velmora::platform::qt
