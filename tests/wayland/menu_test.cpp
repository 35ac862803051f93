// The popup menu on the native path: the window takes the keys only while a menu is open and
// gives them back after every way a menu closes; each popup's objects go before its surface.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QAction>
#include <QMenu>
#include <QRect>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.hpp"
#include "platform/menu.hpp"
#include "test_compositor.hpp"
#include "wayland_session.hpp"
#include "window_fixture.hpp"

namespace velmora::test::wl {
namespace {

// Opens a small popup menu by a right press, closes it in each of several ways, and checks the
// keyboard requests and the order of destroy requests that the compositor logged. MenuDriver::run
// does the opening: the press handler blocks in popupMenu while an inner function waits for the
// popup, notes the state, calls the given close action and waits for the menu to go. CloseCases
// supplies those actions to two tests, one on the keyboard and one on teardown; the last test
// chains a dialog onto a menu item. Popup records pile up over the session, so each run remembers
// the index of its first.
constexpr std::uint32_t kNone = 0;
constexpr std::uint32_t kExclusive = 1;

// The program's menu in small: a plain item, an option group in a submenu, a separator, and an
// item for the About dialog.
platform::MenuNode SmallMenu(std::vector<std::string>& handled,
                             const std::function<void()>& about) {
    const auto item = [&handled](const std::string& name) {
        platform::MenuNode node;
        node.name = node.caption = name;
        // The vector is held by reference and has to outlive the menu; the name is copied, as the
        // parameter is gone when the item is clicked.
        node.onClick = [&handled, name] { handled.push_back(name); };
        return node;
    };
    platform::MenuNode group;
    group.kind = platform::MenuNode::Kind::Submenu;
    group.name = group.caption = "Group";
    group.children = {item("One"), item("Two")};
    group.children[0].checked = true;
    platform::MenuNode separator;
    separator.kind = platform::MenuNode::Kind::Separator;
    platform::MenuNode root;
    root.kind = platform::MenuNode::Kind::Submenu;
    root.children = {item("Plain"), group, separator, item("About")};
    // Replaces the handler that item() set. The name is recorded before about() runs, because
    // about() may block in a dialog.
    root.children.back().onClick = [&handled, about] {
        handled.push_back("About");
        if (about) {
            about();
        }
    };
    return root;
}

QAction* ActionNamed(QMenu& menu, const char* text) {
    // Looks through this menu only, not its submenus, and wants the exact text.
    for (QAction* action : menu.actions()) {
        if (action->text() == QString::fromUtf8(text)) {
            return action;
        }
    }
    return nullptr;
}

// What a run of the menu showed.
struct MenuRun {
    std::size_t firstPopup = 0;  // the index of the run's first popup in the compositor's list
    bool shown = false;
    // 99 matches neither constant, so a menu that never showed cannot pass as one that was read.
    std::uint32_t interactivityWhileOpen = 99;
    bool keysToMenuWhileOpen = false;
    bool closed = false;
    std::vector<std::string> handled;
};

// Opens the menu with a right press on the window, then `close` closes it from inside.
class MenuDriver {
  public:
    explicit MenuDriver(ShownWindow& shown)
        : shown_(shown), compositor_(shown.session.compositor()) {}

