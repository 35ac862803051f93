// A small Wayland compositor for tests, in the test's own process: it listens on a socket of
// its own, runs on a thread of its own, offers the globals the program binds (the layer shell
// only when asked), records every request a client makes and lets a test play the user: the
// pointer, its buttons, the keys, a compositor that dismisses popups.
//
// Everything it holds lives on its thread; the calls below run there and return a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test::wl {

struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(double px, double py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    friend bool operator==(const Box&, const Box&) = default;
    friend void PrintTo(const Box& b, std::ostream* out) {
        *out << b.width << "x" << b.height << " at " << b.x << "," << b.y;
    }
};

// One object of one client as the requests name it. Clients reuse ids once an object is gone,
// so the generation counts the objects that have had the id.
struct ObjectRef {
    int client = -1;  // in the order the clients connected, from 0
    std::uint32_t id = 0;
    std::uint32_t generation = 0;
    bool valid() const { return id != 0; }
    friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
    friend void PrintTo(const ObjectRef& r, std::ostream* out) {
        *out << (r.valid()
                     ? "object " + std::to_string(r.id) + " of client " + std::to_string(r.client)
                     : std::string("none"));
    }
};

struct Argument {
    char type = 0;  // the protocol's signature letter: i u f s o n a h
    std::int64_t integer = 0;
    double fixed = 0;
    std::string text;
    ObjectRef object;       // o and n
    std::string interface;  // of an o argument
};

struct Request {
    ObjectRef target;
    std::string interface;
    int opcode = 0;
    std::string name;
    std::vector<Argument> args;
    std::string describe() const;  // "wl_surface@12.commit()", for failure messages
};

// How a compositor gives pointer motion to a surface that a held button keeps under the pointer
// while the surface moves (during a press the pointer stays with the pressed surface):
enum class MotionOrigin {
    Committed,     // relative to where the latest commit put the surface, at once
    Acknowledged,  // relative to the place whose configure the client has acknowledged
    Pressed,       // relative to where the surface was at the press, until the release
};

// When the compositor answers a surface's frame callbacks.
enum class Frames {
    // Never, as for a surface that nothing shows. Qt 6.4 destroys a window's pending frame
    // callback unguarded on two threads, its frame thread's and the one hiding the window, when
    // the answer comes at the moment the window hides; tests that hide windows quickly after
    // they painted would find that (rarely, and in Qt, not in the program).
    Withheld,
    AtRefresh,  // at the outputs' next refresh, 16 ms after the commit
};

struct Options {
    Frames frames = Frames::Withheld;
    bool layerShell = true;
    bool wmBase = true;
    bool relativePointer = true;
    // The versions offered: a request of a later version ends the client's connection.
    int layerShellVersion = 4;
    int seatVersion = 7;
    std::vector<Box> outputs = {{0, 0, 1024, 768}};
};

// A surface's committed input region; none set means the whole surface.
struct InputRegion {
    bool whole = true;
    std::vector<std::pair<bool, Box>> operations;  // added (true) or subtracted, in order
    bool contains(int x, int y) const;
};

struct SurfaceInfo {
    ObjectRef ref;
    bool alive = false;
    std::string role;  // "", "layer", "popup", "toplevel", "cursor"
    int commits = 0;
    int bufferWidth = 0;  // the last buffer committed, 0 before any or after a null attach
    int bufferHeight = 0;
    InputRegion input;
    std::vector<std::uint32_t> pixels;  // of that buffer, row after row
};

