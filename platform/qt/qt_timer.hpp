// The form timer on a QTimer.
#pragma once

#include <QTimer>
#include <functional>

#include "platform/timer.hpp"

namespace velmora::platform::qt {

class QtTimer : public Timer {
  public:
    // `beforeTick` runs just before each tick's handler; when it answers false, the tick and
    // the ones after it do not run (the timer stops).
    explicit QtTimer(std::function<bool()> beforeTick = {});

    void setInterval(int milliseconds) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return timer_.isActive(); }
    void setHandler(std::function<void()> handler) override { handler_ = std::move(handler); }

  private:
    QTimer timer_;
    std::function<bool()> beforeTick_;
    std::function<void()> handler_;
};

}  // namespace velmora::platform::qt
