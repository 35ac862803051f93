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

// Also the memory of the Surface it shows, at scale 1 where the server maps shared memory: the
// Canvas then draws straight into the segment, and a frame is shown without a copy.
class X11Presenter : public PixelMemory {
  public:
    // Asks for a 32-bit visual with alpha on a widget whose native window does not exist yet,
    // where the X server offers one: a compositing manager then shows the holes of the outline
    // as what lies behind, with no stale pixels or shadows there. False when it cannot.
    static bool requestAlphaVisual(QWidget& widget);

    // None when the widget is not on X11 or its visual is neither 24-bit 0xRRGGBB nor 32-bit
    // 0xAARRGGBB in host byte order; the caller then keeps to Qt's painting. `scale` is the
    // whole device pixel ratio.
    static std::unique_ptr<X11Presenter> create(QWidget& widget, int scale);
    ~X11Presenter() override;

    // A segment shared with the server, at scale 1 only; none without MIT-SHM.
    Pixel* acquire(std::size_t count) override;
    void release(Pixel* pixels) override;

    // Puts the part `rect` (Surface pixels) of the surface at the same place in the window.
    // The window's X Shape cuts what is drawn, so the pixels outside the outline never reach
    // it: with alpha they stay as the server made them, transparent.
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
    // The segment that holds `pixels` as acquired, or null.
    const SharedImage* segmentOf(const Pixel* pixels) const;

    void* connection_;  // xcb_connection_t, owned by Qt
    std::uint32_t window_;
    std::uint32_t gc_;
    int scale_;
    std::size_t maxRequestBytes_;
    std::uint8_t depth_;
    bool sharedMemory_;                    // the server can map our segments
    std::unique_ptr<SharedImage> shared_;  // scaled pixels, where the Surface is not in one
    std::vector<std::unique_ptr<SharedImage>> surfaces_;  // acquired: a Surface's own pixels
    std::vector<std::uint32_t> rows_;  // the rectangle's pixels, scaled, one band at a time
};

}  // namespace velmora::platform::qt
