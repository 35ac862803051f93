/*
 * Plays windows, timers, menus and dialogs in memory, so that a test can steer a program and look
 * at what it did. The Window and Timer objects handed out are thin handles on state records that
 * the platform also keeps in its own lists. Presses and monitor changes wait in pending_ until
 * processPendingEvents runs them, while advance alternates such passes with due timers and moves
 * the virtual clock. Ending the process is an exception, which runProgram turns back into an exit
 * code.
 */
#include "platform/headless/headless_platform.hpp"

#include <algorithm>

namespace velmora::platform::headless {
namespace {

class HeadlessWindow : public Window {
  public:
    explicit HeadlessWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
    ~HeadlessWindow() override {
        // The record stays in the platform's list, so it is marked, not freed. Dropping the
        // handler also releases whatever it captured.
        state_->destroyed = true;
        state_->visible = false;
        state_->mouseDown = nullptr;
    }

    Surface& surface() override { return state_->surface; }
    void setPixelSize(PixelSize size) override {
        state_->size = size;
        state_->surface.resize(size.width, size.height);
        // Logged at each call, even when the size stays the same.
        state_->sizeLog.push_back(size);
    }
    PixelSize pixelSize() const override { return state_->size; }
    void setPixelPosition(PixelPoint position) override { state_->position = position; }
    PixelPoint pixelPosition() const override { return state_->position; }
    void setVisible(bool visible) override {
        if (visible) {
            noteShown();
        }
        state_->visible = visible;
    }
    bool isVisible() const override { return state_->visible; }
    void makeTopmost() override {
        // Going topmost also shows the window, so it can be the first showing that noteShown
        // records.
        noteShown();
        state_->topmost = true;
        state_->visible = true;
        ++state_->topmostCalls;
    }
    bool setOutline(const RectRegion& outline) override {
        // A refusal leaves the previous outline and the change count as they were.
        if (state_->refuseOutline) {
            return false;
        }
        state_->outline = outline;
        ++state_->outlineChanges;
        return true;
    }
    std::optional<RectRegion> outline() const override { return state_->outline; }
    void releaseCapture() override { ++state_->captureReleases; }
    void runInteractiveMove() override {
        // The delta is not used up: with (5, 0), two moves take x from 10 to 15 and then 20.
        state_->position.x += state_->nextMoveDelta.x;
        state_->position.y += state_->nextMoveDelta.y;
        ++state_->moves;
    }
    void setMouseDownHandler(std::function<void(MouseButton)> handler) override {
        state_->mouseDown = std::move(handler);
    }

  private:
    void noteShown() {
        // Only the first showing is recorded; hiding and showing again keeps it. Two outlines set
        // before it and one after leave outlineChangesWhenShown at 2 and outlineChanges at 3.
        if (!state_->shown) {
            state_->shown = true;
            state_->outlineChangesWhenShown = state_->outlineChanges;
            state_->sizeWhenShown = state_->size;
            state_->positionWhenShown = state_->position;
        }
    }

    std::shared_ptr<WindowState> state_;
};

class HeadlessTimer : public Timer {
  public:
    // now refers to the platform's own clock, so each call reads the current virtual time; the
    // platform must outlive any use of the timer.
    HeadlessTimer(std::shared_ptr<TimerState> state, const std::uint64_t& now)
        : state_(std::move(state)), now_(now) {}
    ~HeadlessTimer() override {
        state_->destroyed = true;
        state_->enabled = false;
        state_->handler = nullptr;
    }
    void setInterval(int milliseconds) override {
        state_->interval = milliseconds;
        // A new interval restarts the wait from now, also for a running timer. Negative values
        // count as 0 here, and advance never fires a timer whose interval is not positive.
        state_->due = now_ + static_cast<std::uint64_t>(std::max(milliseconds, 0));
    }
    void setEnabled(bool enabled) override {
        if (enabled) {
            // Enabling restarts the wait even if the timer already runs: at time 40 with interval
            // 30 it falls due at 70.
            state_->due = now_ + static_cast<std::uint64_t>(std::max(state_->interval, 0));
        }
        state_->enabled = enabled;
    }
    bool isEnabled() const override { return state_->enabled; }
    void setHandler(std::function<void()> handler) override {
        state_->handler = std::move(handler);
    }