    MenuRun run(const std::function<void(MenuRun&)>& close) {
        Session& session = shown_.session;
        MenuRun result;
        // `root` writes into result.handled, so both live in this frame until the menu is over.
        // about_ is copied into the tree here, which is why setAbout has to come before run.
        platform::MenuNode root = SmallMenu(result.handled, about_);
        // Taken before the press, so it is the index that the next popup will get. With 4 popups
        // on record, the menu becomes number 4 and its submenu number 5.
        result.firstPopup = compositor_.popups().size();
        bool returned = false;
        shown_.window->setMouseDownHandler([&](platform::MouseButton button) {
            // One close case presses the left button on this same window, and that must not open a
            // second menu.
            if (button != platform::MouseButton::Right) {
                return;
            }
            runInside([&] { session.platform().popupMenu(root); },
                      [&] {
                          if (!session.settleUntil([&] { return popup(result, 0).mapped; })) {
                              ADD_FAILURE() << "the menu never showed";
                              return;
                          }
                          result.shown = true;
                          // The button that opened the menu is still down. It goes up before
                          // `close` starts, so that the closing action begins with no button held.
                          compositor_.release(BTN_RIGHT);
                          session.settle();
                          result.interactivityWhileOpen = shown_.layer().keyboardInteractivity;
                          result.keysToMenuWhileOpen =
                              compositor_.keyboardFocus() == popup(result, 0).surface;
                          close(result);
                          result.closed = session.settleUntil([] { return openMenu() == nullptr; });
                      });
            returned = true;
        });
        const auto [x, y] = shown_.at(40, 40);
        compositor_.pointerTo(x, y);
        compositor_.press(BTN_RIGHT);
        // Waits for popupMenu to have returned, not just for the menu to vanish. ASSERT_TRUE is no
        // choice here, as it needs a function that returns void.
        EXPECT_TRUE(session.settleUntil([&] { return returned; })) << "the menu never returned";
        // The handler refers to this call's locals and must not outlast them.
        shown_.window->setMouseDownHandler({});
        session.settle();
        return result;
    }

    PopupInfo popup(const MenuRun& run, std::size_t index) const {
        // Size and element are read from one copy, so they agree. A popup that does not exist yet
        // comes back as a default PopupInfo, which lets callers poll `mapped` without a check of
        // their own.
        const std::vector<PopupInfo> all = compositor_.popups();
        return run.firstPopup + index < all.size() ? all[run.firstPopup + index] : PopupInfo{};
    }

    // Clicks the item of the open menu (the top one, or the submenu `level` deep).
    void click(const MenuRun& run, const char* text, std::size_t level = 0) {
        // The item is looked up in the menu that openMenu() gives, while its place on screen comes
        // from popup `level`; the two have to be the same menu. For "Two" that is the submenu,
        // popup 1 of the run.
        auto* menu = qobject_cast<QMenu*>(openMenu());
        QAction* action = menu != nullptr ? ActionNamed(*menu, text) : nullptr;
        ASSERT_NE(action, nullptr) << text;
        // actionGeometry is relative to the menu, so the popup's origin is added: an item centred
        // at (50, 12) in a popup at (140, 140) is clicked at (190, 152).
        const QPoint middle = menu->actionGeometry(action).center();
        const Box box = popup(run, level).box;
        compositor_.pointerTo(box.x + middle.x(), box.y + middle.y());
        shown_.session.settle();
        compositor_.press(BTN_LEFT);
        compositor_.release(BTN_LEFT);
    }

    void keys(std::initializer_list<std::uint32_t> codes) {
        for (std::uint32_t code : codes) {
            compositor_.key(code);
            // Each key is handled before the next, so that Right, for one, finds the submenu's
            // item already selected.
            shown_.session.settle();
        }
    }

    // What the About item does besides being counted.
    void setAbout(std::function<void()> about) { about_ = std::move(about); }

