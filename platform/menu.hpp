// A popup menu tree as the program describes it; a backend shows it modally at the pointer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::platform {

struct MenuNode {
    enum class Kind { Item, Separator, Submenu };

    Kind kind = Kind::Item;
    std::string name;     // the program's own name, e.g. "mW(2)"
    std::string caption;  // UTF-8
    bool checked = false;
    std::function<void()> onClick;   // items only
    std::vector<MenuNode> children;  // submenus only

    // Depth-first search by name; nullptr when absent.
    MenuNode* find(const std::string& wanted);
    const MenuNode* find(const std::string& wanted) const;
};

}  // namespace velmora::platform
