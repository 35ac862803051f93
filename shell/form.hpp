// A form as the program sees it: a backend window measured in twips, with its Canvas; the
// shell's adapter over the forms toolkit, which the region kit and the application use.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "scene/canvas.hpp"

namespace velmora::shell {

class Form {
  public:
    Form(const platform::ScreenScale& scale, std::unique_ptr<platform::Window> window,
         std::string name)
        : scale_(scale),
          window_(std::move(window)),
          name_(std::move(name)),
          canvas_(window_->surface(), scale_) {}

    const std::string& Name() const { return name_; }
    platform::Window& window() { return *window_; }
    scene::Canvas& canvas() { return canvas_; }
    const platform::ScreenScale& scale() const { return scale_; }

    // Outer size and position in twips: the window is a whole number of pixels, so a value
    // reads back as those pixels times the twips per pixel.
    float Width() const;
    float Height() const;
    float Left() const;
    float Top() const;
    void SetWidth(float twips);
    void SetHeight(float twips);
    void SetLeft(float twips);
    void SetTop(float twips);

    bool Visible() const { return window_->isVisible(); }
    void SetVisible(bool visible) { window_->setVisible(visible); }

    bool AutoRedraw() const { return autoRedraw_; }
    void SetAutoRedraw(bool on) { autoRedraw_ = on; }

  private:
    const platform::ScreenScale& scale_;
    std::unique_ptr<platform::Window> window_;
    std::string name_;
    scene::Canvas canvas_;
    bool autoRedraw_ = false;
};

// Twips to the whole pixels of a window's size or position: the nearest pixel, kept within
// what every window system can place (X11 coordinates are 16 bits).
std::int32_t WindowPixels(float twips, float twipsPerPixel);

// What a tick of the snow ends with: the window is shown if it is hidden, then the pending
// events run once.
void ShowAndLetEventsRun(platform::Window& window, platform::Platform& platform);

}  // namespace velmora::shell