  private:
    // Empty unless setAbout was called; the About item is then only recorded.
    std::function<void()> about_;
    ShownWindow& shown_;
    TestCompositor& compositor_;
};

// `close` runs while the menu is open. `handled` is the full list of items expected to have run,
// in order, and is empty where the menu is merely dismissed.
struct CloseCase {
    const char* name;
    std::function<void(MenuDriver&, MenuRun&)> close;
    std::vector<std::string> handled;
};

std::vector<CloseCase> CloseCases(TestCompositor& compositor, Session& session,
                                  ShownWindow& shown) {
    // Some of these functions hold the compositor, the session or the window by reference, so the
    // list must not outlive them.
    return {
        {"an item clicked", [](MenuDriver& d, MenuRun& r) { d.click(r, "Plain"); }, {"Plain"}},
        {"an item chosen with the keys",
         [](MenuDriver& d, MenuRun&) {
             // Nothing is selected when the menu opens: the first Down goes to "Plain" and Enter
             // runs it.
             d.keys({KEY_DOWN, KEY_ENTER});
         },
         {"Plain"}},
        {"Escape", [](MenuDriver& d, MenuRun&) { d.keys({KEY_ESC}); }, {}},
        {"a click on the window outside the menu",
         [&compositor, &shown](MenuDriver&, MenuRun&) {
             // Inside the 96 x 96 window, but above and to the left of the menu.
             const auto [x, y] = shown.at(5, 5);  // the menu opened at (40, 40)
             compositor.pointerTo(x, y);
             compositor.press(BTN_LEFT);
             compositor.release(BTN_LEFT);
         },
         {}},
        {"a click on another window (popup_done)",
         [&compositor](MenuDriver&, MenuRun&) {
             compositor.pointerTo(900, 700);  // nothing of ours there
             compositor.press(BTN_LEFT);
             compositor.release(BTN_LEFT);
         },
         {}},
        {"popup_done with a submenu open",
         [&compositor, &session](MenuDriver& d, MenuRun& r) {
             // Down to "Plain", Down to "Group", and Right opens its submenu.
             d.keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT});
             // EXPECT and not ASSERT, so the dismissal below still closes the menu if the submenu
             // failed to show.
             EXPECT_TRUE(session.settleUntil([&] { return d.popup(r, 1).mapped; }))
                 << "the submenu never showed";
             compositor.dismissPopups();
         },
         {}},
        {"an item of a submenu clicked",
         [&session](MenuDriver& d, MenuRun& r) {
             d.keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT});
             ASSERT_TRUE(session.settleUntil([&] { return d.popup(r, 1).mapped; }))
                 << "the submenu never showed";
             d.click(r, "Two", 1);
         },
         {"Two"}},
    };
}

TEST(MenuKeyboard, ExclusiveWhileAMenuIsOpenAndNoneAfterEveryWayItCloses) {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    ShownWindow shown(session, {96, 96}, {100, 100});
    MenuDriver driver(shown);
    for (const CloseCase& c : CloseCases(compositor, session, shown)) {
        SCOPED_TRACE(c.name);
        const MenuRun run = driver.run([&](MenuRun& r) { c.close(driver, r); });
        ASSERT_TRUE(run.shown);
        EXPECT_EQ(run.interactivityWhileOpen, kExclusive);
        EXPECT_TRUE(run.keysToMenuWhileOpen) << "the keys do not reach the open menu";
        EXPECT_TRUE(run.closed);
        // Compares the whole list, so an item that ran twice, or one that ran on a dismissal,
        // fails here.
        EXPECT_EQ(run.handled, c.handled);
        const LayerInfo layer = shown.layer();
        EXPECT_EQ(layer.keyboardInteractivity, kNone) << "the keyboard is still held";
        EXPECT_FALSE(compositor.keyboardFocus().valid()) << "a surface of ours still has the keys";
        // Asked for while open, given back once: nothing in between.
        ASSERT_GE(layer.interactivityHistory.size(), 3u);
        // The leading kNone is the window's resting state or what the previous case gave back. A
        // history ending 0, 1, 0 passes; giving the keys back twice, 0, 1, 0, 0, leaves 1, 0, 0
        // and fails.
        const std::vector<std::uint32_t> last(layer.interactivityHistory.end() - 3,
                                              layer.interactivityHistory.end());
        EXPECT_EQ(last, (std::vector<std::uint32_t>{kNone, kExclusive, kNone}));
    }
    EXPECT_TRUE(compositor.violations().empty()) << compositor.violations().front();
}

// The index in the log of the destroy request of `object`, or -1.
long DestroyedAt(const std::vector<Request>& log, const ObjectRef& object) {
    // The index serves only to compare the order of requests. It is signed so that -1, not found,
    // stays apart from 0, the first entry.
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].target == object && log[i].name == "destroy") {
            return static_cast<long>(i);
        }
    }
    return -1;
}

