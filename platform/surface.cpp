#include "platform/surface.hpp"

#include <algorithm>

namespace velmora::platform {

void Surface::resize(std::int32_t width, std::int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == image_.width && height == image_.height) {
        return;
    }
    Image next(width, height, kOpaque);
    const std::int32_t keepW = std::min(width, image_.width);
    const std::int32_t keepH = std::min(height, image_.height);
    for (std::int32_t y = 0; y < keepH && keepW > 0; ++y) {
        std::copy_n(image_.pixels.data() + static_cast<std::ptrdiff_t>(y) * image_.width, keepW,
                    next.pixels.data() + static_cast<std::ptrdiff_t>(y) * width);
    }
    image_ = std::move(next);
    markAllDirty();
}

PixelRect Surface::clipped(const PixelRect& rect) const {
    const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width()),
                      std::min(rect.bottom, height())};
    return r.empty() ? PixelRect{} : r;
}

void Surface::grow(const PixelRect& rect) {
    dirty_ = dirty_.united(clipped(rect));
}

PixelRect Surface::takeDirty() {
    const PixelRect taken = dirty_;
    dirty_ = {};
    return taken;
}

}  // namespace velmora::platform
