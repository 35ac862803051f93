// The left-press drag of the layer window, against each way a compositor may give pointer
// motion to a surface that moves under a held button: the window ends exactly where the pointer
// took it, passes only through places on the pointer's way, and moves no more once the drag
// is over, however it ended.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "test_compositor.hpp"
#include "wayland_session.hpp"
#include "window_fixture.hpp"

namespace velmora::test::wl {
namespace {

using Steps = std::vector<std::pair<double, double>>;

Steps Split(double dx, double dy, int count) {
    // Whole pixels, as a mouse gives them, adding up to the whole move.
    Steps steps;
    double doneX = 0, doneY = 0;
    for (int i = 1; i <= count; ++i) {
        const double x = std::round(dx * i / count);
        const double y = std::round(dy * i / count);
        steps.emplace_back(x - doneX, y - doneY);
        doneX = x;
        doneY = y;
    }
    return steps;
}

Steps Join(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Path {
    const char* name;
    Steps steps;
};

std::vector<Path> Paths() {
    return {
        {"(6, 4) at once", {{6, 4}}},
        {"(100, 50) at once", {{100, 50}}},
        {"(100, 50) in 30 steps", Split(100, 50, 30)},
        {"(-200, -100) in 100 steps", Split(-200, -100, 100)},
        {"out and back", Join(Split(120, 0, 20), Split(-100, 60, 20))},
        {"quarter pixels", Steps(40, {0.75, 0.25})},
    };
}

struct Way {
    const char* name;
    MotionOrigin origin;
};

const Way kWays[] = {
    {"relative to the new place at once", MotionOrigin::Committed},
    {"relative to the old place until the configure is acknowledged", MotionOrigin::Acknowledged},
    {"relative to the place at the press", MotionOrigin::Pressed},
};

constexpr platform::PixelPoint kStart{300, 300};
constexpr double kGrabX = 30, kGrabY = 20;  // the pressed point of the window

// A shown window that begins a drag on a left press, as the program's main window does.
struct DragWindow : ShownWindow {
    explicit DragWindow(Session& s) : ShownWindow(s, {96, 96}, kStart) {
        window->setMouseDownHandler([this](platform::MouseButton button) {
            if (button == platform::MouseButton::Left) {
                window->releaseCapture();
                window->runInteractiveMove();
            }
        });
    }

    void placeAtStart() {
        window->setPixelPosition(kStart);
        ASSERT_TRUE(session.settleUntil([this] {
            const Box box = layer().box;
            return box.x == kStart.x && box.y == kStart.y;
        }));
    }

    void press() {
        TestCompositor& c = session.compositor();
        c.pointerTo(kStart.x + kGrabX, kStart.y + kGrabY);
        session.settle();
        c.press(BTN_LEFT);
        session.settle();
    }

    // Plays the steps from where the pointer is; returns where they took it.
    std::pair<double, double> play(const Steps& steps,
                                   std::vector<std::pair<double, double>>* way) {
        TestCompositor& c = session.compositor();
        double x = kStart.x + kGrabX, y = kStart.y + kGrabY;
        std::vector<std::pair<double, double>> places;
        for (const auto& [dx, dy] : steps) {
            x += dx;
            y += dy;
            places.emplace_back(x, y);
            if (way != nullptr) {
                way->emplace_back(x - kGrabX, y - kGrabY);
            }
        }
        c.queueMotions(places);
        while (true) {
            session.settle();
            if (c.queuedMotions() == 0) {
                break;
            }
            c.emitIfIdle();
        }
        session.settle();
        return {x, y};
    }
};

TEST(Drag, EndsWhereThePointerTookTheWindowWhateverTheCompositorsMotionIsRelativeTo) {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    DragWindow shown(session);
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        compositor.setMotionOrigin(way.origin);
        for (const Path& path : Paths()) {
            SCOPED_TRACE(path.name);
            shown.placeAtStart();
            const std::size_t before = shown.layer().positionHistory.size();
            shown.press();
            std::vector<std::pair<double, double>> exact;  // the window's place after each step
            const auto [x, y] = shown.play(path.steps, &exact);
            const int endX = static_cast<int>(std::lround(x - kGrabX));
            const int endY = static_cast<int>(std::lround(y - kGrabY));
            const LayerInfo layer = shown.layer();
            EXPECT_EQ(layer.box.x, endX);
            EXPECT_EQ(layer.box.y, endY);
            // Every place it went through lies on the pointer's way, in order.
            std::size_t reached = 0;
            int off = 0;
            std::string firstOff;
            for (std::size_t i = before; i < layer.positionHistory.size(); ++i) {
                const auto [px, py] = layer.positionHistory[i];
                std::size_t k = reached;
                while (k < exact.size() &&
                       (std::abs(px - exact[k].first) > 1 || std::abs(py - exact[k].second) > 1)) {
                    ++k;
                }
                if (k < exact.size()) {
                    reached = k;
                } else if (off++ == 0) {
                    firstOff = std::to_string(px) + "," + std::to_string(py);
                }
            }
            EXPECT_EQ(off, 0) << "places off the pointer's way, the first " << firstOff;
            compositor.release(BTN_LEFT);
            session.settle();
            EXPECT_EQ(shown.window->pixelPosition().x, endX);
            EXPECT_EQ(shown.window->pixelPosition().y, endY);
            // Over the window with no button held: it stays.
            compositor.pointerTo(x + 7, y + 5);
            session.settle();
            compositor.pointerTo(x + 15, y - 3);
            session.settle();
            EXPECT_EQ(shown.layer().box, layer.box) << "moved with no button held";
        }
    }
    compositor.setMotionOrigin(MotionOrigin::Committed);
    const std::vector<std::string> violations = compositor.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

// A drag from the first output onto the second, where the window takes a new role on the output
// under the pointer on the way, or at the end.
void ExpectDragOntoTheSecondOutput(bool keepsPressAcrossRoles) {
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    compositor.setKeepsPressAcrossRoles(keepsPressAcrossRoles);
    DragWindow shown(session);
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.name);
        compositor.setMotionOrigin(way.origin);
        shown.placeAtStart();
        ASSERT_EQ(shown.layer().output, 0);
        shown.press();
        shown.play(Split(800, 40, 40), nullptr);
        compositor.release(BTN_LEFT);
        ASSERT_TRUE(session.settleUntil([&] { return shown.layer().output == 1; }))
            << "still on output " << shown.layer().output;
        const LayerInfo layer = shown.layer();
        EXPECT_EQ(layer.box, (Box{kStart.x + 800, kStart.y + 40, 96, 96}));
        EXPECT_EQ(layer.marginLeft, kStart.x + 800 - kSecondOutput.x);
        EXPECT_EQ(layer.marginTop, kStart.y + 40);
        EXPECT_EQ(shown.window->pixelPosition().x, kStart.x + 800);
        // And back.
        shown.window->setPixelPosition(kStart);
        ASSERT_TRUE(session.settleUntil([&] { return shown.layer().output == 0; }));
    }
    compositor.setKeepsPressAcrossRoles(true);
    compositor.setMotionOrigin(MotionOrigin::Committed);
    const std::vector<std::string> violations = compositor.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

// sway keeps a press with its wl_surface through a new role.
TEST(Drag, OntoTheSecondOutputEndsThereOnThatOutput) {
    ExpectDragOntoTheSecondOutput(true);
}

// A compositor may end the press when the pressed surface loses its role (labwc forgets the
// pressed surface at its unmap): a leave, then an enter at the next motion, which brings no
// relative motion to a client that had no pointer.
TEST(Drag, OntoTheSecondOutputEndsThereWhereANewRoleEndsThePress) {
    ExpectDragOntoTheSecondOutput(false);
}

struct Ending {
    const char* name;
    bool grabBroken;  // the pointer left while held and its release went elsewhere
};

TEST(Drag, IsOverOnceTheButtonIsUpOrThePointerWasTakenAway) {
    const Ending endings[] = {{"released", false}, {"left while held, released elsewhere", true}};
    Session& session = Session::get();
    TestCompositor& compositor = session.compositor();
    // The way of motion that the arithmetic above finds hardest to get wrong: this is about the
    // drag's end.
    compositor.setMotionOrigin(MotionOrigin::Acknowledged);
    DragWindow shown(session);
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        shown.placeAtStart();
        shown.press();
        const auto [x, y] = shown.play(Split(40, 30, 4), nullptr);
        ASSERT_EQ(shown.layer().box.x, kStart.x + 40);
        if (ending.grabBroken) {
            compositor.breakPointerGrab();
            session.settle();
        }
        compositor.release(BTN_LEFT);
        session.settle();
        const Box after = shown.layer().box;
        // Back over the window, moving, no button held.
        for (const auto& [dx, dy] : Steps{{-5, -5}, {10, 4}, {20, 10}}) {
            compositor.pointerTo(x + dx, y + dy);
            session.settle();
        }
        EXPECT_EQ(shown.layer().box, after) << "the window followed a pointer with no button held";
        // And a new drag still works.
        compositor.press(BTN_LEFT);
        session.settle();
        compositor.pointerTo(x + 20 + 10, y + 10 + 10);
        session.settle();
        compositor.release(BTN_LEFT);
        session.settle();
        EXPECT_EQ(shown.layer().box.x, after.x + 10);
        EXPECT_EQ(shown.layer().box.y, after.y + 10);
    }
    compositor.setMotionOrigin(MotionOrigin::Committed);
}

}  // namespace
}  // namespace velmora::test::wl
