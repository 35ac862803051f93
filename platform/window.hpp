// A top-level window of the backend: borderless, without taskbar entry, created hidden.
#pragma once

#include <functional>
#include <optional>

#include "platform/geometry.hpp"
#include "platform/region.hpp"
#include "platform/surface.hpp"

namespace velmora::platform {

// The button codes of the forms runtime.
enum class MouseButton : int { Left = 1, Right = 2, Middle = 4 };

class Window {
  public:
    virtual ~Window() = default;

    // The persistent backing image; always the window's size in pixels. The backend presents
    // what is marked dirty at the next pass over the events, never once per pixel.
    virtual Surface& surface() = 0;

    // Sizes in pixels; the surface follows, keeping what still fits.
    virtual void setPixelSize(PixelSize size) = 0;
    virtual PixelSize pixelSize() const = 0;
    // The outer top-left corner relative to the primary monitor's top-left corner, in pixels
    // (left of or above it negative, as on a monitor placed there). Reading
    // it after the user moved the window gives where the window is now.
    virtual void setPixelPosition(PixelPoint position) = 0;
    virtual PixelPoint pixelPosition() const = 0;

    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;

    // Above every window that is not topmost itself, kept there; also shows and activates.
    virtual void makeTopmost() = 0;

    // The shown and clickable area, in window pixels; none means the whole rectangle.
    // Used by the backends whose regions are RectRegion; false when the system refused.
    virtual bool setOutline(const RectRegion& outline) = 0;
    virtual std::optional<RectRegion> outline() const = 0;

    // The interactive move of the window from a left press: ends any mouse capture, then
    // lets the window follow the pointer until the button is released. Where the system
    // move is asynchronous it may return as soon as the move has started.
    virtual void releaseCapture() = 0;
    virtual void runInteractiveMove() = 0;

    // Called on the event thread for every button press inside the outline.
    virtual void setMouseDownHandler(std::function<void(MouseButton)> handler) = 0;
};

}  // namespace velmora::platform
