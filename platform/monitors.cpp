#include "platform/monitors.hpp"

#include <algorithm>

namespace velmora::platform {
namespace {

// Spans in 64 bits: a stored position may lie at the very end of the 32-bit range.
struct Span {
    std::int64_t begin;
    std::int64_t end;
};

std::int64_t overlap(Span a, Span b) {
    return std::max<std::int64_t>(0, std::min(a.end, b.end) - std::max(a.begin, b.begin));
}

// The empty space between two spans; 0 where they touch or overlap.
std::int64_t gap(Span a, Span b) {
    return std::max<std::int64_t>({0, b.begin - a.end, a.begin - b.end});
}

// The start nearest to `start` at which `length` lies within `room`; the room's own start
// when it is too short.
std::int64_t fitInto(std::int64_t start, std::int64_t length, Span room) {
    if (length >= room.end - room.begin) {
        return room.begin;
    }
    return std::clamp(start, room.begin, room.end - length);
}

}  // namespace

PixelPoint PlaceOnMonitors(PixelPoint wanted, PixelSize size,
                           const std::vector<Monitor>& monitors) {
    // A window without area still stands somewhere: it counts as one pixel.
    const std::int64_t width = std::max(size.width, 1);
    const std::int64_t height = std::max(size.height, 1);
    const Span across{wanted.x, wanted.x + width};
    const Span down{wanted.y, wanted.y + height};
    const std::int64_t needAcross = std::min<std::int64_t>(kReachablePart, width);
    const std::int64_t needDown = std::min<std::int64_t>(kReachablePart, height);

    const Monitor* nearest = nullptr;
    double nearestDistance = 0;
    std::int64_t nearestShown = 0;
    for (const Monitor& monitor : monitors) {
        const PixelRect& a = monitor.area;
        if (a.empty()) {
            continue;
        }
        const Span monitorAcross{a.left, a.right};
        const Span monitorDown{a.top, a.bottom};
        const std::int64_t shownAcross = overlap(across, monitorAcross);
        const std::int64_t shownDown = overlap(down, monitorDown);
        if (shownAcross >= needAcross && shownDown >= needDown) {
            return wanted;
        }
        // Squared in floating point: gaps of 32 bits would overflow 64-bit squares.
        const auto dx = static_cast<double>(gap(across, monitorAcross));
        const auto dy = static_cast<double>(gap(down, monitorDown));
        const double distance = dx * dx + dy * dy;
        const std::int64_t shown = shownAcross * shownDown;
        if (nearest == nullptr || distance < nearestDistance ||
            (distance == nearestDistance && shown > nearestShown)) {
            nearest = &monitor;
            nearestDistance = distance;
            nearestShown = shown;
        }
    }
    if (nearest == nullptr) {
        return wanted;
    }
    const PixelRect& room = nearest->workArea.empty() ? nearest->area : nearest->workArea;
    return {static_cast<std::int32_t>(fitInto(wanted.x, width, {room.left, room.right})),
            static_cast<std::int32_t>(fitInto(wanted.y, height, {room.top, room.bottom}))};
}

}  // namespace velmora::platform