struct LayerInfo {
    ObjectRef ref;
    ObjectRef surface;
    bool alive = false;
    bool mapped = false;
    int output = -1;  // the index of the output it was given, -1 for the compositor's choice
    std::string nameSpace;
    // Committed state.
    std::uint32_t layer = 0;
    std::uint32_t anchor = 0;
    std::int32_t exclusiveZone = 0;
    std::int32_t marginTop = 0, marginRight = 0, marginBottom = 0, marginLeft = 0;
    std::uint32_t keyboardInteractivity = 0;
    std::uint32_t width = 0, height = 0;
    Box box;  // where it is in the outputs' layout
    // Every value of the keyboard interactivity and of the margins that a commit made current,
    // in order.
    std::vector<std::uint32_t> interactivityHistory;
    std::vector<std::pair<int, int>> positionHistory;  // box.x, box.y after each commit
};

struct PopupInfo {
    ObjectRef ref;         // the xdg_popup
    ObjectRef xdgSurface;  // its xdg_surface
    ObjectRef surface;     // its wl_surface
    bool alive = false;
    bool mapped = false;
    bool grabbed = false;
    bool dismissed = false;  // told popup_done
    ObjectRef parentLayer;   // given by the layer surface's get_popup
    ObjectRef parentPopup;   // an xdg_popup, for a submenu
    Box box;
};

class TestCompositor {
  public:
    explicit TestCompositor(Options options = {});
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // The socket's name in $XDG_RUNTIME_DIR, for WAYLAND_DISPLAY.
    const std::string& socketName() const { return socket_; }

    // --- what clients did
    std::vector<Request> requests() const;
    // Requests other than wl_display.sync and the callbacks' own: what a client did on its own.
    std::size_t actionCount() const;
    int clientsConnected() const;
    int clientsGone() const;
    std::vector<SurfaceInfo> surfaces() const;
    std::optional<SurfaceInfo> surface(ObjectRef ref) const;
    std::vector<LayerInfo> layers() const;  // every layer surface made, in order
    std::vector<PopupInfo> popups() const;  // every xdg_popup made, in order
    // What a client did that the protocols forbid (the compositor records it rather than
    // ending the client's connection, so that the test can say what it was).
    std::vector<std::string> violations() const;
    // The surface with the keyboard focus, if any.
    ObjectRef keyboardFocus() const;
    ObjectRef pointerFocus() const;

    // --- the compositor's ways
    void setFrames(Frames frames);
    // Answers now the frame callbacks committed so far; how many wait for an answer.
    void answerFrames();
    std::size_t pendingFrames() const;
    void setMotionOrigin(MotionOrigin origin);
    // Whether a press stays with its wl_surface when the surface's role is destroyed and a new
    // one given (sway), or ends there: a leave, and the pointer with whatever is under it next,
    // button held or not.
    void setKeepsPressAcrossRoles(bool keeps);
    // Whether a press gives the pressed surface the keyboard whatever its interactivity, until
    // a layer surface asks anew for the keys exclusively (KWin 5.27 does).
    void setClickTakesKeyboard(bool takes);
    // The output goes: its layer surfaces are told they are closed, its global is withdrawn.
    void unplugOutput(int index);

    // Ends every connection of the program: closed, or with a protocol error.
    void endConnection(bool protocolError);

    // --- the user
    // Moves the pointer to a place in the outputs' layout.
    void pointerTo(double x, double y);
    void press(std::uint32_t button);
    void release(std::uint32_t button);
    // The pointer leaves the surface under it while a button is held, and the release of that
    // button goes to no surface of the client (another window took it, as some compositors do).
    void breakPointerGrab();
    void key(std::uint32_t key);  // pressed and released, to the keyboard focus
    // A press on another client's window: every popup is told it is done.
    void dismissPopups();
    // Motions played one after another: the first at once, each next one as soon as the client
    // has committed a new place for the surface under the pointer (before the compositor reads
    // any later request), or at emitIfIdle when the client did not move the surface.
    void queueMotions(std::vector<std::pair<double, double>> places);
    std::size_t queuedMotions() const;
    // Plays the next queued motion when none was played since the last call; true if it did.
    bool emitIfIdle();

    struct State;

  private:
    void run(const std::function<void()>& work) const;
    void loop();

    std::string socket_;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace velmora::test::wl
