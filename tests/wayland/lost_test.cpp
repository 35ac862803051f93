// The compositor ends the connection: the program says so in one line of its own, once, and
// ends with status 1, however the connection ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "test_compositor.hpp"
#include "wayland_session.hpp"
#include "window_fixture.hpp"

namespace velmora::test::wl {
namespace {

constexpr const char* kLine = "velmora: the Wayland connection was lost";

// Ends only by the program's own end; status 0 says it did not end within 10 s. The bound is
// time, not passes: a pass over the events waits for none, and the compositor's thread may be
// slow to send the end on a loaded machine.
void LoseTheConnection(bool protocolError) {
    Session& session = Session::get();
    ShownWindow shown(session, {96, 96}, {100, 100});
    session.compositor().endConnection(protocolError);
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    std::_Exit(0);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

struct Ending {
    const char* name;
    bool protocolError;
};

TEST(LostConnection, OneLineOfTheProgramsOwnOnceAndStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Ending endings[] = {{"closed by the compositor", false}, {"a protocol error", true}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        EXPECT_EXIT(LoseTheConnection(ending.protocolError), ::testing::ExitedWithCode(1),
                    ::testing::Truly([](const std::string& err) {
                        return Count(err, kLine) == 1 && Count(err, "The Wayland connection") == 0;
                    }));
    }
}

}  // namespace
}  // namespace velmora::test::wl