  private:
    std::shared_ptr<TimerState> state_;
    const std::uint64_t& now_;
};

void collectOffered(const MenuNode& node, const std::string& prefix,
                    std::vector<OfferedItem>& out) {
    // Walks depth first in menu order, so a submenu is listed before its children. A separator
    // inside submenu "A" appears as "A/-".
    for (const MenuNode& child : node.children) {
        if (child.kind == MenuNode::Kind::Separator) {
            out.push_back({prefix + "-", false});
            continue;
        }
        const std::string path = prefix + child.caption;
        out.push_back({path, child.checked});
        if (child.kind == MenuNode::Kind::Submenu) {
            collectOffered(child, path + "/", out);
        }
    }
}

MenuNode* findByCaptionPath(MenuNode& node, const std::string& path) {
    const auto slash = path.find('/');
    // Without a slash, slash is npos and head is the whole path. The search follows the first
    // child whose caption matches and does not come back to try a later one of the same name.
    const std::string head = path.substr(0, slash);
    for (MenuNode& child : node.children) {
        if (child.kind != MenuNode::Kind::Separator && child.caption == head) {
            if (slash == std::string::npos) {
                return &child;
            }
            return findByCaptionPath(child, path.substr(slash + 1));
        }
    }
    return nullptr;
}

}  // namespace

HeadlessPlatform::HeadlessPlatform() = default;
HeadlessPlatform::~HeadlessPlatform() = default;

void HeadlessPlatform::setScreen(PixelSize pixels, float twipsPerPixel) {
    screen_ = pixels;
    // Assigned in place, so a reference from screenScale() reads the new values.
    scale_ = {twipsPerPixel, twipsPerPixel};
}

PixelSize HeadlessPlatform::screenSize() const {
    // A list that is set but empty falls back to the screen's size.
    if (monitors_ && !monitors_->empty()) {
        const PixelRect& primary = monitors_->front().area;
        return {primary.right - primary.left, primary.bottom - primary.top};
    }
    return screen_;
}

std::vector<Monitor> HeadlessPlatform::monitors() const {
    if (monitors_) {
        return *monitors_;
    }
    const PixelRect whole{0, 0, screen_.width, screen_.height};
    return {Monitor{whole, whole}};
}

void HeadlessPlatform::setMonitors(std::vector<Monitor> monitors) {
    monitors_ = std::move(monitors);
    if (monitorsChanged_) {
        pending_.push_back([this] {
            // Checked again because the handler may be replaced or cleared before the event runs;
            // the one in force then is called.
            if (monitorsChanged_) {
                monitorsChanged_();
            }
        });
    }
}

std::unique_ptr<Window> HeadlessPlatform::createWindow(std::string_view title) {
    auto state = std::make_shared<WindowState>();
    state->title = std::string(title);
    windows_.push_back(state);
    return std::make_unique<HeadlessWindow>(std::move(state));
}

std::unique_ptr<Timer> HeadlessPlatform::createTimer() {
    auto state = std::make_shared<TimerState>();
    timers_.push_back(state);
    return std::make_unique<HeadlessTimer>(std::move(state), now_);
}

MenuNode* HeadlessPlatform::resolveChoice(MenuNode& root) {
    // A queued path goes before the chooser and is used up even when it matches nothing, which
    // dismisses the popup.
    if (!queuedChoices_.empty()) {
        const std::string path = queuedChoices_.front();
        queuedChoices_.pop_front();
        return findByCaptionPath(root, path);
    }
    return menuChooser_ ? menuChooser_(root) : nullptr;
}

void HeadlessPlatform::popupMenu(MenuNode& root) {
    std::vector<OfferedItem> offered;
    collectOffered(root, "", offered);
    // Recorded before the choice, so the snapshot shows the menu as it was before the chooser or a
    // click could change it.
    offered_.push_back(std::move(offered));
    MenuNode* chosen = resolveChoice(root);
    if (chosen != nullptr && chosen->kind == MenuNode::Kind::Item && chosen->onClick) {
        chosen->onClick();
    }
}

void HeadlessPlatform::showModalDialog(const DialogModel& dialog) {
    // Stored before the handler runs, so the handler already finds it in dialogsShown().
    dialogs_.push_back(dialog);
    if (dialogHandler_) {
        dialogHandler_(dialog);
    }
}

void HeadlessPlatform::messageBox(std::string_view text) {
    messages_.emplace_back(text);
}

void HeadlessPlatform::processPendingEvents() {
    ++eventPasses_;
    for (const auto& w : windows_) {
        // The order of the tests matters: takeDirty() is not reached for a hidden or destroyed
        // window. Frames are counted before the events run, so what those events draw counts at a
        // later pass.
        if (!w->destroyed && w->visible && !w->surface.takeDirty().empty()) {
            ++w->presentedFrames;
        }
    }
    // One pass: what the events queue meanwhile waits for the next one.
    std::deque<std::function<void()>> batch;
    // If an event throws, as endProcess does, the rest of this batch is lost with it.
    batch.swap(pending_);
    for (auto& event : batch) {
        event();
    }
}

int HeadlessPlatform::runEventLoop() {
    if (eventLoop_) {
        eventLoop_();
    }
    return 0;
}

void HeadlessPlatform::endProcess(int exitCode) {
    // Set before the throw, so ended() and exitCode() hold after the stack has unwound.
    exitCode_ = exitCode;
    throw ProcessEnded{exitCode};
}

bool HeadlessPlatform::readDragFullWindows(std::int32_t& value) {
    value = dragFullWindows_;
    return true;
}

bool HeadlessPlatform::writeDragFullWindows(std::int32_t value) {
    dragFullWindows_ = value;
    // Logs the program's writes only; a value set through setDragFullWindows does not appear here.
    dragWrites_.push_back(value);
    return true;
}

int HeadlessPlatform::runProgram(const std::function<int()>& program) {
    try {
        const int code = program();
        return code;
    } catch (const ProcessEnded& ended) {
        return ended.exitCode;
    }
}

void HeadlessPlatform::advance(std::uint64_t milliseconds) {
    // Example: a timer of 30 ms enabled at 0, with advance(100), fires at 30, 60 and 90; the clock
    // ends at 100 and the next due time is 120.
    const std::uint64_t target = now_ + milliseconds;
    for (;;) {
        // Between ticks the program is idle and handles what is pending.
        if (!pending_.empty()) {
            processPendingEvents();
            continue;
        }
        std::shared_ptr<TimerState> next;
        for (const auto& t : timers_) {
            // The strict comparison lets the timer created first win a tie. Requiring a positive
            // interval keeps the loop finite, since a due time that never moved would be chosen
            // again and again.
            if (t->enabled && !t->destroyed && t->interval > 0 && t->due <= target &&
                (!next || t->due < next->due)) {
                next = t;
            }
        }
        if (!next) {
            break;
        }
        now_ = next->due;
        // Set before the handler runs, so a handler that restarts its timer or changes the
        // interval has the last word.
        next->due = now_ + static_cast<std::uint64_t>(next->interval);
        ++next->fired;
        if (next->handler) {
            next->handler();
        }
    }
    now_ = target;
}

bool HeadlessPlatform::press(WindowState& window, PixelPoint at, MouseButton button) {
    if (window.destroyed || !window.visible) {
        return false;
    }
    // An outline, when set, decides alone; otherwise the window's rectangle does, with right and
    // bottom edges outside.
    const bool inside = window.outline ? window.outline->contains(at.x, at.y)
                                       : (at.x >= 0 && at.y >= 0 && at.x < window.size.width &&
                                          at.y < window.size.height);
    if (!inside) {
        return false;
    }
    // The event holds the state, not the Window object, so it can still see that the window was
    // destroyed meanwhile. The pointer stays valid because windows_ keeps each record.
    WindowState* target = &window;
    pending_.push_back([target, button] {
        if (!target->destroyed && target->mouseDown) {
            target->mouseDown(button);
        }
    });
    return true;
}

}  // namespace velmora::platform::headless
