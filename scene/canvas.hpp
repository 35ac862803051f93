// The Canvas: a window's persistent backing image addressed in twips, with the raster
// operations the scene and the window shaping draw with.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.hpp"

namespace velmora::scene {

// red + 256 * green + 65536 * blue; -1 is no colour.
using Colour = std::int32_t;
constexpr Colour kNoColour = -1;

constexpr platform::Pixel toPixel(Colour c) {
    const auto v = static_cast<std::uint32_t>(c);
    return platform::kOpaque | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}
constexpr Colour toColour(platform::Pixel p) {
    return static_cast<Colour>(((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16));
}

struct SourceRect {
    float x = 0, y = 0, width = 0, height = 0;
};

class Canvas {
  public:
    Canvas(platform::Surface& surface, const platform::ScreenScale& scale)
        : surface_(surface), scale_(scale) {}

    // The window's size in twips.
    float Width() const { return static_cast<float>(surface_.width()) * scale_.twipsPerPixelX; }
    float Height() const { return static_cast<float>(surface_.height()) * scale_.twipsPerPixelY; }
    const platform::ScreenScale& scale() const { return scale_; }
    platform::Surface& surface() { return surface_; }
    const platform::Surface& surface() const { return surface_; }

    Colour BackColor() const { return backColor_; }
    // Setting the background colour also fills the Canvas with it.
    void SetBackColor(Colour colour);
    void Cls();

    // Filled box with both corners included.
    void Line(float x1, float y1, float x2, float y2, Colour colour);
    // Filled box from a corner and an extent.
    void LineExtent(float x, float y, float w, float h, Colour colour) {
        Line(x, y, x + w, y + h, colour);
    }
    void PSet(float x, float y, Colour colour);
    Colour Point(float x, float y) const;

    // Plain copy of a picture; a destination size, where given, equals the source size.
    void PaintPicture(const platform::ImageView& picture, float x, float y,
                      std::optional<float> width = std::nullopt,
                      std::optional<float> height = std::nullopt,
                      std::optional<SourceRect> source = std::nullopt);

    // The pixel column or row that a twips coordinate selects; outside the int range it
    // selects nothing that exists.
    std::int32_t column(float x) const { return pixelIndex(x, scale_.twipsPerPixelX); }
    std::int32_t row(float y) const { return pixelIndex(y, scale_.twipsPerPixelY); }

  private:
    static std::int32_t pixelIndex(float twips, float twipsPerPixel);
    void fillPixels(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    platform::Pixel pixel);

    platform::Surface& surface_;
    const platform::ScreenScale& scale_;
    Colour backColor_ = 0;
};

}  // namespace velmora::scene
