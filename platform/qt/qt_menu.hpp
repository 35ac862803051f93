// The modal popup menu on a QMenu.
#pragma once

#include "platform/menu.hpp"

namespace velmora::platform::qt {

// Shows `root`'s children at the pointer; runs the chosen item's onClick after the menu has
// closed and before returning.
void showPopupMenu(MenuNode& root);

}  // namespace velmora::platform::qt
