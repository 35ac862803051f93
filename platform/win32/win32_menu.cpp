// The popup menu: the program's menu tree as a Win32 popup, tracked modally at the pointer.
#include "platform/win32/win32_platform.hpp"

namespace velmora::platform::win32 {
namespace {

// Fills `menu` with the children of `node`; item ids index `items` from 1.
void appendChildren(HMENU menu, MenuNode& node, std::vector<MenuNode*>& items) {
    for (MenuNode& child : node.children) {
        const std::wstring caption = widen(child.caption);
        switch (child.kind) {
            case MenuNode::Kind::Separator:
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuNode::Kind::Submenu: {
                HMENU sub = CreatePopupMenu();
                appendChildren(sub, child, items);
                AppendMenuW(menu, MF_POPUP | MF_STRING | (child.checked ? MF_CHECKED : 0u),
                            reinterpret_cast<UINT_PTR>(sub), caption.c_str());
                break;
            }
            case MenuNode::Kind::Item:
                items.push_back(&child);
                AppendMenuW(menu, MF_STRING | (child.checked ? MF_CHECKED : 0u), items.size(),
                            caption.c_str());
                break;
        }
    }
}

}  // namespace

MenuNode* trackPopup(HWND owner, MenuNode& root) {
    std::vector<MenuNode*> items;
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return nullptr;
    }
    appendChildren(menu, root, items);
    POINT at{};
    GetCursorPos(&at);
    // The owner must be in front, or the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    // Items are chosen with the left button only, as a popup does by default.
    const auto chosen = static_cast<std::size_t>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x,
        at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);  // and its submenus
    return chosen >= 1 && chosen <= items.size() ? items[chosen - 1] : nullptr;
}

}  // namespace velmora::platform::win32
