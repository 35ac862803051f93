// Turning a catalogue shape into a window's outline: size, cut, clear and paint.
#pragma once

#include "platform/platform.hpp"
#include "shell/form.hpp"

namespace velmora::shapes {

enum ApplyFlags : int {
    kApplySize = 1,
    kApplyCut = 2,
    kApplyPaint = 4,
};

constexpr const char* kRegionDataFailure = "It failed in reading of region data.";
constexpr const char* kWindowShapeFailure = "It failed in plastic surgery of a window.";

// ApplyShape with all three steps (paint) or size and cut only, at offset 0 and no merge.
void ShapeWindow(platform::Platform& platform, int index, shell::Form& window, bool paint);

void ApplyShape(platform::Platform& platform, int index, shell::Form& window, int flags, float x,
                float y, bool merge);

// Cuts the window to the shape, added to its present outline when `merge` is set. Ends the
// process with a message when the system refuses the outline.
void SetWindowShape(platform::Platform& platform, int index, shell::Form& window, float x, float y,
                    bool merge);

// Paints the shape's picture at the offset, clipped to the shape.
void PaintShapePicture(platform::Platform& platform, int index, shell::Form& window, float x,
                       float y);

// A new region of the shape moved by the offset; the caller owns it. Ends the process with a
// message for an index without a shape or data the system cannot read.
platform::RegionHandle CreateShapeRegion(platform::Platform& platform, int index, float x, float y);

}  // namespace velmora::shapes
