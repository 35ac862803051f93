// The Qt backend's modal pieces on Qt's offscreen platform: the About dialog and the popup menu
// hold their caller until the user is done with them, and the chosen item has been handled by
// the time the menu returns.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/qt_platform.hpp"

namespace velmora::platform::qt {
namespace {

using Log = std::vector<std::string>;

// Runs `step` on every pass of whatever event loop runs meanwhile (the one the call under test
// spins) until it returns true. A call that never hands over control ends the wait after
// `passes` passes by closing every window, so a fault shows as a failure, not a hang.
class EachPass {
  public:
    EachPass(std::function<bool()> step, Log& log, int passes = 20000)
        : step_(std::move(step)), log_(log), left_(passes) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (step_()) {
                timer_.stop();
            } else if (--left_ == 0) {
                timer_.stop();
                log_.push_back("gave up waiting");
                QApplication::closeAllWindows();
            }
        });
        timer_.start();
    }

  private:
    std::function<bool()> step_;
    Log& log_;
    int left_;
    QTimer timer_;
};

DialogModel AboutLikeDialog() {
    DialogModel model;
    model.name = "frm_Version";
    model.caption = "バージョン情報";
    model.clientWidth = 4680;
    model.clientHeight = 2160;
    const auto control = [](DialogControl::Kind kind, const char* name, float left, float top,
                            float width, float height, const char* text) {
        DialogControl c;
        c.kind = kind;
        c.name = name;
        c.left = left;
        c.top = top;
        c.width = width;
        c.height = height;
        c.text = text;
        return c;
    };
    model.controls = {
        control(DialogControl::Kind::Label, "lbl_Name", 240, 240, 3000, 360, "Velmora"),
        control(DialogControl::Kind::Button, "cmd_OK", 3360, 1560, 1095, 375, "OK"),
    };
    model.controls.back().isDefault = true;
    return model;
}

// Sends a key to the widget with the keyboard focus in `window`, as a keyboard would.
void Key(QWidget& window, Qt::Key key) {
    QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QTest::keyClick(target, key);
}

TEST(QtDialog, IsModalAndReturnsOnlyOnceClosed) {
    QtPlatform platform(*qApp);
    Log log;
    EachPass user(
        [&log] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return false;
            }
            log.push_back("shown: " + dialog->windowTitle().toStdString());
            Key(*dialog, Qt::Key_Escape);  // no cancel button: Escape does nothing
            log.push_back(dialog->isVisible() ? "open after Escape" : "closed by Escape");
            Key(*dialog, Qt::Key_Return);  // the default button
            log.push_back(dialog->isVisible() ? "open after Return" : "closed by Return");
            return true;
        },
        log);
    platform.showModalDialog(AboutLikeDialog());
    log.push_back("returned");
    const Log expected = {"shown: バージョン情報", "open after Escape", "closed by Return",
                          "returned"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The program's menu in small: a plain item, an option group in a submenu, a separator.
MenuNode SmallMenu(Log& log) {
    const auto item = [&log](const std::string& name, bool checked = false) {
        MenuNode node;
        node.name = name;
        node.caption = name;
        node.checked = checked;
        node.onClick = [&log, name] { log.push_back("handled " + name); };
        return node;
    };
    MenuNode group;
    group.kind = MenuNode::Kind::Submenu;
    group.name = group.caption = "Group";
    group.children = {item("One", true), item("Two")};
    MenuNode separator;
    separator.kind = MenuNode::Kind::Separator;
    MenuNode root;
    root.kind = MenuNode::Kind::Submenu;
    root.children = {item("Plain"), group, separator, item("Exit")};
    return root;
}

QAction* ActionNamed(QMenu& menu, const char* text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == QString::fromUtf8(text)) {
            return action;
        }
    }
    return nullptr;
}

// Clicks an item of the open menu with `button` as a hand does: the pointer comes to rest over
// the item in a few motion events along its row, then presses and releases there. The events go
// to the menu's window, so that Qt's popup handling sees them as it sees real ones. Qt 6.8's
// menu takes a press that too little movement came before as a dismissal.
void Click(QMenu& menu, QAction& action, Qt::MouseButton button) {
    QWindow* window = menu.windowHandle();
    ASSERT_NE(window, nullptr);
    const QRect row = menu.actionGeometry(&action);
    constexpr int kMoves = 8;
    for (int i = 1; i <= kMoves; ++i) {
        QTest::mouseMove(window, QPoint(row.left() + (row.center().x() - row.left()) * i / kMoves,
                                        row.center().y()));
    }
    QTest::mouseClick(window, button, {}, row.center());
}

struct MenuCase {
    const char* name;
    std::vector<const char*> path;  // opened with the keyboard; the last item is chosen
    Log log;                        // after the menu has returned
};

TEST(QtMenu, ReturnsAfterTheChosenItemsHandlerHasRun) {
    const MenuCase cases[] = {
        {"a top-level item", {"Plain"}, {"chose Plain", "handled Plain", "returned"}},
        {"an item in a submenu", {"Group", "Two"}, {"chose Two", "handled Two", "returned"}},
        {"dismissed", {}, {"dismissed", "returned"}},
    };
    QtPlatform platform(*qApp);
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        MenuNode root = SmallMenu(log);
        std::size_t depth = 0;
        EachPass user(
            [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr || !menu->isVisible()) {
                    return false;
                }
                if (c.path.empty()) {
                    log.push_back("dismissed");
                    QTest::keyClick(menu, Qt::Key_Escape);
                    return true;
                }
                QAction* action = ActionNamed(*menu, c.path[depth]);
                if (action == nullptr) {
                    return false;  // the submenu is not open yet
                }
                menu->setActiveAction(action);
                if (++depth < c.path.size()) {
                    QTest::keyClick(menu, Qt::Key_Return);  // opens the submenu
                    return false;
                }
                log.push_back(std::string("chose ") + c.path.back());
                QTest::keyClick(menu, Qt::Key_Return);
                return true;
            },
            log);
        platform.popupMenu(root);
        log.push_back("returned");
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

TEST(QtMenu, OnlyTheLeftButtonChoosesAnItem) {
    QtPlatform platform(*qApp);
    Log log;
    MenuNode root = SmallMenu(log);
    EachPass user(
        [&log] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAction* exit = menu != nullptr ? ActionNamed(*menu, "Exit") : nullptr;
            if (exit == nullptr || !menu->isVisible()) {
                return false;
            }
            for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
                Click(*menu, *exit, button);
                log.push_back(menu->isVisible() ? "open" : "closed");
            }
            Click(*menu, *exit, Qt::LeftButton);
            return true;
        },
        log);
    platform.popupMenu(root);
    log.push_back("returned");
    const Log expected = {"open", "open", "handled Exit", "returned"};
    EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace velmora::platform::qt

int main(int argc, char** argv) {
    // Always the offscreen platform: no display is needed, and none is touched.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
