// The desktop's monitors, and where a window may stand on them so that the user can find it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.hpp"

namespace velmora::platform {

// One monitor in program pixels, relative to the primary monitor's top-left corner (where a
// window's position is measured from).
struct Monitor {
    PixelRect area;      // the whole monitor
    PixelRect workArea;  // without the desktop's panels; the whole monitor where none is known
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The least part of a window, each way, that a monitor must show for the window to count as
// reachable: room to press on it and drag it back.
constexpr std::int32_t kReachablePart = 24;

// Where a window of `size` that stands at `wanted` belongs. `wanted` itself while one monitor
// shows at least kReachablePart x kReachablePart pixels of it (all of it, each way it is
// smaller); otherwise the place closest to `wanted` wholly inside the work area of the monitor
// nearest to the window (the one showing most of it, else the one at the least distance; the
// earlier in the list on a tie). A window larger than that work area keeps its top-left corner
// in it. Without any monitor nothing is known, and `wanted` stands.
PixelPoint PlaceOnMonitors(PixelPoint wanted, PixelSize size,
                           const std::vector<Monitor>& monitors);

}  // namespace velmora::platform
