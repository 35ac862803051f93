// A fixed modal dialog described as data, in twips, which each backend lays out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/surface.hpp"

namespace velmora::platform {

struct DialogFont {
    std::string face;  // UTF-8
    float points = 0;
    bool bold = false;
    int charset = 0;  // the Windows character set number; 128 is Shift-JIS
};

struct DialogControl {
    enum class Kind { Image, Label, Button };

    Kind kind = Kind::Label;
    std::string name;
    float left = 0, top = 0, width = 0, height = 0;  // twips, client coordinates
    std::string text;                                // UTF-8
    std::optional<DialogFont> font;                  // none: the dialog's default font
    bool isDefault = false;                          // the default button: Enter presses it
};

struct DialogLine {
    enum class Colour { White, WindowText };

    std::string name;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // twips
    Colour colour = Colour::WindowText;
    int widthPixels = 1;
};

struct DialogModel {
    std::string name;                         // the form's Name
    std::string caption;                      // UTF-8
    float clientWidth = 0, clientHeight = 0;  // twips
    ImageView icon;                           // window icon and picture of image controls
    std::vector<DialogControl> controls;      // in tab order
    std::vector<DialogLine> lines;            // drawn in this order
    bool escapeCloses = false;                // false: Escape does nothing
};

}  // namespace velmora::platform
