// The program's pixel on the Qt desktop: a whole number of device pixels.
#pragma once

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace velmora::platform::qt {

// The widget's device pixels per logical pixel as a whole number, at least 1. Main rounds Qt's
// scale factor down to a whole one, so this only drops what a platform leaves as a fraction.
inline int wholeDeviceScale(const QWidget& widget) {
    return std::max(1, static_cast<int>(std::lround(widget.devicePixelRatioF())));
}

}  // namespace velmora::platform::qt
