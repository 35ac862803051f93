// Builds a QMenu from the program's menu tree for one showing, and maps the chosen action
// back to its node.
#include "platform/qt/qt_menu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QMenu>
#include <QString>
#include <algorithm>
#include <map>

namespace velmora::platform::qt {
namespace {

QString caption(const MenuNode& node) {
    return QString::fromStdString(node.caption);
}

// A submenu of plain items with one check mark is one of the program's option groups: it
// reads best as radio items.
bool isOptionGroup(const MenuNode& submenu) {
    const auto& items = submenu.children;
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const MenuNode& n) {
        return n.kind == MenuNode::Kind::Item;
    }) && std::count_if(items.begin(), items.end(), [](const MenuNode& n) {
              return n.checked;
          }) == 1;
}

void fill(QMenu& menu, MenuNode& parent, std::map<QAction*, MenuNode*>& nodes) {
    QActionGroup* group = nullptr;
    if (isOptionGroup(parent)) {
        group = new QActionGroup(&menu);
        group->setExclusive(true);
    }
    for (MenuNode& node : parent.children) {
        switch (node.kind) {
            case MenuNode::Kind::Separator:
                menu.addSeparator();
                break;
            case MenuNode::Kind::Submenu: {
                QMenu* sub = menu.addMenu(caption(node));
                fill(*sub, node, nodes);
                break;
            }
            case MenuNode::Kind::Item: {
                QAction* action = menu.addAction(caption(node));
                if (group != nullptr || node.checked) {
                    action->setCheckable(true);
                    action->setChecked(node.checked);
                }
                if (group != nullptr) {
                    group->addAction(action);
                }
                nodes[action] = &node;
                break;
            }
        }
    }
}

}  // namespace

void showPopupMenu(MenuNode& root) {
    QMenu menu;
    std::map<QAction*, MenuNode*> nodes;
    fill(menu, root, nodes);
    // exec returns the action chosen in the menu or any of its submenus, after closing.
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen == nullptr) {
        return;
    }
    const auto it = nodes.find(chosen);
    if (it != nodes.end() && it->second->onClick) {
        it->second->onClick();
    }
}

}  // namespace velmora::platform::qt
