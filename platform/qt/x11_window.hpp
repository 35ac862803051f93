// The main window on X11 (XWayland too): a frameless tool window without taskbar entry, cut to
// its outline with an X Shape, drawn through shared memory where it can be, moved by the
// window manager.
#pragma once

#include <memory>
#include <string_view>

#include "platform/qt/qt_window.hpp"
#include "platform/qt/x11_presenter.hpp"
#include "platform/qt/x11_session.hpp"
#include "platform/qt/x11_visibility.hpp"

namespace velmora::platform::qt {

class X11Window : public QtWindow {
  public:
    explicit X11Window(std::string_view title);
    ~X11Window() override;

    void runInteractiveMove() override;

  protected:
    void beforeShow() override;
    void outlineChanged() override;
    bool seen() const override { return !visibility_ || visibility_->seen(); }
    bool presentOwn(const PixelRect& rect) override;
    bool drawsItself() const override { return presenter_ != nullptr; }
    void leftPressed(QPoint global) override;
    void pointerMoved(QMouseEvent& event) override;
    void leftReleased() override;

  private:
    // The left-press move: armed by runInteractiveMove and followed by hand, handed to the
    // window manager at the first motion past the drag distance, or followed by hand to the end
    // where no manager can move it.
    enum class Drag { Idle, Armed, Passed, System, Follow };

    std::unique_ptr<X11Presenter> presenter_;  // none: Qt paints through its backing store
    std::unique_ptr<NoShadow> noShadow_;
    std::unique_ptr<X11Visibility> visibility_;
    Drag drag_ = Drag::Idle;
    QPoint pressGlobal_;
    QPoint grabOffset_;  // pointer minus window position, for the hand-made move
};

}  // namespace velmora::platform::qt
