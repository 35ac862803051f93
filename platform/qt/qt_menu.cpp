// Builds a QMenu from the program's menu tree for one showing, and maps the chosen action
// back to its node.
#include "platform/qt/qt_menu.hpp"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QString>
#include <algorithm>
#include <map>

#include "platform/qt/wayland/shell.hpp"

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

// Items are chosen with the left button only: other buttons pressed or released over a menu
// do nothing there (QMenu would take a right release as a choice). Outside the menus they
// still close it.
class LeftButtonOnly : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* menu = qobject_cast<QMenu*>(watched);
        return menu != nullptr && mouse->button() != Qt::LeftButton &&
               menu->rect().contains(mouse->position().toPoint());
    }
};

void fill(QMenu& menu, MenuNode& parent, std::map<QAction*, MenuNode*>& nodes,
          LeftButtonOnly& filter, wayland::Shell* native) {
    menu.installEventFilter(&filter);
    if (native != nullptr) {
        native->prepareMenu(menu);
    }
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
                fill(*sub, node, nodes, filter, native);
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

void showPopupMenu(MenuNode& root, wayland::Shell* native) {
    LeftButtonOnly filter;
    QMenu menu;
    std::map<QAction*, MenuNode*> nodes;
    fill(menu, root, nodes, filter, native);
    // exec returns the action chosen in the menu or any of its submenus, after closing.
    if (native != nullptr) {
        native->menuOpened();
    }
    QAction* chosen = menu.exec(QCursor::pos());
    if (native != nullptr) {
        native->menuClosed();
    }
    if (chosen == nullptr) {
        return;
    }
    const auto it = nodes.find(chosen);
    if (it != nodes.end() && it->second->onClick) {
        it->second->onClick();
    }
}

}  // namespace velmora::platform::qt
