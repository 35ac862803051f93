/*
 * Gives a window a catalogue shape in a fixed order: size, cut, clear, paint. The cut and the
 * paint each build their own region from the table; the cut hands its region to the window, while
 * the paint uses its region only as a clip and destroys it. The table is filled by the first
 * ApplyShape, and the other functions rely on that. A refused region or outline ends the process,
 * so no caller gets an error value.
 */
#include "shapes/window_shaping.hpp"

#include <cstdlib>

#include "scene/units.hpp"
#include "shapes/shape_catalogue.hpp"
#include "shapes/shape_pictures.hpp"

namespace velmora::shapes {
namespace {

[[noreturn]] void fail(platform::Platform& platform, const char* message) {
    platform.messageBox(message);
    platform.endProcess(1);
    std::abort();  // endProcess does not come back; this keeps the compiler sure of it
}

}  // namespace

void ShapeWindow(platform::Platform& platform, int index, shell::Form& window, bool paint) {
    // With paint the flags are 1 + 2 + 4 = 7, without it 3.
    ApplyShape(platform, index, window, kApplySize | kApplyCut | (paint ? kApplyPaint : 0), 0, 0,
               false);
}

void ApplyShape(platform::Platform& platform, int index, shell::Form& window, int flags, float x,
                float y, bool merge) {
    if (!ShapeTablesLoaded) {
        LoadShapeTables();
        ShapeTablesLoaded = true;
    }
    if (!window.AutoRedraw()) {
        window.SetAutoRedraw(true);
    }
    if (flags & kApplySize) {
        SizeToShape(index, window);
    }
    if (flags & kApplyCut) {
        SetWindowShape(platform, index, window, x, y, merge);
    }
    // Cleared whatever the flags are, and before the paint, which it would otherwise wipe out.
    window.canvas().Cls();
    if (flags & kApplyPaint) {
        PaintShapePicture(platform, index, window, x, y);
    }
}

platform::RegionHandle CreateShapeRegion(platform::Platform& platform, int index, float x,
                                         float y) {
    // The index is checked against the table before any slot is read.
    if (index < 0 || index >= kShapeCount) {
        fail(platform, kRegionDataFailure);
    }
    // A table not yet loaded is all zero, so byteCount() would be 0 here.
    const ShapeSlot& slot = ShapeTable[static_cast<std::size_t>(index)];
    platform::RegionServices& regions = platform.regions();
    const platform::RegionHandle region = regions.createFromData(&slot, slot.byteCount());
    if (region == 0) {
        fail(platform, kRegionDataFailure);
    }
    if (x != 0 || y != 0) {
        const platform::ScreenScale& scale = platform.screenScale();
        regions.offset(region, scene::TwipsToPixelsX(scale, x), scene::TwipsToPixelsY(scale, y));
    }
    return region;
}

void SetWindowShape(platform::Platform& platform, int index, shell::Form& window, float x, float y,
                    bool merge) {
    platform::RegionServices& regions = platform.regions();
    const platform::RegionHandle region = CreateShapeRegion(platform, index, x, y);
    if (merge) {
        // An empty region to receive the window's present outline; it only feeds the union.
        const platform::RegionHandle current = regions.createRect(0, 0, 0, 0);
        regions.copyWindowOutline(window.window(), current);
        regions.combineOr(region, current, region);
        regions.destroy(current);
    }
    if (!regions.setWindowOutline(window.window(), region)) {
        fail(platform, kWindowShapeFailure);
    }
    // The window owns the region now.
}

void PaintShapePicture(platform::Platform& platform, int index, shell::Form& window, float x,
                       float y) {
    platform::RegionServices& regions = platform.regions();
    const platform::ScreenScale& scale = platform.screenScale();
    const platform::RegionHandle region = CreateShapeRegion(platform, index, 0, 0);
    // The clip moves in pixels and the picture in twips, so both take the same offset: at 15 twips
    // per pixel, x = 150 shifts the clip by 10.
    regions.offset(region, scene::TwipsToPixelsX(scale, x), scene::TwipsToPixelsY(scale, y));
    regions.selectClip(window.window(), region);
    if (const platform::Image* picture = pPicture(platform, index)) {
        window.canvas().PaintPicture(picture->view(), x, y);
    }
    // The clip is lifted before its region goes, so that later drawing is not confined to the
    // shape.
    regions.selectClip(window.window(), 0);
    regions.destroy(region);
}

}  // namespace velmora::shapes
