// Region services with the semantics of the GDI calls the region kit makes. Handles are
// opaque; 0 is no region. Win32 maps them to HRGN, the other backends to RectRegion.
#pragma once

#include <cstdint>

#include "platform/window.hpp"

namespace velmora::platform {

using RegionHandle = std::uintptr_t;

class RegionServices {
  public:
    virtual ~RegionServices() = default;

    // ExtCreateRegion with the identity transform: `data` is an RGNDATA block of `byteCount`
    // bytes. 0 when the block is malformed or the system has no room.
    virtual RegionHandle createFromData(const void* data, std::uint32_t byteCount) = 0;
    // CreateRectRgn.
    virtual RegionHandle createRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom) = 0;
    // OffsetRgn.
    virtual void offset(RegionHandle region, std::int32_t dx, std::int32_t dy) = 0;
    // CombineRgn(dest, a, b, RGN_OR).
    virtual void combineOr(RegionHandle dest, RegionHandle a, RegionHandle b) = 0;
    // GetWindowRgn: copies the window's outline into `dest`; leaves it alone when the
    // window has none of its own.
    virtual void copyWindowOutline(Window& window, RegionHandle dest) = 0;
    // SetWindowRgn with redraw: on success the window owns the region and the handle must not
    // be used again; on failure the caller still owns it.
    virtual bool setWindowOutline(Window& window, RegionHandle region) = 0;
    // SelectClipRgn on the window's backing image; 0 removes the clip. Takes a copy.
    virtual void selectClip(Window& window, RegionHandle region) = 0;
    // DeleteObject.
    virtual void destroy(RegionHandle region) = 0;
};

}  // namespace velmora::platform
