// The shape pictures: black exactly on a shape's rectangles, white elsewhere (shape 0: white
// on magenta). They follow from the catalogue and are drawn once, on first use.
#pragma once

#include "platform/platform.hpp"

namespace velmora::shapes {

// The picture of a shape index 0..6, or nullptr for any other index.
const platform::Image* ShapePicture(int index);

// pPicture(index) of the hidden form frm_RGN_Picture: the first access loads that form.
const platform::Image* pPicture(platform::Platform& platform, int index);

constexpr const char* kPictureFormName = "frm_RGN_Picture";

}  // namespace velmora::shapes
