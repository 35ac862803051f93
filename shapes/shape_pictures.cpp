/*
 * Paints a shape's catalogue rectangles into an image and keeps each finished image in a table
 * that lasts as long as the process, so a returned pointer stays valid.
 */
#include "shapes/shape_pictures.hpp"

#include <array>
#include <optional>

#include "shapes/shape_catalogue.hpp"

namespace velmora::shapes {
namespace {

constexpr platform::Pixel kBlack = 0xFF000000u;
constexpr platform::Pixel kWhite = 0xFFFFFFFFu;
constexpr platform::Pixel kMagenta = 0xFFFF00FFu;

platform::Image draw(int index) {
    // The sizes in pixels are the window sizes at 15 twips per pixel.
    const ShapeSize& size = kShapeSizes[static_cast<std::size_t>(index)];
    // Integer division drops a part pixel: 3010 twips give 200.
    platform::Image picture(size.width / 15, size.height / 15, index == 0 ? kMagenta : kWhite);
    const platform::Pixel ink = index == 0 ? kWhite : kBlack;
    for (const PixelRect& r : ShapeRectangles(index)) {
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            for (std::int32_t x = r.left; x < r.right; ++x) {
                picture.at(x, y) = ink;
            }
        }
    }
    return picture;
}

}  // namespace

const platform::Image* ShapePicture(int index) {
    if (index < 0 || index >= kShapeCount) {
        return nullptr;
    }
    static std::array<std::optional<platform::Image>, kShapeCount> pictures;
    auto& picture = pictures[static_cast<std::size_t>(index)];
    if (!picture) {
        picture = draw(index);
    }
    return &*picture;
}

const platform::Image* pPicture(platform::Platform& platform, int index) {
    // The form is asked to load on each call, even for an index without a picture; the image
    // itself does not come from the form.
    platform.forms().load(kPictureFormName);
    return ShapePicture(index);
}

}  // namespace velmora::shapes
