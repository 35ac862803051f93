// The main window on X11: frameless, stay-on-top, without taskbar entry, cut to its outline.
#include "platform/qt/x11_window.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <cmath>

#include "platform/qt/device_scale.hpp"

namespace velmora::platform::qt {

X11Window::X11Window(std::string_view title) : QtWindow(title) {
    // Whole device pixels per Surface pixel (see the rounding policy in main).
    const int scale = wholeDeviceScale(*widget_);
    const bool wholeScale = std::abs(widget_->devicePixelRatioF() - scale) < 0.01;
    if (wholeScale) {
        // Compositing managers draw the holes of a 24-bit shaped window with stale pixels or
        // a shadow; with alpha they are transparent. The X Shape still cuts input and serves
        // managers that do not composite.
        X11Presenter::requestAlphaVisual(*widget_);
    }
    // The native window exists from now on, so the outline can be set before the first show.
    widget_->winId();
    noShadow_ = std::make_unique<NoShadow>(*widget_);
    visibility_ = X11Visibility::create(*widget_);
    if (wholeScale) {
        presenter_ = X11Presenter::create(*widget_, scale);
    }
    if (presenter_) {
        widget_->setAttribute(Qt::WA_PaintOnScreen);
        surface_.setMemory(presenter_.get());
    }
}

X11Window::~X11Window() {
    // The pixels may lie in the presenter's memory, which goes first.
    surface_.setMemory(nullptr);
}

void X11Window::beforeShow() {
    // The window manager forgets these states on every unmap; ask again before each map.
    setSkipTaskbarAndPager(*widget_);
}

void X11Window::outlineChanged() {
    // Qt sets the bounding shape only; XWayland routes clicks by the input shape.
    setInputShapeToBounding(*widget_);
}

bool X11Window::presentOwn(const PixelRect& rect) {
    if (!presenter_) {
        return false;
    }
    presenter_->put(surface_, rect);
    return true;
}

void X11Window::runInteractiveMove() {
    // Starting the manager's move on the press itself leaves some window managers in move mode
    // after a quick click; the window follows by hand until the pointer has really moved.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        drag_ = Drag::Armed;
        grabOffset_ = pressGlobal_ - widget_->pos();
    }
}

void X11Window::leftPressed(QPoint global) {
    drag_ = Drag::Idle;  // a system move ends without a release reaching us
    pressGlobal_ = global;
}

void X11Window::pointerMoved(QMouseEvent& event) {
    if (!(event.buttons() & Qt::LeftButton)) {
        drag_ = Drag::Idle;
        return;
    }
    if (drag_ != Drag::Armed && drag_ != Drag::Passed && drag_ != Drag::Follow) {
        return;
    }
    // The grabbed point of the window stays under the pointer from the first pixel on.
    const QPoint global = event.globalPosition().toPoint();
    if (widget_->pos() != global - grabOffset_) {
        widget_->move(global - grabOffset_);
    }
    if (drag_ == Drag::Armed &&
        (global - pressGlobal_).manhattanLength() >= QApplication::startDragDistance()) {
        // Handed over only on a motion past the distance: a drag released right there would
        // reach the manager before its move starts, which leaves mutter moving with no button.
        drag_ = Drag::Passed;
    } else if (drag_ == Drag::Passed) {
        // Anchored where the window now is under the pointer, so the manager's move goes on
        // from there without a jump.
        drag_ = startWindowManagerMove(*widget_, global * wholeDeviceScale(*widget_))
                    ? Drag::System
                    : Drag::Follow;
    }
}

void X11Window::leftReleased() {
    drag_ = Drag::Idle;
}

}  // namespace velmora::platform::qt
