// Region services on GDI regions. Handles are HRGNs in logical pixels; only the copy a window
// receives as its outline is in device pixels.
#include <cstring>

#include "platform/win32/win32_platform.hpp"

namespace velmora::platform::win32 {
namespace {

HRGN asRegion(RegionHandle handle) {
    return reinterpret_cast<HRGN>(handle);
}
RegionHandle asHandle(HRGN region) {
    return reinterpret_cast<RegionHandle>(region);
}

}  // namespace

RectRegion rectsOf(HRGN region) {
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size < sizeof(RGNDATAHEADER)) {
        return {};
    }
    std::vector<unsigned char> bytes(size);
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    if (GetRegionData(region, size, data) == 0) {
        return {};
    }
    std::vector<PixelRect> rects(data->rdh.nCount);
    std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return RectRegion::fromRects(rects);
}

HRGN regionFromRects(const std::vector<PixelRect>& rects, int factor) {
    std::vector<unsigned char> bytes(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    RECT bounds{0, 0, 0, 0};
    auto* out = reinterpret_cast<RECT*>(data->Buffer);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const PixelRect& r = rects[i];
        out[i] = {r.left * factor, r.top * factor, r.right * factor, r.bottom * factor};
        UnionRect(&bounds, &bounds, &out[i]);
    }
    data->rdh.rcBound = bounds;
    return ExtCreateRegion(nullptr, static_cast<DWORD>(bytes.size()), data);
}

RegionHandle Win32RegionServices::createFromData(const void* data, std::uint32_t byteCount) {
    // Not every ExtCreateRegion checks the block as Windows does (Wine's reads past the byte
    // count and takes any type): a short block or one of another kind is refused here.
    if (data == nullptr || byteCount < sizeof(RGNDATAHEADER)) {
        return 0;
    }
    RGNDATAHEADER header;
    std::memcpy(&header, data, sizeof header);
    if (header.iType != RDH_RECTANGLES ||
        header.nCount > (byteCount - sizeof(RGNDATAHEADER)) / sizeof(RECT)) {
        return 0;
    }
    // The identity transform: the rectangles are taken exactly as stored.
    const XFORM identity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    return asHandle(ExtCreateRegion(&identity, byteCount, static_cast<const RGNDATA*>(data)));
}

RegionHandle Win32RegionServices::createRect(std::int32_t left, std::int32_t top,
                                             std::int32_t right, std::int32_t bottom) {
    return asHandle(CreateRectRgn(left, top, right, bottom));
}

void Win32RegionServices::offset(RegionHandle region, std::int32_t dx, std::int32_t dy) {
    OffsetRgn(asRegion(region), dx, dy);
}

void Win32RegionServices::combineOr(RegionHandle dest, RegionHandle a, RegionHandle b) {
    CombineRgn(asRegion(dest), asRegion(a), asRegion(b), RGN_OR);
}

void Win32RegionServices::copyWindowOutline(Window& window, RegionHandle dest) {
    auto& w = static_cast<Win32Window&>(window);
    if (w.scale() == 1) {
        GetWindowRgn(w.handle(), asRegion(dest));
        return;
    }
    // The window holds device pixels; the program gets its outline back in logical ones.
    if (std::optional<RectRegion> outline = w.outline()) {
        HRGN logical = regionFromRects(outline->rects(), 1);
        if (logical != nullptr) {
            CombineRgn(asRegion(dest), logical, nullptr, RGN_COPY);
            DeleteObject(logical);
        }
    }
}

bool Win32RegionServices::setWindowOutline(Window& window, RegionHandle region) {
    auto& w = static_cast<Win32Window&>(window);
    if (w.scale() == 1) {
        // On success the window owns the region and deletes it when it no longer needs it.
        return SetWindowRgn(w.handle(), asRegion(region), TRUE) != 0;
    }
    HRGN scaled = regionFromRects(rectsOf(asRegion(region)).rects(), w.scale());
    if (scaled == nullptr) {
        return false;
    }
    if (SetWindowRgn(w.handle(), scaled, TRUE) == 0) {
        DeleteObject(scaled);
        return false;
    }
    // The caller handed the logical region over: it is gone either way once this succeeds.
    DeleteObject(asRegion(region));
    return true;
}

void Win32RegionServices::selectClip(Window& window, RegionHandle region) {
    auto& w = static_cast<Win32Window&>(window);
    SelectClipRgn(w.memoryDc(), asRegion(region));
    // The program draws into the Surface's pixels itself, so the clip must follow there too.
    if (region == 0) {
        w.surface().setClip(std::nullopt);
    } else {
        w.surface().setClip(rectsOf(asRegion(region)));
    }
}

void Win32RegionServices::destroy(RegionHandle region) {
    DeleteObject(asRegion(region));
}

}  // namespace velmora::platform::win32
