// A timer on the event thread.
#pragma once

#include <functional>

namespace velmora::platform {

class Timer {
  public:
    virtual ~Timer() = default;
    virtual void setInterval(int milliseconds) = 0;
    // Enabling starts a full interval from now; disabling an enabled timer stops it.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // The handler never runs while another handler of the program runs, except from a pass
    // over the events that a handler asks for.
    virtual void setHandler(std::function<void()> handler) = 0;
};

}  // namespace velmora::platform
