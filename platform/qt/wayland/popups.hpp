// The menus on the native path: each QMenu an xdg_popup, the top menu's parent the layer
// surface last pressed, a submenu's its parent menu; their role objects go before Qt's surface.
#pragma once

#include <QObject>
#include <vector>

class QMenu;

namespace velmora::platform::qt::wayland {

class Shell;

class Popups {
  public:
    explicit Popups(Shell& shell);
    ~Popups();
    Popups(const Popups&) = delete;
    Popups& operator=(const Popups&) = delete;

    // Before the menu's first show; it is given its role at each show, and forgotten when it
    // goes.
    void prepare(QMenu& menu);

  private:
    class Popup;

    Popup* of(const QMenu* menu) const;

    Shell& shell_;
    std::vector<Popup*> popups_;
    QObject context_;  // owns the connections to the menus
};

}  // namespace velmora::platform::qt::wayland
