// Puts a Surface onto an X11 window with plain PutImage requests. Qt's own repaint path (paint
// into the backing store, then flush) costs about three times as much CPU per frame for a
// window this small, and the ornament runs all day.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface.hpp"

class QWidget;

namespace velmora::platform::qt {

class X11Presenter {
  public:
    // None when the widget is not on X11 or its visual is not 32-bit 0xRRGGBB little-endian;
    // the caller then keeps to Qt's painting. `scale` is the whole device pixel ratio.
    static std::unique_ptr<X11Presenter> create(QWidget& widget, int scale);
    ~X11Presenter();

    // Puts the part `rect` (Surface pixels) of the surface at the same place in the window.
    void put(const Surface& surface, const PixelRect& rect);

  private:
    X11Presenter(void* connection, std::uint32_t window, std::uint32_t gc, int scale,
                 std::size_t maxRequestBytes);

    void* connection_;  // xcb_connection_t, owned by Qt
    std::uint32_t window_;
    std::uint32_t gc_;
    int scale_;
    std::size_t maxRequestBytes_;
    std::vector<std::uint32_t> rows_;  // the rectangle's pixels, scaled, one band at a time
};

}  // namespace velmora::platform::qt