TEST(MenuTeardown, EachPopupGoesBeforeItsSurfaceAndTheSubmenuBeforeItsMenu) {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    ShownWindow shown(session, {96, 96}, {100, 100});
    MenuDriver driver(shown);
    for (const CloseCase& c : CloseCases(compositor, session, shown)) {
        SCOPED_TRACE(c.name);
        const MenuRun run = driver.run([&](MenuRun& r) { c.close(driver, r); });
        ASSERT_TRUE(run.closed);
        // Read after run() has settled, so that the destroy requests sent while the menu was
        // closing are in the log.
        const std::vector<Request> log = compositor.requests();
        const std::vector<PopupInfo> popups = compositor.popups();
        ASSERT_GT(popups.size(), run.firstPopup);
        long previousPopup = -1;
        // Newest first. The test comes before the decrement: with 6 popups and firstPopup 4 it
        // visits 5, then 4, and stops, and the unsigned index does not wrap even when firstPopup
        // is 0.
        for (std::size_t i = popups.size(); i-- > run.firstPopup;) {
            const PopupInfo& p = popups[i];
            SCOPED_TRACE("popup " + std::to_string(i - run.firstPopup));
            const long popup = DestroyedAt(log, p.ref);
            const long xdg = DestroyedAt(log, p.xdgSurface);
            const long surface = DestroyedAt(log, p.surface);
            ASSERT_GE(popup, 0) << "the xdg_popup was never destroyed";
            ASSERT_GE(xdg, 0) << "the xdg_surface was never destroyed";
            ASSERT_GE(surface, 0) << "the wl_surface was never destroyed";
            // xdg-shell wants the popup role object gone before its xdg_surface, and that one
            // before the wl_surface.
            EXPECT_LT(popup, xdg);
            EXPECT_LT(xdg, surface);
            // Opened later, gone earlier: a submenu before the menu it came from.
            if (previousPopup >= 0) {
                // previousPopup is where the popup opened just after this one was destroyed; it
                // stays -1 for the newest, which has nothing to be compared with.
                EXPECT_LT(previousPopup, popup);
            }
            previousPopup = popup;
        }
    }
    const std::vector<std::string> violations = compositor.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

// As the program opens it: the About item of the menu runs the dialog once the menu has
// closed. The keys go from the window to the menu, back, then to the dialog alone, and back.
TEST(MenuKeyboard, TheAboutItemHandsTheKeysToTheDialogAlone) {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    ShownWindow shown(session, {96, 96}, {100, 100});
    MenuDriver driver(shown);
    std::uint32_t windowWhileDialog = 99;
    bool dialogHadKeys = false;
    bool dialogClosed = false;
    // A dialog with no controls has no button that a key could press, so the test has to close it
    // itself.
    platform::DialogModel model;
    model.name = "frm_Version";
    model.caption = "Velmora";
    model.clientWidth = 3000;
    model.clientHeight = 1500;
    driver.setAbout([&] {
        runInside([&] { session.platform().showModalDialog(model); },
                  [&] {
                      // An open dialog is not enough: the keys first leave the menu and may be
                      // with nobody or with the window for a while. The wait ends when a surface
                      // other than the window has them.
                      if (!session.settleUntil([&] {
                              return openDialog() != nullptr &&
                                     compositor.keyboardFocus().valid() &&
                                     compositor.keyboardFocus() != shown.surface();
                          })) {
                          // No return here: the dialog still has to be closed below, or
                          // showModalDialog would go on blocking.
                          ADD_FAILURE() << "the dialog never had the keys";
                      }
                      dialogHadKeys = compositor.keyboardFocus().valid();
                      windowWhileDialog = shown.layer().keyboardInteractivity;
                      compositor.key(KEY_ESC);  // does nothing: no cancel button
                      session.settle();
                      EXPECT_NE(openDialog(), nullptr) << "Escape closed the dialog";
                      // The check above does not stop the function, so the dialog may be null
                      // here.
                      if (QWidget* dialog = openDialog()) {
                          dialog->close();
                      }
                      dialogClosed = session.settleUntil([] { return openDialog() == nullptr; });
                  });
    });
    const MenuRun run = driver.run([&](MenuRun& r) { driver.click(r, "About"); });
    // The function refers to locals declared after `driver`, so it is dropped before they go.
    driver.setAbout({});
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(run.handled, (std::vector<std::string>{"About"}));
    EXPECT_TRUE(dialogHadKeys);
    EXPECT_EQ(windowWhileDialog, kNone) << "the window held the keys beside the dialog";
    EXPECT_TRUE(dialogClosed);
    EXPECT_EQ(shown.layer().keyboardInteractivity, kNone);
    EXPECT_FALSE(compositor.keyboardFocus().valid());
    const std::vector<std::string> violations = compositor.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

}  // namespace
}  // namespace velmora::test::wl
