// The native Wayland path: where the compositor offers the layer shell (KWin, sway and the other
// wlroots desktops), Qt's Wayland plugin runs the program and the roles of its surfaces are ours:
// the main window and the About dialog become overlay-layer surfaces, each QMenu an xdg_popup.
// Qt draws into its own wl_surface as on any platform; the roles are given on a private event
// queue of Qt's connection, beside Qt's own objects.
#pragma once

#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>

class QWidget;
struct wl_surface;

namespace velmora::platform::qt::wayland {

class Presenter;

// Before QApplication exists: on a Wayland session whose compositor offers the layer shell,
// asks Qt for its Wayland plugin (also where QT_QPA_PLATFORM names "wayland"); where it does not,
// drops a plugin list that names Wayland alone, so that XWayland can serve. A list that names
// only X11 is the user's choice and is kept. True when the native path was chosen.
bool chooseNativePath();

// After QApplication exists: the native path is running (Qt's Wayland plugin with the layer
// shell bound). False everywhere else, so callers keep their X11 ways.
bool nativeActive();

// The role of a top-level widget as a layer surface on the overlay layer: exclusive zone -1,
// no task-manager entry, above ordinary windows. Given each time Qt makes the widget a new
// wl_surface (on every show after a hide). Construct before the widget is first shown.
class LayerWindow {
  public:
    // Positioned: anchored top-left, the margins being the position relative to its output.
    // Centred: anchored nowhere, so the compositor centres it on its output.
    enum class Placement { Positioned, Centred };

    LayerWindow(QWidget& widget, Placement placement);
    ~LayerWindow();
    LayerWindow(const LayerWindow&) = delete;
    LayerWindow& operator=(const LayerWindow&) = delete;

    // In Qt's global coordinates (the outputs' logical layout), which the widget keeps too.
    void setPosition(QPoint position);
    void setSize(QSize size);
    // None normally; exclusive while a menu or a dialog of ours needs the keys.
    void setKeyboardExclusive(bool exclusive);

    // From a left press on the surface on: the window follows the pointer until the button
    // is released. Each new position is reported to the handler.
    void beginDrag();
    void setMovedHandler(std::function<void(QPoint)> handler);
    // Told the wl_surface once its role lets it take a buffer, and null before Qt drops it.
    void setSurfaceHandler(std::function<void(wl_surface*)> handler);

    class Role;

  private:
    std::unique_ptr<Role> role_;
};

// Frames of our own on the connection of the native path; none where it does not run.
std::unique_ptr<Presenter> createPresenter();

// Prepares a QMenu (the top menu or a submenu) before its first show: it is given an xdg_popup
// role at each show, the top menu's parent being the layer surface last pressed, a submenu's
// its parent menu. While any menu is open the pressed window takes the keyboard.
void preparePopupMenu(QWidget& menu);
// Around a modal dialog: the positioned windows step down to the top layer (still above every
// ordinary window) while it is open, as compositors stack a newer overlay surface below older
// ones (sway) or above them (KWin).
void dialogOpened();
void dialogClosed();

// Around QMenu::exec: the window that opened the menu takes the keys while it is open.
void menuOpened();
void menuClosed();

}  // namespace velmora::platform::qt::wayland
