/*
 * Runs one compositor and one Qt application per process and lets a test step the two until
 * neither has more to say. A test plays the user on the compositor, calls settle or settleUntil,
 * then checks what the compositor recorded; runInside lets it do so within the event loop of an
 * open menu or dialog. The session and the application sit in two globals, set up by the first
 * start and cleared by endSession. The compositor must listen before Qt connects and must outlive
 * Qt.
 */
#include "wayland_session.hpp"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <qpa/qplatformnativeinterface.h>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/qt/session_choice.hpp"

namespace velmora::test::wl {
namespace {

Session* session = nullptr;
QApplication* application = nullptr;

// QApplication keeps references to argc and argv, so they have to live as long as it does.
int qtArgc = 1;
char qtName[] = "velmora";
char* qtArgv[] = {qtName, nullptr};

}  // namespace

Session& Session::get() {
    Options options;
    options.outputs = {kFirstOutput, kSecondOutput};
    return start(options);
}

Session& Session::start(const Options& options) {
    // Only the first call's options count; a later call, get() included, returns the session that
    // exists.
    if (session == nullptr) {
        session = new Session(options);
    }
    return *session;
}

bool Session::endPlatform() {
    // Has to come before the reset, as settle does nothing without a platform.
    settle();
    platform_.reset();
    wl_display* d = display();
    // A roundtrip returns -1 once the connection has failed, so a protocol error caused by the
    // platform's last requests shows here.
    return d != nullptr && wl_display_roundtrip(d) >= 0 && wl_display_roundtrip(d) >= 0;
}

Session::Session(const Options& options) {
    compositor_ = std::make_unique<TestCompositor>(options);
    setenv("WAYLAND_DISPLAY", compositor_->socketName().c_str(), 1);
    // As the program starts: the choice first, then Qt with what it chose.
    choseNative_ =
        platform::qt::prepareSession().kind == platform::qt::SessionChoice::Kind::NativeWayland;
    // Takes effect only when set before the application is constructed. Floor turns a scale of 1.5
    // into 1.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    application = new QApplication(qtArgc, qtArgv);
    platform_ = std::make_unique<platform::qt::QtPlatform>(*application);
    settle();
}

void endSession() {
    if (session == nullptr) {
        return;
    }
    // Before the move below, since settle reads the session's compositor_.
    if (session->platform_) {
        session->settle();
    }
    // The platform and Qt go while the compositor still answers them.
    auto compositor = std::move(session->compositor_);
    session->platform_.reset();
    delete application;
    application = nullptr;
    delete session;
    session = nullptr;
    compositor.reset();
}

void ExitFromOwnProcess() {
    const bool passed = !::testing::Test::HasFailure();
    // _Exit flushes no streams and runs no destructors, so buffered failure messages would be lost
    // without this.
    std::fflush(nullptr);
    std::error_code ignored;
    if (const char* folder = std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::remove_all(folder, ignored);
    }
    std::_Exit(passed ? 0 : 1);
}

wl_display* Session::display() const {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native != nullptr
               ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
               : nullptr;
}

void Session::settle() {
    if (!platform_) {
        return;
    }
    wl_display* d = display();
    for (int round = 0; round < 200; ++round) {
        // Syncs are not counted, so the roundtrips here don't keep the loop going. If a round
        // raises the count from 10 to 13, another follows; 13 to 13 ends it.
        const std::size_t before = compositor_->actionCount();
        if (d != nullptr) {
            wl_display_roundtrip(d);
        }
        // As the program's loop passes: what the Surfaces marked dirty is presented too.
        platform_->processPendingEvents();
        // processEvents can leave deleteLater objects waiting for an outer loop; deleting them now
        // lets their destroy requests count in this round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (d != nullptr) {
            // The compositor has read what this round sent before the count is compared.
            wl_display_roundtrip(d);
        }
        if (compositor_->actionCount() == before) {
            return;
        }
    }
    ADD_FAILURE() << "the program kept sending requests after 200 rounds";
}

bool Session::settleUntil(const std::function<bool()>& done) {
    // A bound against a hang only: each wait ends as soon as what it waits for holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (true) {
        settle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Qt's own timers (a submenu's delay) run meanwhile.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

ObjectRef Session::surfaceOf(QWidget& widget) {
    QWindow* window = widget.windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (window == nullptr || native == nullptr) {
        return {};
    }
    auto* surface = static_cast<wl_proxy*>(native->nativeResourceForWindow("surface", window));
    if (surface == nullptr) {
        return {};
    }
    const std::uint32_t id = wl_proxy_get_id(surface);
    ObjectRef found;
    for (const SurfaceInfo& info : compositor_->surfaces()) {
        // Qt knows only the id, which a destroyed surface may have had before, so the live one
        // supplies the generation. Client 0 is the start-up probe, client 1 Qt's connection.
        if (info.alive && info.ref.id == id && info.ref.client == 1) {
            found = info.ref;
        }
    }
    return found;
}

void runInside(const std::function<void()>& call, const std::function<void()>& inside) {
    bool ran = false;
    // Queued before the call, which blocks: the timer fires once the call's own loop runs.
    QTimer::singleShot(0, [&] {
        ran = true;
        inside();
        // What the steps left open would hold the test here for ever.
        if (QWidget* menu = openMenu()) {
            ADD_FAILURE() << "a menu was still open after the steps";
            menu->close();
        }
        if (auto* dialog = qobject_cast<QDialog*>(openDialog())) {
            ADD_FAILURE() << "a dialog was still open after the steps";
            dialog->reject();
        }
    });
    call();
    EXPECT_TRUE(ran) << "the call returned before its event loop ran";
}

QWidget* openMenu() {
    return QApplication::activePopupWidget();
}

QWidget* openDialog() {
    // Any shown dialog, modal or not: whether it is modal is for the tests to find out.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) != nullptr && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace velmora::test::wl
