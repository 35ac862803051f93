/*
 * Looks up menu nodes by exact name, each node before its children, so the first of several equal
 * names wins.
 */
#include "platform/menu.hpp"

namespace velmora::platform {

MenuNode* MenuNode::find(const std::string& wanted) {
    if (name == wanted) {
        return this;
    }
    for (MenuNode& child : children) {
        if (MenuNode* hit = child.find(wanted)) {
            return hit;
        }
    }
    return nullptr;
}

const MenuNode* MenuNode::find(const std::string& wanted) const {
    // The other overload only reads the tree, so casting const away changes no node.
    return const_cast<MenuNode*>(this)->find(wanted);
}

}  // namespace velmora::platform
