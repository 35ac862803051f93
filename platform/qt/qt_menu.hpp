// The modal popup menu on a QMenu.
#pragma once

#include "platform/menu.hpp"

namespace velmora::platform::qt {

namespace wayland {
class Shell;
}

// Shows `root`'s children at the pointer; runs the chosen item's onClick after the menu has
// closed and before returning. `native`: the menus are popups of the native Wayland path.
void showPopupMenu(MenuNode& root, wayland::Shell* native);

}  // namespace velmora::platform::qt
