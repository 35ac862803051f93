/*
 * Converts between the twips that callers use and the whole pixels that the window stores. Getters
 * multiply the window's current pixels by the scale; setters round through WindowPixels and write
 * to the window at once. Nothing is cached here, so the window stays the one source of size and
 * position.
 */
#include "shell/form.hpp"

#include <algorithm>
#include <cmath>

#include "scene/units.hpp"

namespace velmora::shell {

std::int32_t WindowPixels(float twips, float twipsPerPixel) {
    // The scale test is written as a negation so that a NaN scale also gives 0.
    if (!std::isfinite(twips) || !(twipsPerPixel > 0)) {
        return 0;
    }
    const double pixels = static_cast<double>(twips) / twipsPerPixel;
    // A tie goes to the even pixel: at 15 twips per pixel, 37.5 twips is 2.5 and gives 2.
    return std::clamp(scene::roundHalfEven(pixels), -32767, 32767);
}

float Form::Width() const {
    return static_cast<float>(window_->pixelSize().width) * scale_.twipsPerPixelX;
}
float Form::Height() const {
    return static_cast<float>(window_->pixelSize().height) * scale_.twipsPerPixelY;
}
float Form::Left() const {
    return static_cast<float>(window_->pixelPosition().x) * scale_.twipsPerPixelX;
}
float Form::Top() const {
    return static_cast<float>(window_->pixelPosition().y) * scale_.twipsPerPixelY;
}

void Form::SetWidth(float twips) {
    // Starts from the present size so that the height is kept. A negative width becomes 0, whereas
    // SetLeft lets negative positions through.
    platform::PixelSize size = window_->pixelSize();
    size.width = std::max(WindowPixels(twips, scale_.twipsPerPixelX), 0);
    window_->setPixelSize(size);
}
void Form::SetHeight(float twips) {
    platform::PixelSize size = window_->pixelSize();
    size.height = std::max(WindowPixels(twips, scale_.twipsPerPixelY), 0);
    window_->setPixelSize(size);
}
void Form::SetLeft(float twips) {
    platform::PixelPoint at = window_->pixelPosition();
    at.x = WindowPixels(twips, scale_.twipsPerPixelX);
    window_->setPixelPosition(at);
}
void Form::SetTop(float twips) {
    platform::PixelPoint at = window_->pixelPosition();
    at.y = WindowPixels(twips, scale_.twipsPerPixelY);
    window_->setPixelPosition(at);
}

void ShowAndLetEventsRun(platform::Window& window, platform::Platform& platform) {
    if (!window.isVisible()) {
        window.setVisible(true);
    }
    platform.processPendingEvents();
}

}  // namespace velmora::shell
