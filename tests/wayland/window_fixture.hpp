// A main window of the program, shown on the test compositor and found there.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/qt/qt_window.hpp"
#include "platform/window.hpp"
#include "test_compositor.hpp"
#include "wayland_session.hpp"

namespace velmora::test::wl {

// Creates and shows a window through the session's platform, then waits until the compositor
// reports its layer surface mapped. Lookups run from widget to surface to layer afresh on each
// call, so they can follow a window hidden and shown again.
struct ShownWindow {
    ShownWindow(Session& s, platform::PixelSize size, platform::PixelPoint position,
                std::optional<platform::RectRegion> outline = std::nullopt)
        : session(s), window(s.platform().createWindow("Velmora")) {
        window->setPixelSize(size);
        window->setPixelPosition(position);
        window->setOutline(
            outline.value_or(platform::RectRegion::fromRect({0, 0, size.width, size.height})));
        window->setVisible(true);
        // Not fatal: after a timeout the constructor still finishes, with the failure recorded.
        EXPECT_TRUE(session.settleUntil([this] { return mapped(); }))
            << "the window never showed as a layer surface";
    }
    ~ShownWindow() {
        // Reset by hand because members are destroyed only after this body, too late for the
        // settle to process the teardown.
        window.reset();
        session.settle();
    }

    QWidget& widget() { return dynamic_cast<platform::qt::QtWindow&>(*window).widget(); }
    ObjectRef surface() { return session.surfaceOf(widget()); }
    LayerInfo layer() {
        const ObjectRef s = surface();
        LayerInfo found;
        for (const LayerInfo& l : session.compositor().layers()) {
            if (l.alive && l.surface == s && s.valid()) {
                found = l;
            }
        }
        // Without a live match this is a default LayerInfo, which mapped() and at() then read.
        return found;
    }
    bool mapped() { return layer().mapped; }
    // A point of the window in the outputs' layout.
    std::pair<double, double> at(double x, double y) {
        const Box box = layer().box;
        return {box.x + x, box.y + y};
    }

    Session& session;
    std::unique_ptr<platform::Window> window;
};

}  // namespace velmora::test::wl
