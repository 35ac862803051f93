/*
 * Sets up and closes a drawing pass over a Canvas, and holds the index calculation by division.
 * Pixel pointer, size and clip state are read once at construction, so the Surface must not be
 * resized or its clip changed during the pass. The destructor reports the changed area as one box.
 */
#include "scene/flake_raster.hpp"

#include <cmath>

namespace velmora::scene {

FlakeRaster::FlakeRaster(Canvas& canvas)
    : canvas_(canvas),
      pixels_(canvas.surface().data()),
      width_(canvas.surface().width()),
      height_(canvas.surface().height()),
      clipped_(canvas.surface().clip().has_value()),
      x_(canvas.scale().twipsPerPixelX, canvas.surface().width()),
      y_(canvas.scale().twipsPerPixelY, canvas.surface().height()) {}

FlakeRaster::~FlakeRaster() {
    // The bounds are inclusive, hence the + 1 below; left beyond right means nothing was drawn.
    if (changedLeft_ <= changedRight_) {
        canvas_.surface().markDirty({static_cast<std::int32_t>(changedLeft_),
                                     static_cast<std::int32_t>(changedTop_),
                                     static_cast<std::int32_t>(changedRight_ + 1),
                                     static_cast<std::int32_t>(changedBottom_ + 1)});
    }
}

// The multiplication is exact for every n + 2 pixels below 2^32 / perPixel, which a scale of
// at most 64 and a raster of under 2^16 pixels keep to; else the axis divides.
FlakeRaster::Axis::Axis(float perPixel, std::int32_t pixels) : perPixel_(perPixel) {
    if (perPixel >= 1 && perPixel <= 64 && perPixel == std::floor(perPixel) && pixels >= 0 &&
        pixels < 65536) {
        const auto s = static_cast<std::int32_t>(perPixel);
        whole_ = true;
        biasTwips_ = 2.0 * s;
        low_ = static_cast<float>(-2 * s);
        far_ = pixels + 2;
        high_ = static_cast<float>(far_) * perPixel;
        // Rounded up, as rounding down would lose whole multiples: for 15 it is 286331154, and 30
        // times that, shifted right by 32, gives 2, where 286331153 would give 1.
        reciprocal_ = ((std::uint64_t{1} << 32) + static_cast<std::uint64_t>(s) - 1) /
                      static_cast<std::uint64_t>(s);
    }
}

std::int32_t FlakeRaster::Axis::indexByDivision(float t) const {
    return Canvas::pixelIndex(static_cast<double>(t) / perPixel_);
}

std::int32_t FlakeRaster::Axis::indexOfSum(float t, float extent) const {
    // Summed in double before dividing, as Canvas::span does, so both select the same pixel.
    return Canvas::pixelIndex((static_cast<double>(t) + extent) / perPixel_);
}

}  // namespace velmora::scene
