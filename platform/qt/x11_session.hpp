// The X11 side of the desktop that Qt leaves out: checking for a display, and the
// window-manager states Qt does not set.
#pragma once

#include <QMargins>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;
struct xcb_connection_t;

namespace velmora::platform::qt {

// Qt's own connection to the X server; nullptr when Qt runs on another platform.
xcb_connection_t* qtConnection();

// The ancestor of `window` that is a child of the root (the outermost frame), or 0 (none).
std::uint32_t outermost(xcb_connection_t* connection, std::uint32_t window);

// Before QApplication exists: why the X display of DISPLAY cannot serve (unset, unreachable, no
// such screen: Qt would abort), empty when it can.
std::string x11DisplayProblem();

// Adds _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER to a window that is not yet
// mapped; the window manager reads them when the window is first shown.
void setSkipTaskbarAndPager(QWidget& widget);

// Makes the window's X input shape the bounding shape it has now. Qt sets only the bounding
// shape; the server then cuts input by it too, but a compositor that routes input itself
// (XWayland's) reads the input shape, which is the whole window unless set.
void setInputShapeToBounding(QWidget& widget);

// Asks compositing managers that draw drop shadows (picom, compton) to draw none under the
// window, which would fill its holes with one: on the window and on every frame a window
// manager puts it in, for as long as this lives. Made before the window is first mapped.
class NoShadow {
  public:
    explicit NoShadow(QWidget& widget);
    ~NoShadow();
    NoShadow(const NoShadow&) = delete;
    NoShadow& operator=(const NoShadow&) = delete;

  private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

// The frame that the window manager will put around the widget's window, not yet mapped, in
// device pixels (_NET_REQUEST_FRAME_EXTENTS); none without a manager that tells.
QMargins frameExtents(QWidget& widget);

// Hands a left-button drag of the widget's window to the window manager (_NET_WM_MOVERESIZE),
// anchored at `rootPosition` (device pixels on the root window): from then on the window keeps
// the offset to the pointer that it had at that point. False where no running window manager
// offers the move, or not on X11.
bool startWindowManagerMove(QWidget& widget, QPoint rootPosition);

}  // namespace velmora::platform::qt
