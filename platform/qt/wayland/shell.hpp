// The native Wayland path: where the compositor offers the layer shell (KWin, sway and the
// other wlroots desktops), Qt's Wayland plugin runs the program and the roles of its surfaces
// are ours: the main window and the About dialog become overlay-layer surfaces, each QMenu an
// xdg_popup. Qt draws into its own wl_surface as on any platform. One Shell, owned by the
// platform, holds our objects on Qt's connection.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

class QDialog;
class QMenu;
struct wl_surface;

namespace velmora::platform::qt {
class QtWindow;
}

namespace velmora::platform::qt::wayland {

class Connection;
class LayerSurface;
class Pointer;
class Popups;
class StaleSweep;

class Shell {
  public:
    // Once QApplication runs: the native path, or nullptr where Qt is not on Wayland or the
    // compositor offers no layer shell (the X11 ways serve).
    static std::unique_ptr<Shell> ofQt();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    std::unique_ptr<QtWindow> createWindow(std::string_view title);

    // A QMenu (the top menu or a submenu) before its first show.
    void prepareMenu(QMenu& menu);
    // Around QMenu::exec: the window that opened the menu takes the keys while it is open.
    void menuOpened();
    void menuClosed();
    // Runs the modal dialog as a centred layer surface holding the keys; the positioned
    // windows step down to the top layer (still above every ordinary window) while it is open,
    // as compositors stack a newer overlay surface below older ones (sway) or above them
    // (KWin).
    void runDialog(QDialog& dialog);

    Connection& connection() { return *connection_; }
    Pointer& pointer() { return *pointer_; }
    StaleSweep& staleSweep() { return *sweep_; }

    // The layer surfaces that exist, each adding itself while it lives.
    void add(LayerSurface& layer);
    void remove(LayerSurface& layer);
    // The one a button was last pressed on: the parent of a menu opened now.
    LayerSurface* lastPressed() const { return lastPressed_; }

  private:
    explicit Shell(std::unique_ptr<Connection> connection);

    void pressed(wl_surface* surface);

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Pointer> pointer_;
    std::unique_ptr<Popups> popups_;
    std::unique_ptr<StaleSweep> sweep_;
    std::vector<LayerSurface*> layers_;
    LayerSurface* lastPressed_ = nullptr;
    LayerSurface* keyHolder_ = nullptr;  // took the keys for the open menus
    LayerSurface* modal_ = nullptr;      // the dialog open now
    int openMenus_ = 0;
};

}  // namespace velmora::platform::qt::wayland
