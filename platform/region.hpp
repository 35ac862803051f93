// A set of pixels kept as y-x banded rectangles: the region type of the backends that have no
// native regions (headless, Qt). Bands run top-down, rectangles left-to-right, touching bands
// with identical spans are merged: the same canonical form GDI keeps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/geometry.hpp"

namespace velmora::platform {

class RectRegion {
  public:
    RectRegion() = default;
    static RectRegion fromRect(const PixelRect& rect);
    // Union of arbitrary, possibly overlapping rectangles.
    static RectRegion fromRects(std::span<const PixelRect> rects);

    bool empty() const { return rects_.empty(); }
    const std::vector<PixelRect>& rects() const { return rects_; }
    PixelRect bounds() const;
    bool contains(std::int32_t x, std::int32_t y) const;
    std::int64_t area() const;

    void offset(std::int32_t dx, std::int32_t dy);
    RectRegion united(const RectRegion& other) const;

    friend bool operator==(const RectRegion&, const RectRegion&) = default;

  private:
    std::vector<PixelRect> rects_;
};

}  // namespace velmora::platform
