// The form timer: QTimer::start restarts a running timer, so enabling always begins a full
// interval.
#include "platform/qt/qt_timer.hpp"

namespace velmora::platform::qt {

QtTimer::QtTimer(std::function<bool()> beforeTick) : beforeTick_(std::move(beforeTick)) {
    // The animation counts on 30 ms steps; a coarse timer may stretch them by 5 %.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (handler_) {
            if (beforeTick_ && !beforeTick_()) {
                timer_.stop();
                return;
            }
            handler_();
        }
    });
}

void QtTimer::setInterval(int milliseconds) {
    timer_.setInterval(milliseconds);
}

void QtTimer::setEnabled(bool enabled) {
    if (enabled) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

}  // namespace velmora::platform::qt
