// Whether anyone can see a window on X11: it is mapped and not wholly covered by other windows.
// A window nobody can see is sent no frames; what changed meanwhile stays marked on its Surface
// and goes out whole with the first frame after it can be seen again.
#pragma once

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <memory>

class QSocketNotifier;
class QWidget;
struct xcb_connection_t;

namespace velmora::platform::qt {

class X11Visibility : public QAbstractNativeEventFilter {
  public:
    // None when the widget is not on X11. The widget's native window must exist.
    static std::unique_ptr<X11Visibility> create(QWidget& widget);
    ~X11Visibility() override;
    X11Visibility(const X11Visibility&) = delete;
    X11Visibility& operator=(const X11Visibility&) = delete;

    // False while the window is unmapped (hidden, minimised) or wholly covered. Asks the
    // server only after the stacking of the top-level windows changed.
    bool seen();

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    X11Visibility(xcb_connection_t* watch, std::uint32_t window, std::uint32_t root,
                  std::uint32_t compositorSelection, bool mapped);
    // Whether the mapped windows above the window's frame cover all of it.
    bool covered() const;
    // Takes the events of the watching connection: any of them is a change of the stack.
    void takeEvents();

    // The server's own VisibilityNotify cannot tell: a window with an alpha visual in a parent
    // without one is redirected by the Composite extension itself, with no compositing manager
    // running, and a redirected window is never obscured; openbox gives its frame the same
    // visual. So the windows above are read from the stacking order. Under a compositing
    // manager nothing counts as covered: what lies above may be translucent.
    // The top-level windows' changes come on a connection of its own: on Qt's, a
    // ConfigureNotify from the root (which every move of another window is) makes Qt read all
    // the screens anew.
    xcb_connection_t* watch_;  // ours, with the root's substructure events
    std::unique_ptr<QSocketNotifier> notifier_;
    std::uint32_t window_;
    std::uint32_t root_;
    std::uint32_t compositorSelection_;  // _NET_WM_CM_S<screen>
    bool mapped_;                        // as the server told it last
    bool stackChanged_ = true;
    bool covered_ = false;
};

}  // namespace velmora::platform::qt
