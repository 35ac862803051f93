// Puts a Surface onto an X11 window with plain PutImage requests. Qt's own repaint path (paint
// into the backing store, then flush) costs about three times as much CPU per frame for a
// window this small, and the ornament runs all day.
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
    X11Presenter(void* connection, std::uint32_t window, std::uint32_t gc, int scale,
                 std::size_t maxRequestBytes, std::uint8_t depth);

    void* connection_;  // xcb_connection_t, owned by Qt
    std::uint32_t window_;
    std::uint32_t gc_;
    int scale_;
    std::size_t maxRequestBytes_;
    std::uint8_t depth_;
    bool alpha_;
    std::vector<std::uint32_t> rows_;  // the rectangle's pixels, scaled, one band at a time
    // Per Surface pixel, ANDed with the pixel made opaque: all ones inside the outline, zero
    // outside (premultiplied transparent). Used on a window with alpha only.
    std::vector<std::uint32_t> mask_;
    std::int32_t maskWidth_ = 0;
    std::int32_t maskHeight_ = 0;
};

}  // namespace velmora::platform::qt
