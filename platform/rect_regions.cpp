/*
 * Keeps regions in a map under numeric handles, so callers pass handles around and the region
 * itself stays here. The creating calls end in add(), which stores a region and gives out its
 * handle; 0 stands for failure there and for no clip in selectClip(). The other calls look the
 * handle up first, and an unknown one changes nothing. A handle lives until destroy(), or until a
 * window accepts its region as outline.
 */
#include "platform/rect_regions.hpp"

#include <cstring>
#include <vector>

namespace velmora::platform {
namespace {

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kRectangles = 1;  // RDH_RECTANGLES

// Copies the bytes because the caller's buffer need not be aligned for a 32-bit read.
std::uint32_t readU32(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// The counter only moves forward, so a destroyed handle is not given out again before it wraps.
RegionHandle RectRegionServices::add(RectRegion region) {
    const RegionHandle handle = next_++;
    live_.emplace(handle, std::move(region));
    return handle;
}

const RectRegion* RectRegionServices::find(RegionHandle region) const {
    auto it = live_.find(region);
    return it == live_.end() ? nullptr : &it->second;
}

RegionHandle RectRegionServices::createFromData(const void* data, std::uint32_t byteCount) {
    // Checked as ExtCreateRegion checks it: a whole header, the rectangle type, and a count
    // that fits in the bytes given.
    if (data == nullptr || byteCount < kHeaderSize) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t headerSize = readU32(bytes);
    const std::uint32_t type = readU32(bytes + 4);
    const std::uint32_t count = readU32(bytes + 8);
    // Dividing the space left avoids the overflow that multiplying a huge count could cause; the
    // subtraction cannot wrap after the size check above.
    if (headerSize != kHeaderSize || type != kRectangles ||
        count > (byteCount - kHeaderSize) / sizeof(PixelRect)) {
        return 0;
    }
    std::vector<PixelRect> rects(count);
    if (count > 0) {
        std::memcpy(rects.data(), bytes + kHeaderSize, count * sizeof(PixelRect));
    }
    return add(RectRegion::fromRects(rects));
}

RegionHandle RectRegionServices::createRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                            std::int32_t bottom) {
    return add(RectRegion::fromRects(std::vector<PixelRect>{{left, top, right, bottom}}));
}

void RectRegionServices::offset(RegionHandle region, std::int32_t dx, std::int32_t dy) {
    if (auto it = live_.find(region); it != live_.end()) {
        it->second.offset(dx, dy);
    }
}

void RectRegionServices::combineOr(RegionHandle dest, RegionHandle a, RegionHandle b) {
    const RectRegion* ra = find(a);
    const RectRegion* rb = find(b);
    auto it = live_.find(dest);
    if (ra == nullptr || rb == nullptr || it == live_.end()) {
        return;
    }
    // `dest` may also be `a` or `b`: the union is worked out before the assignment.
    it->second = ra->united(*rb);
}

void RectRegionServices::copyWindowOutline(Window& window, RegionHandle dest) {
    auto it = live_.find(dest);
    if (it == live_.end()) {
        return;
    }
    // Without an outline on the window, `dest` keeps what it held.
    if (std::optional<RectRegion> outline = window.outline()) {
        it->second = std::move(*outline);
    }
}

bool RectRegionServices::setWindowOutline(Window& window, RegionHandle region) {
    auto it = live_.find(region);
    // When the window refuses, the handle stays valid and still the caller's to destroy.
    if (it == live_.end() || !window.setOutline(it->second)) {
        return false;
    }
    live_.erase(it);  // the window owns it now
    return true;
}

void RectRegionServices::selectClip(Window& window, RegionHandle region) {
    if (region == 0) {
        window.surface().setClip(std::nullopt);
        return;
    }
    if (const RectRegion* r = find(region)) {
        window.surface().setClip(*r);
    }
}

void RectRegionServices::destroy(RegionHandle region) {
    live_.erase(region);
}

}  // namespace velmora::platform
