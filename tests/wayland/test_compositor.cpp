// The test compositor: libwayland-server's display and event loop on a thread of its own, the
// core globals, xdg-shell, the layer shell and relative pointer, each kept as small as the
// program's use of it allows while still checking what the protocols say a client must do.
#include "test_compositor.hpp"

#include <linux/input-event-codes.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

// The layer shell names a parameter "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace
#include "relative-pointer-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace velmora::test::wl {

// Applies the region's operations in order, so the last one whose box holds the point decides.
// With an added box 0,0 100x100 and then a subtracted box 10,10 20x20, the point 15,15 goes true
// and then false, while 50,50 stays true. A region that is not whole and has no operations takes
// no input anywhere.
bool InputRegion::contains(int x, int y) const {
    if (whole) {
        return true;
    }
    bool in = false;
    for (const auto& [add, box] : operations) {
        if (box.contains(x, y)) {
            in = add;
        }
    }
    return in;
}

std::string Request::describe() const {
    std::ostringstream out;
    out << interface << '@' << target.id << '.' << name << '(';
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Argument& a = args[i];
        out << (i > 0 ? ", " : "");
        switch (a.type) {
            case 'i':
            case 'u':
            case 'h':
                out << a.integer;
                break;
            case 'f':
                out << a.fixed;
                break;
            case 's':
                out << '"' << a.text << '"';
                break;
            case 'o':
                // A null object argument leaves the reference as it was made, and prints as null
                // rather than as an id.
                out << (a.object.valid() ? a.interface + "@" + std::to_string(a.object.id)
                                         : std::string("null"));
                break;
            case 'n':
                out << "new@" << a.object.id;
                break;
            default:
                out << "[]";
        }
    }
    out << ')';
    return out.str();
}

namespace {

struct Surface;
struct Layer;
struct XdgSurface;
struct Popup;

// What a client has added to and subtracted from a wl_region, in order. The wl_region resource
// owns it through its user data, and regionDestroyed deletes it.
struct Region {
    std::vector<std::pair<bool, Box>> operations;
};

// The rules a client gave for placing a popup. The wl resource owns this object, and the popup
// requests copy it, so the client may destroy or change its positioner afterwards without moving
// the popup.
struct Positioner {
    int width = 0, height = 0;
    Box anchorRect;
    std::uint32_t anchor = 0;
    std::uint32_t gravity = 0;
    int offsetX = 0, offsetY = 0;
};

struct Surface;

// Drops a pending buffer that its client destroyed before the commit.
struct BufferWatch {
    wl_listener listener;  // first, so that the listener's address is the watch's
    // Points back to the owner, so bufferGone can reach the surface from nothing but the
    // listener's address.
    Surface* surface;
};

// The record of one wl_surface. Attach, frame and input region requests gather in the
// double-buffered part and take effect in State::commit. The record stays after the client
// destroys the surface, with a null resource, so that a test can still ask about it.
struct Surface {
    ObjectRef ref;
    wl_resource* resource = nullptr;
    wl_client* client = nullptr;
    std::string role;
    // Double-buffered.
    bool attached = false;
    // Not null exactly while pendingBufferGone is linked into that buffer's destroy list. Code
    // that clears or replaces one must unlink or relink the other.
    wl_resource* pendingBuffer = nullptr;
    // Holds the address of this very Surface, so a Surface must not be copied or moved. State
    // keeps them in a deque and makes them with emplace_back, which leaves existing elements where
    // they are.
    BufferWatch pendingBufferGone{{}, this};
    bool inputSet = false;
    InputRegion pendingInput;
    // Frame callbacks asked for since the last commit. They move to due at the commit, and a
    // callback sits in at most one of the two lists.
    std::vector<wl_resource*> frames;
    // Current.
    std::vector<wl_resource*> due;  // frame callbacks committed, answered at the next refresh
    int commits = 0;
    // Size of the committed buffer. Zero width means no content, and the role code uses that to
    // tell whether the surface can be mapped.
    int width = 0, height = 0;
    InputRegion input;
    // A copy of the committed buffer, row after row with no stride padding, so pixel x,y is at
    // index y * width + x.
    std::vector<std::uint32_t> pixels;
    Layer* layer = nullptr;
    XdgSurface* xdg = nullptr;
};

// The state a layer surface sets in pieces. The requests write to the pending copy, and
// commitLayer copies it whole into the current one, so a value not set again carries over to later
// commits.
struct LayerState {
    std::uint32_t layer = 0;
    std::uint32_t anchor = 0;
    // Stored and reported to tests, but layerBox does not read it: one surface's zone does not
    // push another aside here.
    std::int32_t zone = 0;
    std::int32_t top = 0, right = 0, bottom = 0, left = 0;
    std::uint32_t interactivity = 0;
    std::uint32_t width = 0, height = 0;
};

struct Layer {
    ObjectRef ref;
    // Kept as a reference beside the pointer below, because the pointer is cleared when the
    // wl_surface goes and the record must still say which one it was.
    ObjectRef surfaceRef;
    wl_resource* resource = nullptr;
    Surface* surface = nullptr;
    // Index into the options' outputs, or -1 where the client named none. outputBox turns -1 into
    // the first output.
    int output = -1;
    std::string nameSpace;
    LayerState pending, current;
    bool initialCommitted = false;
    // Serial of the first configure, 0 until one is sent. Display serials start at 1, so 0 cannot
    // be mistaken for a real one.
    std::uint32_t firstSerial = 0;
    // The highest serial acknowledged so far. The surface may be mapped once this has reached
    // firstSerial.
    std::uint32_t acked = 0;
    bool mapped = false;
    // The places sent with configures not yet acknowledged, and the one acknowledged last.
    std::vector<std::pair<std::uint32_t, std::pair<int, int>>> unacknowledged;
    // Where the surface stood when the configure acknowledged last was sent. originOf returns it
    // under MotionOrigin::Acknowledged.
    std::pair<int, int> acknowledgedOrigin{0, 0};
    Box committedBox;
    // Changes only: a value is added at a commit when it differs from the last one, so a test can
    // see a setting that was on for a single commit.
    std::vector<std::uint32_t> interactivityHistory;
    // Places held at commits while mapped, with repeats in a row left out. Going from A to B and
    // back to A gives three entries.
    std::vector<std::pair<int, int>> positionHistory;
};

// Joins a wl_surface to its popup or toplevel. The three can be destroyed in any order when a
// client disconnects, so each destroy handler clears the pointers the others hold to it.
struct XdgSurface {
    ObjectRef ref;
    wl_resource* resource = nullptr;
    Surface* surface = nullptr;
    Popup* popup = nullptr;
    wl_resource* toplevel = nullptr;
    bool initialCommitted = false;
    std::uint32_t firstSerial = 0;
    std::uint32_t acked = 0;
};

// The record of one xdg_popup. Its parent is either another popup, given when it is made, or a
// layer surface, given later through the layer surface's own request.
struct Popup {
    ObjectRef ref;
    ObjectRef xdgRef;
    ObjectRef surfaceRef;
    wl_resource* resource = nullptr;
    XdgSurface* xdg = nullptr;
    Popup* parentPopup = nullptr;
    Layer* parentLayer = nullptr;
    // Copies of the parents' references. The pointers above are cleared when a parent goes first,
    // and these keep the answer for popups().
    ObjectRef parentPopupRef, parentLayerRef;
    Positioner positioner;
    Box placed;  // relative to the parent
    bool grabbed = false;
    bool dismissed = false;
    bool mapped = false;
};

// The input objects one client has bound. A client may ask for more than one pointer or keyboard,
// and an event goes to each of them.
struct ClientDevices {
    std::vector<wl_resource*> pointers;
    std::vector<wl_resource*> keyboards;
    std::vector<wl_resource*> relativePointers;
};

template <typename T>
T* dataOf(wl_resource* resource) {
    return static_cast<T*>(wl_resource_get_user_data(resource));
}

// Milliseconds on the monotonic clock, cut to the 32 bits that protocol timestamps have. The value
// wraps after about 49.7 days, so it is fit for differences between events and not as a date.
std::uint32_t nowMillis() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

void eraseFrom(std::vector<wl_resource*>& list, wl_resource* resource) {
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}

}  // namespace

struct TestCompositor::State {
    Options options;
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    int wakeFd = -1;
    wl_event_source* wake = nullptr;
    wl_protocol_logger* logger = nullptr;
    // Set by a job on the compositor's thread and read by loop() on that same thread, so it needs
    // no lock.
    bool stopping = false;

    // Work from the test's thread.
    mutable std::mutex mutex;
    mutable std::condition_variable doneCv;
    // Jobs from run(), each with the address of its caller's done flag. The flag lives on the
    // stack of the waiting thread, which cannot leave run() before the flag is set under the
    // mutex.
    mutable std::deque<std::pair<std::function<void()>, bool*>> work;

    // Clients and what they sent.
    std::map<wl_client*, int> clientIndex;
    // Counts up and is never lowered: it also gives the next client its index, so the first client
    // is 0 and an index is not used twice.
    int connected = 0;
    int gone = 0;
    // How many times a client has made an object with a given id. Wayland reuses ids after an
    // object is gone, so an id alone could name two objects: the first use of id 7 gives
    // generation 1, the next gives 2, and the references differ.
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> generations;
    std::vector<Request> log;
    std::vector<std::string> violations;
    struct ClientWatch {
        wl_listener listener;  // first, as in BufferWatch
        State* state;
        wl_client* client;
    };
    ClientWatch clientCreated{{}, this, nullptr};
    // A deque, because libwayland's lists link straight into the listeners and their addresses
    // must hold as more clients come.
    std::deque<ClientWatch> clientWatches;
    std::set<wl_client*> closing;  // going away: its objects go in no order of its choosing

    // Everything made, alive or gone (the records outlive their resources).
    std::deque<Surface> surfaces;
    // Resources carry pointers to these records as user data, and records point at one another.
    // The deques are only ever added to at the end, which keeps those pointers good for the
    // compositor's life.
    std::deque<Layer> layers;
    std::deque<XdgSurface> xdgSurfaces;
    std::deque<Popup> popups;
    std::map<wl_client*, ClientDevices> devices;
    std::vector<wl_resource*> outputs;                // bound wl_output resources
    // Held by pointer so that each index keeps its address while this vector grows: bindOutput
    // reads it through the data given to wl_global_create.
    std::vector<std::shared_ptr<int>> outputGlobals;  // each global's output index
    std::vector<wl_global*> outputGlobalHandles;
    std::set<int> unplugged;
    std::map<wl_resource*, int> outputIndex;

    // The pointer and keyboard.
    MotionOrigin motionOrigin = MotionOrigin::Committed;
    // The pointer's place in the compositor's global coordinates, kept up to date even while no
    // surface has the pointer.
    double px = 0, py = 0;
    Surface* pointerFocus = nullptr;
    std::set<std::uint32_t> buttons;
    // A press keeps the pointer with the pressed surface until the release, or until that
    // surface goes away: then the pointer is with whatever is under it, buttons held or not.
    bool implicitGrab = false;
    // Whether a press outlives the role object of the pressed surface. When true, a layer surface
    // can be unmapped or destroyed mid-press and its wl_surface keeps getting the motion and the
    // release.
    bool keepsPressAcrossRoles = true;
    // Set when the grab is taken away with buttons held. Until the last of them is released,
    // motion and buttons are tracked but not sent to any client.
    bool grabBroken = false;
    // The surface's place at the first press, used by originOf under MotionOrigin::Pressed. A
    // second button pressed during the grab does not change it.
    std::pair<int, int> pressOrigin{0, 0};
    Surface* keyboardFocus = nullptr;
    // The layer surface pressed last that wanted keys on demand. It is a candidate only, and
    // updateKeyboardFocus checks again whether it is mapped and still asks for them.
    Surface* onDemandFocus = nullptr;
    bool clickTakesKeyboard = false;
    // The surface that took the keys by a click while clickTakesKeyboard is on. It comes before
    // surfaces with exclusive interactivity.
    Surface* clickedFocus = nullptr;
    // Popups that asked for a grab, oldest first. The keyboard goes to the newest one that is
    // usable.
    std::vector<Popup*> grabChain;
    std::deque<std::pair<double, double>> queued;
    // Lets emitIfIdle tell whether a queued motion went out since it last looked.
    bool emittedSinceCheck = false;

    // Reads the generation as it stands now. logMessage raises it when it sees the new id, before
    // the request's handler runs, so a handler may call this at once for the object it has just
    // made.
    ObjectRef refOf(wl_resource* resource) {
        const int client = clientOf(wl_resource_get_client(resource));
        const std::uint32_t id = wl_resource_get_id(resource);
        return {client, id, generations[{client, id}]};
    }
    int clientOf(wl_client* client) {
        const auto it = clientIndex.find(client);
        return it != clientIndex.end() ? it->second : -1;
    }
    void violation(const std::string& what) { violations.push_back(what); }
    // From a destroy handler: a client's objects go in no particular order when it disconnects.
    void violationBy(wl_resource* r, const std::string& what) {
        if (closing.count(wl_resource_get_client(r)) == 0) {
            violation(what);
        }
    }

    // --- geometry

    Box outputBox(int index) const {
        // Falls back to the first output for -1 and for an index out of range, so the options must
        // name at least one output.
        if (index < 0 || index >= static_cast<int>(options.outputs.size())) {
            index = 0;
        }
        return options.outputs[static_cast<std::size_t>(index)];
    }

    // Works out the global box from the committed anchors, margins and size. On a 1920x1080 output
    // at 0,0, a surface anchored top, left and right with size 0x30 and margins top 5, left 10,
    // right 10 gets width 1920 - 10 - 10 = 1900 and the box 10,5 1900x30.
    Box layerBox(const Layer& l) const {
        const Box out = outputBox(l.output);
        const LayerState& s = l.current;
        const bool top = s.anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP;
        const bool bottom = s.anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
        const bool left = s.anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
        const bool right = s.anchor & ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
        int w = static_cast<int>(s.width);
        int h = static_cast<int>(s.height);
        // A zero size stretches between two opposite anchors. Without both of them the attached
        // buffer's size is used, which is 0 before the first buffer.
        if (w == 0) {
            w = left && right ? out.width - s.left - s.right
                              : (l.surface != nullptr ? l.surface->width : 0);
        }
        if (h == 0) {
            h = top && bottom ? out.height - s.top - s.bottom
                              : (l.surface != nullptr ? l.surface->height : 0);
        }
        // Centred unless an edge is named. On a 1920 wide output, a surface 300 wide sits at 810,
        // or at 1920 - 300 - 20 = 1600 when anchored right with a margin of 20.
        int x = (out.width - w) / 2;
        if (left) {
            x = s.left;
        } else if (right) {
            x = out.width - w - s.right;
        }
        int y = (out.height - h) / 2;
        if (top) {
            y = s.top;
        } else if (bottom) {
            y = out.height - h - s.bottom;
        }
        return {out.x + x, out.y + y, w, h};
    }

    // Where the compositor has the surface, as its pointer motion reads it.
    std::pair<int, int> originOf(const Surface& s) const {
        // The three modes let a test imitate compositors that disagree about where a moving
        // surface is while the client's commits and acknowledgements are under way. Local pointer
        // coordinates follow from this answer through localOf.
        if (s.layer != nullptr) {
            const Box box = layerBox(*s.layer);
            switch (motionOrigin) {
                case MotionOrigin::Committed:
                    return {box.x, box.y};
                case MotionOrigin::Acknowledged:
                    return s.layer->acknowledgedOrigin;
                case MotionOrigin::Pressed:
                    // The press place counts only for the surface holding the grab. Others are
                    // read at their committed place.
                    if (&s == pointerFocus && implicitGrab) {
                        return pressOrigin;
                    }
                    return {box.x, box.y};
            }
        }
        if (s.xdg != nullptr && s.xdg->popup != nullptr) {
            const Box box = popupBox(*s.xdg->popup);
            return {box.x, box.y};
        }
        return {0, 0};
    }

    // A popup's place is kept relative to its parent, so this asks originOf for the parent, which
    // comes back here if that is a popup too, up to the layer surface. A popup with no live parent
    // is placed from 0,0.
    Box popupBox(const Popup& p) const {
        std::pair<int, int> parent{0, 0};
        if (p.parentPopup != nullptr && p.parentPopup->xdg != nullptr &&
            p.parentPopup->xdg->surface != nullptr) {
            parent = originOf(*p.parentPopup->xdg->surface);
        } else if (p.parentLayer != nullptr && p.parentLayer->surface != nullptr) {
            parent = originOf(*p.parentLayer->surface);
        }
        return {parent.first + p.placed.x, parent.second + p.placed.y, p.placed.width,
                p.placed.height};
    }

    // Picks a point on the anchor rectangle, then lays the popup on the side of it that the
    // gravity names. For rectangle 10,20 30x40, anchor bottom left, gravity bottom right, size
    // 200x100 and offset 0,4: the point is 10,60 and the result 10,64 200x100. The popup is not
    // moved or shrunk to fit the output.
    static Box place(const Positioner& pos) {
        const Box& r = pos.anchorRect;
        int ax = r.x + r.width / 2;
        int ay = r.y + r.height / 2;
        switch (pos.anchor) {
            case XDG_POSITIONER_ANCHOR_LEFT:
            case XDG_POSITIONER_ANCHOR_TOP_LEFT:
            case XDG_POSITIONER_ANCHOR_BOTTOM_LEFT:
                ax = r.x;
                break;
            case XDG_POSITIONER_ANCHOR_RIGHT:
            case XDG_POSITIONER_ANCHOR_TOP_RIGHT:
            case XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT:
                ax = r.x + r.width;
                break;
            default:
                break;
        }
        switch (pos.anchor) {
            case XDG_POSITIONER_ANCHOR_TOP:
            case XDG_POSITIONER_ANCHOR_TOP_LEFT:
            case XDG_POSITIONER_ANCHOR_TOP_RIGHT:
                ay = r.y;
                break;
            case XDG_POSITIONER_ANCHOR_BOTTOM:
            case XDG_POSITIONER_ANCHOR_BOTTOM_LEFT:
            case XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT:
                ay = r.y + r.height;
                break;
            default:
                break;
        }
        // With no gravity along an axis the popup is centred on the anchor point along that axis.
        int x = ax - pos.width / 2;
        int y = ay - pos.height / 2;
        switch (pos.gravity) {
            case XDG_POSITIONER_GRAVITY_LEFT:
            case XDG_POSITIONER_GRAVITY_TOP_LEFT:
            case XDG_POSITIONER_GRAVITY_BOTTOM_LEFT:
                x = ax - pos.width;
                break;
            case XDG_POSITIONER_GRAVITY_RIGHT:
            case XDG_POSITIONER_GRAVITY_TOP_RIGHT:
            case XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT:
                x = ax;
                break;
            default:
                break;
        }
        switch (pos.gravity) {
            case XDG_POSITIONER_GRAVITY_TOP:
            case XDG_POSITIONER_GRAVITY_TOP_LEFT:
            case XDG_POSITIONER_GRAVITY_TOP_RIGHT:
                y = ay - pos.height;
                break;
            case XDG_POSITIONER_GRAVITY_BOTTOM:
            case XDG_POSITIONER_GRAVITY_BOTTOM_LEFT:
            case XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT:
                y = ay;
                break;
            default:
                break;
        }
        return {x + pos.offsetX, y + pos.offsetY, pos.width, pos.height};
    }

    // Takes the size from the committed state but the place from originOf, so hit tests and
    // pointer coordinates agree in every motion mode. A surface that is neither layer nor popup
    // gets an empty box.
    Box boxOf(const Surface& s) const {
        if (s.layer != nullptr) {
            const Box box = layerBox(*s.layer);
            const auto origin = originOf(s);
            return {origin.first, origin.second, box.width, box.height};
        }
        if (s.xdg != nullptr && s.xdg->popup != nullptr) {
            return popupBox(*s.xdg->popup);
        }
        return {};
    }

    // Top first: popups, newest first, then the layer surfaces by layer and age.
    Surface* surfaceAt(double x, double y) {
        // Walks backwards because newer popups are at the end. A dismissed popup is skipped even
        // though its resource lives until the client destroys it.
        for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
            Popup& p = *it;
            if (p.resource == nullptr || !p.mapped || p.dismissed || p.xdg == nullptr ||
                p.xdg->surface == nullptr) {
                continue;
            }
            if (hits(*p.xdg->surface, x, y)) {
                return p.xdg->surface;
            }
        }
        // One pass per layer, from overlay down to 0, and within a layer the newest surface wins.
        for (int layer = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY; layer >= 0; --layer) {
            for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
                Layer& l = *it;
                if (l.resource != nullptr && l.mapped && l.surface != nullptr &&
                    static_cast<int>(l.current.layer) == layer && hits(*l.surface, x, y)) {
                    return l.surface;
                }
            }
        }
        return nullptr;
    }

    bool hits(const Surface& s, double x, double y) const {
        const Box box = boxOf(s);
        if (!box.contains(x, y)) {
            return false;
        }
        // Rounds down before subtracting, which matters on outputs left of 0. At x = -1000.5 on a
        // box starting at -1920, floor gives -1001 and the local column 919. A plain cast would
        // give -1000 and column 920.
        return s.input.contains(static_cast<int>(std::floor(x)) - box.x,
                                static_cast<int>(std::floor(y)) - box.y);
    }

    // --- input to clients

    void sendPointer(Surface* s, const std::function<void(wl_resource*)>& send, bool frame) {
        if (s == nullptr || s->resource == nullptr) {
            return;
        }
        for (wl_resource* pointer : devices[s->client].pointers) {
            send(pointer);
            if (frame && wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) {
                wl_pointer_send_frame(pointer);
            }
        }
    }

    std::pair<wl_fixed_t, wl_fixed_t> localOf(const Surface& s) const {
        const auto origin = originOf(s);
        return {wl_fixed_from_double(px - origin.first), wl_fixed_from_double(py - origin.second)};
    }

    // Must be called after pointerFocus and the position are up to date: the enter carries the
    // local position, so no motion has to follow it. One serial is shared by all the client's
    // pointers.
    void enter(Surface* s) {
        const auto [x, y] = localOf(*s);
        const std::uint32_t serial = wl_display_next_serial(display);
        sendPointer(
            s, [&](wl_resource* p) { wl_pointer_send_enter(p, serial, s->resource, x, y); }, true);
    }

    void leave(Surface* s) {
        const std::uint32_t serial = wl_display_next_serial(display);
        sendPointer(
            s, [&](wl_resource* p) { wl_pointer_send_leave(p, serial, s->resource); }, true);
    }

    void relative(Surface* s, double dx, double dy) {
        if (s == nullptr || s->resource == nullptr || (dx == 0 && dy == 0)) {
            return;
        }
        // The protocol splits the time in microseconds into two 32-bit halves. 5,000,000 ms is
        // 5,000,000,000 us, sent as high 1 and low 705,032,704.
        const std::uint64_t micros = static_cast<std::uint64_t>(nowMillis()) * 1000;
        // No frame is sent here. pointerTo follows this with a motion or a leave to the same
        // surface, and the frame of that event closes both. The accelerated and unaccelerated
        // distances are the same.
        for (wl_resource* r : devices[s->client].relativePointers) {
            zwp_relative_pointer_v1_send_relative_motion(
                r, static_cast<std::uint32_t>(micros >> 32), static_cast<std::uint32_t>(micros),
                wl_fixed_from_double(dx), wl_fixed_from_double(dy), wl_fixed_from_double(dx),
                wl_fixed_from_double(dy));
        }
    }

    void motion(Surface* s) {
        const auto [x, y] = localOf(*s);
        const std::uint32_t time = nowMillis();
        sendPointer(
            s, [&](wl_resource* p) { wl_pointer_send_motion(p, time, x, y); }, true);
    }

    // Moves the pointer and tells the clients. During a press the events stay with the pressed
    // surface even outside its box. Otherwise the surface under the new place gets a motion if it
    // had the pointer already, or an enter after the old one's leave.
    void pointerTo(double x, double y) {
        const double dx = x - px;
        const double dy = y - py;
        // Stored before any event is sent, since enter and motion compute their local coordinates
        // from these.
        px = x;
        py = y;
        if (!buttons.empty() && grabBroken) {
            return;  // another window has the pointer
        }
        if (implicitGrab && pointerFocus != nullptr) {
            relative(pointerFocus, dx, dy);
            motion(pointerFocus);
            return;
        }
        Surface* under = surfaceAt(x, y);
        relative(pointerFocus, dx, dy);  // to the client that had the pointer for this motion
        if (under != pointerFocus) {
            if (pointerFocus != nullptr) {
                leave(pointerFocus);
            }
            pointerFocus = under;
            if (under != nullptr) {
                enter(under);
            }
            return;
        }
        if (under != nullptr) {
            motion(under);
        }
    }

    void button(std::uint32_t code, bool down) {
        if (down) {
            // Taken before the insert: the grab and the focus changes belong to the first button
            // of a press, not to a second one added to it.
            const bool first = buttons.empty();
            buttons.insert(code);
            if (grabBroken) {
                return;
            }
            if (pointerFocus == nullptr) {
                if (first) {
                    dismissPopups();  // a press on another client's window
                }
                return;
            }
            if (first) {
                const Box box = boxOf(*pointerFocus);
                pressOrigin = {box.x, box.y};
                implicitGrab = true;
                // Focus moves before the button event goes out, so the client has the keys by the
                // time it handles the press.
                if (clickTakesKeyboard) {
                    clickedFocus = pointerFocus;
                    updateKeyboardFocus();
                }
                if (pointerFocus->layer != nullptr &&
                    pointerFocus->layer->current.interactivity ==
                        ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND) {
                    onDemandFocus = pointerFocus;
                    updateKeyboardFocus();
                }
            }
        } else {
            // A release of a button that was not down is dropped, and no event is sent for it.
            if (buttons.erase(code) == 0) {
                return;
            }
            if (grabBroken) {
                // The pointer is not handed to a surface here. pointerFocus is still null, and the
                // next pointerTo enters whatever is under it.
                if (buttons.empty()) {
                    grabBroken = false;
                }
                return;
            }
            if (pointerFocus == nullptr) {
                return;
            }
        }
        const std::uint32_t serial = wl_display_next_serial(display);
        const std::uint32_t time = nowMillis();
        const std::uint32_t state =
            down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
        sendPointer(
            pointerFocus,
            [&](wl_resource* p) { wl_pointer_send_button(p, serial, time, code, state); }, true);
        if (!down && buttons.empty()) {
            implicitGrab = false;
            // Called with the place unchanged, so the distance is 0,0 and no relative motion is
            // sent. If the pointer was dragged off the pressed surface, this sends the leave and
            // the enter that the grab held back.
            pointerTo(px, py);  // the surface under the pointer has it again
        }
    }

    // Takes the pointer away as a compositor does when it starts a grab of its own. With no button
    // held there is nothing to wait for, and the next motion enters a surface as usual.
    void breakGrab() {
        if (pointerFocus != nullptr) {
            leave(pointerFocus);
            pointerFocus = nullptr;
        }
        implicitGrab = false;
        grabBroken = !buttons.empty();
    }

    void dismissPopups() {
        std::vector<Popup*> open;
        for (Popup& p : popups) {
            if (p.resource != nullptr && !p.dismissed) {
                open.push_back(&p);
            }
        }
        // Newest first, since a popup must be closed before the one it was opened from. The
        // records are marked at once, without waiting for the client to destroy them, so hit tests
        // and key focus pass over them from here on.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            (*it)->dismissed = true;
            (*it)->mapped = false;
            xdg_popup_send_popup_done((*it)->resource);
        }
        grabChain.clear();
        // A pointer left on a dismissed popup is told to leave now. The popup's wl_surface is
        // still alive at this point, and the leave event needs it.
        if (pointerFocus != nullptr && pointerFocus->xdg != nullptr) {
            unfocus(pointerFocus);
        }
        // The grab chain is empty now, so the keys fall back to a surface that asks for them.
        updateKeyboardFocus();
    }

    // Climbs the chain of parent popups to the layer surface it was opened from. Gives null when a
    // link has been cleared or no layer surface was ever set as the parent.
    Layer* rootLayer(Popup* p) {
        while (p != nullptr) {
            if (p->parentLayer != nullptr) {
                return p->parentLayer;
            }
            p = p->parentPopup;
        }
        return nullptr;
    }

    // The grabbing popup where its layer surface lets the keys in (a popup of a surface that
    // takes no keys gets none either), else the topmost surface that asks for them exclusively,
    // else the one clicked that asks for them on demand.
    void updateKeyboardFocus() {
        Surface* want = nullptr;
        for (auto it = grabChain.rbegin(); it != grabChain.rend() && want == nullptr; ++it) {
            Popup* p = *it;
            if (p->resource == nullptr || p->dismissed || !p->mapped || p->xdg == nullptr ||
                p->xdg->surface == nullptr) {
                continue;
            }
            const Layer* root = rootLayer(p);
            // A popup with no layer surface at its root may take the keys.
            if (root == nullptr || root->current.interactivity != 0) {
                want = p->xdg->surface;
            }
        }
        // Checked before the exclusive surfaces, so a click can take the keys from them.
        // commitLayer clears clickedFocus when a surface newly asks for exclusive keys, which
        // gives them back.
        if (want == nullptr && clickedFocus != nullptr && clickedFocus->resource != nullptr) {
            want = clickedFocus;
        }
        for (int layer = ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY; layer >= 0 && want == nullptr;
             --layer) {
            for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
                Layer& l = *it;
                if (l.resource != nullptr && l.mapped && l.surface != nullptr &&
                    static_cast<int>(l.current.layer) == layer &&
                    l.current.interactivity ==
                        ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE) {
                    want = l.surface;
                    break;
                }
            }
        }
        if (want == nullptr && onDemandFocus != nullptr && onDemandFocus->layer != nullptr &&
            onDemandFocus->layer->mapped &&
            onDemandFocus->layer->current.interactivity ==
                ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND) {
            want = onDemandFocus;
        }
        // Called after every commit and many other changes, so it must send nothing when the
        // answer is the same.
        if (want == keyboardFocus) {
            return;
        }
        // The old surface is told to leave before the new one is entered. If its wl_surface is
        // already gone, there is no object to name in the event and none is sent.
        if (keyboardFocus != nullptr && keyboardFocus->resource != nullptr) {
            const std::uint32_t serial = wl_display_next_serial(display);
            for (wl_resource* k : devices[keyboardFocus->client].keyboards) {
                wl_keyboard_send_leave(k, serial, keyboardFocus->resource);
            }
        }
        keyboardFocus = want;
        if (want != nullptr) {
            const std::uint32_t serial = wl_display_next_serial(display);
            wl_array keys;
            // An empty list: keys are never held here, since key() sends the press and the release
            // together. The protocol wants the modifiers sent after an enter, and all are off.
            wl_array_init(&keys);
            for (wl_resource* k : devices[want->client].keyboards) {
                wl_keyboard_send_enter(k, serial, want->resource, &keys);
                wl_keyboard_send_modifiers(k, serial, 0, 0, 0, 0);
            }
            wl_array_release(&keys);
        }
    }

    // Presses and releases one key. Without a focused surface nothing is sent and the key is lost.
    // The code is an evdev key code as in linux/input-event-codes.h.
    void key(std::uint32_t code) {
        if (keyboardFocus == nullptr) {
            return;
        }
        for (std::uint32_t state :
             {WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED}) {
            const std::uint32_t serial = wl_display_next_serial(display);
            for (wl_resource* k : devices[keyboardFocus->client].keyboards) {
                wl_keyboard_send_key(k, serial, nowMillis(), code, state);
            }
        }
    }

    // Sends one queued motion. The rest wait for commitLayer to see the surface under the pointer
    // move, or for emitIfIdle, so that motions and the client's own moves take turns.
    void emitNext() {
        if (queued.empty()) {
            return;
        }
        const auto [x, y] = queued.front();
        queued.pop_front();
        emittedSinceCheck = true;
        pointerTo(x, y);
    }

    // --- surfaces

    void commit(Surface& s) {
        // Without an attach since the last commit the old content stays. An attach of null, or of
        // a buffer destroyed before this commit, leaves size 0 and no pixels.
        if (s.attached) {
            s.attached = false;
            wl_resource* buffer = s.pendingBuffer;
            if (buffer != nullptr) {
                // The buffer lives on with the client, so the watch must be unlinked from it
                // before the pointer is dropped. Otherwise the same listener would be linked a
                // second time at the next attach.
                wl_list_remove(&s.pendingBufferGone.listener.link);
                s.pendingBuffer = nullptr;
            }
            s.width = s.height = 0;
            s.pixels.clear();
            if (wl_shm_buffer* shm = buffer != nullptr ? wl_shm_buffer_get(buffer) : nullptr) {
                s.width = wl_shm_buffer_get_width(shm);
                s.height = wl_shm_buffer_get_height(shm);
                const int stride = wl_shm_buffer_get_stride(shm);
                wl_shm_buffer_begin_access(shm);
                const auto* data = static_cast<const unsigned char*>(wl_shm_buffer_get_data(shm));
                s.pixels.resize(static_cast<std::size_t>(s.width) * s.height);
                for (int row = 0; row < s.height; ++row) {
                    // Copies row by row because the stride may be larger than the width needs. For
                    // a buffer 2 pixels wide with stride 16, row 1 is read from byte 16 and stored
                    // from pixel index 2.
                    std::memcpy(&s.pixels[static_cast<std::size_t>(row) * s.width],
                                data + static_cast<std::ptrdiff_t>(row) * stride,
                                static_cast<std::size_t>(s.width) * 4);
                }
                wl_shm_buffer_end_access(shm);
            }
            if (buffer != nullptr) {
                // The pixels have been copied, so the client may reuse the buffer right away.
                wl_buffer_send_release(buffer);
            }
        }
        if (s.inputSet) {
            s.inputSet = false;
            s.input = s.pendingInput;
        }
        s.due.insert(s.due.end(), s.frames.begin(), s.frames.end());
        s.frames.clear();
        // In any other mode the callbacks stay in due until a test calls answerFrames or switches
        // back to AtRefresh.
        if (!s.due.empty() && options.frames == Frames::AtRefresh) {
            scheduleRefresh();
        }
        ++s.commits;
        if (s.layer != nullptr) {
            commitLayer(*s.layer);
        } else if (s.xdg != nullptr) {
            commitXdg(*s.xdg);
        }
        // Runs after the role's commit, because mapping and interactivity may just have changed.
        updateKeyboardFocus();
    }

    // Frame callbacks are answered at the outputs' refresh, as a compositor paints, never within
    // the commit.
    wl_event_source* refresh = nullptr;
    // True while the timer is running. Without it each commit would set the 16 ms anew, and a
    // client committing faster than that would push the refresh off again and again.
    bool refreshArmed = false;
    void scheduleRefresh() {
        if (!refreshArmed) {
            refreshArmed = true;
            wl_event_source_timer_update(refresh, 16);
        }
    }
    void refreshOutputs() {
        // The timer fires once per arming. Clearing this first lets the next commit arm it again.
        refreshArmed = false;
        const std::uint32_t time = nowMillis();
        for (Surface& s : surfaces) {
            const std::vector<wl_resource*> due = std::move(s.due);
            s.due.clear();
            for (wl_resource* frame : due) {
                // Detaches the callback from its surface, so that its destroy handler does not go
                // looking for it in lists already emptied. The callback is destroyed once done has
                // been sent, since done is its last event.
                wl_resource_set_user_data(frame, nullptr);
                wl_callback_send_done(frame, time);
                wl_resource_destroy(frame);
            }
        }
    }

    void configureLayer(Layer& l) {
        const Box box = layerBox(l);
        const std::uint32_t serial = wl_display_next_serial(display);
        // Keeps the place this configure stands for, so the acknowledgement can turn a serial back
        // into a place.
        l.unacknowledged.push_back({serial, {box.x, box.y}});
        zwlr_layer_surface_v1_send_configure(l.resource, serial,
                                             static_cast<std::uint32_t>(box.width),
                                             static_cast<std::uint32_t>(box.height));
        if (l.firstSerial == 0) {
            l.firstSerial = serial;
        }
    }

    // Moves pending state to current and drives the layer surface through its life: the first
    // commit, without a buffer, is answered with a configure; after the acknowledgement a commit
    // with a buffer maps it; a commit that takes the buffer away unmaps it.
    void commitLayer(Layer& l) {
        const LayerState before = l.current;
        const Box boxBefore = l.committedBox;
        l.current = l.pending;
        if (l.interactivityHistory.empty() ||
            l.interactivityHistory.back() != l.current.interactivity) {
            l.interactivityHistory.push_back(l.current.interactivity);
        }
        if (!l.initialCommitted) {
            l.initialCommitted = true;
            // The protocol wants the first commit empty, because the client does not know its size
            // before the configure. The breach is noted and the configure still goes out.
            if (l.surface->width > 0) {
                violation("a layer surface's first commit carries a buffer");
            }
            l.committedBox = layerBox(l);
            configureLayer(l);
            return;
        }
        if (l.surface->width > 0 && l.acked < l.firstSerial) {
            violation("a layer surface has a buffer before its first configure was acknowledged");
        }
        const bool wasMapped = l.mapped;
        // A buffer committed too early is noted as a violation above and also leaves the surface
        // unmapped, so it gets no input.
        l.mapped = l.surface->width > 0 && l.acked >= l.firstSerial;
        if (wasMapped && !l.mapped) {
            // Unmapping ends the role's visibility but not the wl_surface, so a press under way
            // may stay with it.
            forget(l.surface, true);
        }
        const Box box = layerBox(l);
        l.committedBox = box;
        if (l.mapped && (l.positionHistory.empty() ||
                         l.positionHistory.back() != std::pair<int, int>(box.x, box.y))) {
            l.positionHistory.push_back({box.x, box.y});
        }
        if (before.interactivity != l.current.interactivity &&
            l.current.interactivity == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE) {
            clickedFocus = nullptr;  // asked for anew: the keys go back to it
        }
        const bool resized = before.width != l.current.width || before.height != l.current.height;
        const bool moved = box.x != boxBefore.x || box.y != boxBefore.y;
        // A new size needs a new configure. A mere move needs one only in the Acknowledged mode,
        // where the place changes for pointer motion when the client acknowledges and would
        // otherwise never catch up.
        if (resized || (moved && motionOrigin == MotionOrigin::Acknowledged)) {
            configureLayer(l);
        }
        // The client has answered a motion by moving the surface under the pointer, which is the
        // cue for the next queued motion.
        if (moved && pointerFocus == l.surface) {
            emitNext();
        }
    }

    // The first commit is answered with the role's configure followed by xdg_surface.configure.
    // Later commits check the acknowledgement and map the popup. A toplevel gets its configure but
    // has no place here, so it never gets the pointer.
    void commitXdg(XdgSurface& x) {
        if (!x.initialCommitted) {
            if (x.popup == nullptr && x.toplevel == nullptr) {
                violation("an xdg_surface was committed before it had a role");
                return;
            }
            x.initialCommitted = true;
            if (x.surface->width > 0) {
                violation("an xdg_surface's first commit carries a buffer");
            }
            if (x.popup != nullptr) {
                Popup& p = *x.popup;
                // The place is settled at the first commit. A later reposition request computes it
                // again.
                p.placed = place(p.positioner);
                xdg_popup_send_configure(p.resource, p.placed.x, p.placed.y, p.placed.width,
                                         p.placed.height);
            } else {
                wl_array states;
                wl_array_init(&states);
                // Size 0,0 leaves the choice of size to the client.
                xdg_toplevel_send_configure(x.toplevel, 0, 0, &states);
                wl_array_release(&states);
            }
            // The role's configure goes first, because xdg_surface.configure closes the sequence
            // and carries the serial to acknowledge.
            x.firstSerial = wl_display_next_serial(display);
            xdg_surface_send_configure(x.resource, x.firstSerial);
            return;
        }
        if (x.surface->width > 0 && x.acked < x.firstSerial) {
            violation("an xdg_surface has a buffer before its first configure was acknowledged");
        }
        if (x.popup != nullptr) {
            // A dismissed popup cannot be mapped again, even if the client goes on committing to
            // it.
            x.popup->mapped =
                x.surface->width > 0 && x.acked >= x.firstSerial && !x.popup->dismissed;
        }
    }

    // Cleans up when a wl_surface goes. The role objects may still live, so their pointers to this
    // surface are cleared and they are treated as unmapped. The record itself stays for tests to
    // read.
    void surfaceGone(Surface& s, wl_resource* resource) {
        s.resource = nullptr;  // nothing can be sent to it now
        if (s.layer != nullptr) {
            violationBy(resource, "a wl_surface was destroyed before its layer surface");
            s.layer->surface = nullptr;
            s.layer->mapped = false;
        }
        if (s.xdg != nullptr) {
            violationBy(resource, "a wl_surface was destroyed before its xdg_surface");
            s.xdg->surface = nullptr;
        }
        if (s.pendingBuffer != nullptr) {
            wl_list_remove(&s.pendingBufferGone.listener.link);
        }
        for (auto* list : {&s.frames, &s.due}) {
            const std::vector<wl_resource*> frames = std::move(*list);
            list->clear();
            for (wl_resource* frame : frames) {
                // Detached first, so that the callback's destroy handler does not reach into the
                // surface while it is being cleaned up.
                wl_resource_set_user_data(frame, nullptr);
                wl_resource_destroy(frame);
            }
        }
        s.resource = nullptr;
        forget(&s);
    }

    // A surface that is no longer shown: it loses the pointer and the keys, told so while its
    // wl_surface lives.
    void unfocus(Surface* s) {
        if (pointerFocus == s) {
            if (s->resource != nullptr) {
                leave(s);
            }
            pointerFocus = nullptr;
            implicitGrab = false;
        }
        if (keyboardFocus == s) {
            if (s->resource != nullptr) {
                const std::uint32_t serial = wl_display_next_serial(display);
                for (wl_resource* k : devices[s->client].keyboards) {
                    wl_keyboard_send_leave(k, serial, s->resource);
                }
            }
            keyboardFocus = nullptr;
        }
    }

    // A surface that can no longer be under the pointer or have the keys.
    void forget(Surface* s, bool roleOnly = false) {
        if (roleOnly && keepsPressAcrossRoles && implicitGrab && pointerFocus == s &&
            s->resource != nullptr) {
            // The press stays with the wl_surface, whatever role it has next.
            Surface* pressed = pointerFocus;
            // The pointer is hidden from unfocus for one call, so it takes only the keys and sends
            // no pointer leave. Focus and grab are then put back for the pressed surface.
            pointerFocus = nullptr;
            unfocus(s);
            pointerFocus = pressed;
            implicitGrab = true;
        } else {
            unfocus(s);
        }
        if (pointerFocus == s && !(roleOnly && implicitGrab)) {
            pointerFocus = nullptr;
        }
        if (onDemandFocus == s) {
            onDemandFocus = nullptr;
        }
        if (clickedFocus == s) {
            clickedFocus = nullptr;
        }
        if (keyboardFocus == s) {
            keyboardFocus = nullptr;
        }
        // The keys may now belong to another surface. The candidates above must be cleared first,
        // or this could choose the same surface again.
        updateKeyboardFocus();
    }
};

// --- request handlers

namespace {

using S = TestCompositor::State;

// The compositor whose thread this is: every handler runs on its compositor's thread.
thread_local S* running = nullptr;
// Ignores its argument and gives the compositor of the calling thread, so it is also usable while
// binding, when there is no resource yet. It is null on a thread that runs no compositor.
S* stateOf(wl_resource*) {
    return running;
}

void destroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

void regionDestroyed(wl_resource* resource) {
    delete dataOf<Region>(resource);
}

// Entries of these tables go by position, in the order of the protocol's requests: here destroy,
// add, subtract. An unused request still needs its empty entry, or those after it would answer the
// wrong request.
const struct wl_region_interface kRegion = {
    destroyResource,
    [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        dataOf<Region>(r)->operations.push_back({true, {x, y, w, h}});
    },
    [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        dataOf<Region>(r)->operations.push_back({false, {x, y, w, h}});
    },
};

// User data of a wl_surface. The resource owns it and surfaceDestroyed deletes it, while the
// Surface it points to belongs to State and outlives the resource.
struct SurfaceData {
    S* state;
    Surface* surface;
};

Surface& surfaceOf(wl_resource* r) {
    return *static_cast<SurfaceData*>(wl_resource_get_user_data(r))->surface;
}
S& stateOfSurface(wl_resource* r) {
    return *static_cast<SurfaceData*>(wl_resource_get_user_data(r))->state;
}

// The attach still counts after this: attached stays true with no buffer, so the next commit
// empties the surface.
void bufferGone(wl_listener* listener, void*) {
    Surface* s = reinterpret_cast<BufferWatch*>(listener)->surface;
    wl_list_remove(&s->pendingBufferGone.listener.link);
    s->pendingBuffer = nullptr;
}

const struct wl_surface_interface kSurface = {
    destroyResource,
    [](wl_client*, wl_resource* r, wl_resource* buffer, std::int32_t, std::int32_t) {
        Surface& s = surfaceOf(r);
        // A second attach before a commit replaces the first. The watch has to leave the old
        // buffer's list before it is linked to the new one.
        if (s.pendingBuffer != nullptr) {
            wl_list_remove(&s.pendingBufferGone.listener.link);
        }
        s.attached = true;
        s.pendingBuffer = buffer;
        if (buffer != nullptr) {
            s.pendingBufferGone.listener.notify = bufferGone;
            wl_resource_add_destroy_listener(buffer, &s.pendingBufferGone.listener);
        }
    },
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
        // Also runs when a client disconnects. A callback is in one of the two lists at most, so
        // erasing from both is harmless. Null user data means its surface has already let go of
        // it.
        wl_resource_set_implementation(callback, nullptr, nullptr, [](wl_resource* cb) {
            // Gone before its frame: drop it from its surface's list.
            if (auto* s = static_cast<Surface*>(wl_resource_get_user_data(cb))) {
                eraseFrom(s->frames, cb);
                eraseFrom(s->due, cb);
            }
        });
        Surface& s = surfaceOf(r);
        wl_resource_set_user_data(callback, &s);
        s.frames.push_back(callback);
    },
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource* r, wl_resource* region) {
        Surface& s = surfaceOf(r);
        s.inputSet = true;
        // A null region puts the default back. A given region is copied as it is now, so the
        // client may change or destroy its wl_region afterwards with no effect here.
        s.pendingInput = {};
        if (region != nullptr) {
            s.pendingInput.whole = false;
            s.pendingInput.operations = dataOf<Region>(region)->operations;
        }
    },
    [](wl_client*, wl_resource* r) { stateOfSurface(r).commit(surfaceOf(r)); },
    [](wl_client*, wl_resource*, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
};

void surfaceDestroyed(wl_resource* r) {
    auto* data = static_cast<SurfaceData*>(wl_resource_get_user_data(r));
    data->state->surfaceGone(*data->surface, r);
    delete data;
}

const struct wl_compositor_interface kCompositor = {
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        S* st = stateOf(r);
        wl_resource* resource =
            wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
        // The record must not move, because its address goes into the resource's user data just
        // below.
        Surface& s = st->surfaces.emplace_back();
        s.resource = resource;
        s.client = client;
        s.ref = st->refOf(resource);
        wl_resource_set_implementation(resource, &kSurface, new SurfaceData{st, &s},
                                       surfaceDestroyed);
    },
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        wl_resource* resource =
            wl_resource_create(client, &wl_region_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(resource, &kRegion, new Region, regionDestroyed);
    },
};

// --- seat

void pointerDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    eraseFrom(st->devices[wl_resource_get_client(r)].pointers, r);
}
void keyboardDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    eraseFrom(st->devices[wl_resource_get_client(r)].keyboards, r);
}

const struct wl_pointer_interface kPointer = {
    [](wl_client*, wl_resource* r, std::uint32_t, wl_resource* surface, std::int32_t,
       std::int32_t) {
        if (surface != nullptr) {
            Surface& s = surfaceOf(surface);
            // The cursor role is noted for tests, and a role the surface already has is not
            // overwritten.
            if (s.role.empty()) {
                s.role = "cursor";
            }
        }
        (void)r;
    },
    destroyResource,
};
const struct wl_keyboard_interface kKeyboard = {destroyResource};

const struct wl_seat_interface kSeat = {
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        S* st = stateOf(r);
        wl_resource* p =
            wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(p, &kPointer, nullptr, pointerDestroyed);
        st->devices[client].pointers.push_back(p);
    },
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        S* st = stateOf(r);
        wl_resource* k =
            wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(k, &kKeyboard, nullptr, keyboardDestroyed);
        st->devices[client].keyboards.push_back(k);
        // No keymap: Qt then uses its default US layout. No repeat, so that a key is one key.
        if (wl_resource_get_version(k) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
            wl_keyboard_send_repeat_info(k, 0, 0);
        }
        // Focus may have been settled before the client asked for this keyboard.
        // updateKeyboardFocus sends events only on a change, so the enter would otherwise never
        // reach it.
        if (st->keyboardFocus != nullptr && st->keyboardFocus->client == client) {
            wl_array keys;
            wl_array_init(&keys);
            wl_keyboard_send_enter(k, wl_display_next_serial(st->display),
                                   st->keyboardFocus->resource, &keys);
            wl_array_release(&keys);
        }
    },
    [](wl_client*, wl_resource* r, std::uint32_t) {
        S* st = stateOf(r);
        st->violation("a client asked for a touch device the seat does not have");
    },
    destroyResource,
};

// --- xdg-shell

void positionerDestroyed(wl_resource* r) {
    delete dataOf<Positioner>(r);
}

const struct xdg_positioner_interface kPositioner = {
    destroyResource,
    [](wl_client*, wl_resource* r, std::int32_t w, std::int32_t h) {
        dataOf<Positioner>(r)->width = w;
        dataOf<Positioner>(r)->height = h;
    },
    [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        dataOf<Positioner>(r)->anchorRect = {x, y, w, h};
    },
    [](wl_client*, wl_resource* r, std::uint32_t anchor) {
        dataOf<Positioner>(r)->anchor = anchor;
    },
    [](wl_client*, wl_resource* r, std::uint32_t gravity) {
        dataOf<Positioner>(r)->gravity = gravity;
    },
    [](wl_client*, wl_resource*, std::uint32_t) {},
    [](wl_client*, wl_resource* r, std::int32_t x, std::int32_t y) {
        dataOf<Positioner>(r)->offsetX = x;
        dataOf<Positioner>(r)->offsetY = y;
    },
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::uint32_t) {},
};

// Unlinks the popup from everything that points to it before its resource is cleared. It leaves
// the grab chain before forget is called, because forget chooses the new key focus and must not
// find this popup again.
void popupDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    auto* p = dataOf<Popup>(r);
    for (Popup& other : st->popups) {
        if (other.resource != nullptr && other.parentPopup == p) {
            st->violationBy(r, "an xdg_popup was destroyed before the popups opened from it");
            other.parentPopup = nullptr;
        }
    }
    st->grabChain.erase(std::remove(st->grabChain.begin(), st->grabChain.end(), p),
                        st->grabChain.end());
    if (p->xdg != nullptr) {
        p->xdg->popup = nullptr;
        if (p->xdg->surface != nullptr) {
            st->forget(p->xdg->surface);
        }
    }
    p->resource = nullptr;
    p->mapped = false;
    st->updateKeyboardFocus();
}

const struct xdg_popup_interface kPopup = {
    destroyResource,
    [](wl_client*, wl_resource* r, wl_resource*, std::uint32_t) {
        S* st = stateOf(r);
        auto* p = dataOf<Popup>(r);
        if (p->xdg != nullptr && p->xdg->initialCommitted) {
            st->violation("an xdg_popup asked for a grab after it was mapped");
        }
        // Recorded even when the grab came too late, so a test sees both the grab and the
        // violation.
        p->grabbed = true;
        st->grabChain.push_back(p);
    },
    [](wl_client*, wl_resource* r, wl_resource* positioner, std::uint32_t token) {
        auto* p = dataOf<Popup>(r);
        p->positioner = *dataOf<Positioner>(positioner);
        // The new place holds at once, without waiting for the client's acknowledgement. The
        // events go out in the protocol's order: repositioned with the token, the popup's
        // configure, then the xdg_surface's configure with a new serial.
        p->placed = S::place(p->positioner);
        if (wl_resource_get_version(r) >= XDG_POPUP_REPOSITIONED_SINCE_VERSION) {
            xdg_popup_send_repositioned(r, token);
        }
        xdg_popup_send_configure(r, p->placed.x, p->placed.y, p->placed.width, p->placed.height);
        if (p->xdg != nullptr) {
            xdg_surface_send_configure(p->xdg->resource,
                                       wl_display_next_serial(stateOf(r)->display));
        }
    },
};

void toplevelDestroyed(wl_resource* r) {
    // Null when the xdg_surface was destroyed first, since xdgSurfaceDestroyed clears this user
    // data.
    if (auto* x = dataOf<XdgSurface>(r)) {
        x->toplevel = nullptr;
    }
}

const struct xdg_toplevel_interface kToplevel = {
    destroyResource,
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, const char*) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t) {},
    [](wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
    [](wl_client*, wl_resource*) {},
};

void xdgSurfaceDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    auto* x = dataOf<XdgSurface>(r);
    // The role object must go first. If it did not, its pointer back here is cleared, so that its
    // own destroy handler does not use an xdg_surface that is gone.
    if (x->popup != nullptr || x->toplevel != nullptr) {
        st->violationBy(r, "an xdg_surface was destroyed before its role object");
        if (x->popup != nullptr) {
            x->popup->xdg = nullptr;
        }
        if (x->toplevel != nullptr) {
            wl_resource_set_user_data(x->toplevel, nullptr);
        }
    }
    if (x->surface != nullptr) {
        x->surface->xdg = nullptr;
    }
    x->resource = nullptr;
}

const struct xdg_surface_interface kXdgSurface = {
    destroyResource,
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        auto* x = dataOf<XdgSurface>(r);
        wl_resource* t =
            wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(t, &kToplevel, x, toplevelDestroyed);
        x->toplevel = t;
        if (x->surface != nullptr) {
            x->surface->role = "toplevel";
        }
    },
    [](wl_client* client, wl_resource* r, std::uint32_t id, wl_resource* parent,
       wl_resource* positioner) {
        S* st = stateOf(r);
        auto* x = dataOf<XdgSurface>(r);
        wl_resource* resource =
            wl_resource_create(client, &xdg_popup_interface, wl_resource_get_version(r), id);
        Popup& p = st->popups.emplace_back();
        p.resource = resource;
        p.ref = st->refOf(resource);
        p.xdg = x;
        p.xdgRef = x->ref;
        p.surfaceRef = x->surface != nullptr ? x->surface->ref : ObjectRef{};
        p.positioner = *dataOf<Positioner>(positioner);
        // A null parent is allowed: a popup of a layer surface is made without one and gets it
        // from the layer surface's get_popup request.
        if (parent != nullptr) {
            auto* px = dataOf<XdgSurface>(parent);
            p.parentPopup = px->popup;
            p.parentPopupRef = px->popup != nullptr ? px->popup->ref : ObjectRef{};
        }
        wl_resource_set_implementation(resource, &kPopup, &p, popupDestroyed);
        x->popup = &p;
        if (x->surface != nullptr) {
            x->surface->role = "popup";
        }
    },
    [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](wl_client*, wl_resource* r, std::uint32_t serial) { dataOf<XdgSurface>(r)->acked = serial; },
};

const struct xdg_wm_base_interface kWmBase = {
    destroyResource,
    [](wl_client* client, wl_resource* r, std::uint32_t id) {
        wl_resource* p =
            wl_resource_create(client, &xdg_positioner_interface, wl_resource_get_version(r), id);
        wl_resource_set_implementation(p, &kPositioner, new Positioner, positionerDestroyed);
    },
    [](wl_client* client, wl_resource* r, std::uint32_t id, wl_resource* surface) {
        S* st = stateOf(r);
        wl_resource* resource =
            wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(r), id);
        XdgSurface& x = st->xdgSurfaces.emplace_back();
        x.resource = resource;
        x.ref = st->refOf(resource);
        x.surface = &surfaceOf(surface);
        // Looked at before the new link is made, or the surface would always appear to have a role
        // already.
        if (x.surface->xdg != nullptr || x.surface->layer != nullptr) {
            st->violation("a wl_surface was given a second role");
        }
        x.surface->xdg = &x;
        wl_resource_set_implementation(resource, &kXdgSurface, &x, xdgSurfaceDestroyed);
    },
    [](wl_client*, wl_resource*, std::uint32_t) {},
};

// --- the layer shell

void layerDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    auto* l = dataOf<Layer>(r);
    // Popups still open lose their parent pointer here and are then placed from 0,0. Their
    // parentLayerRef keeps the name for reports.
    for (Popup& p : st->popups) {
        if (p.resource != nullptr && p.parentLayer == l) {
            st->violationBy(r, "a layer surface was destroyed before its popups");
            p.parentLayer = nullptr;
        }
    }
    if (l->surface != nullptr) {
        l->surface->layer = nullptr;
        // The wl_surface lives on and may be given another role, so a press under way can stay
        // with it if keepsPressAcrossRoles is set.
        st->forget(l->surface, true);
    }
    l->resource = nullptr;
    l->mapped = false;
    st->updateKeyboardFocus();
}

// The setters write to pending alone, and nothing changes on screen until the surface is committed
// and commitLayer takes the values over.
const struct zwlr_layer_surface_v1_interface kLayer = {
    [](wl_client*, wl_resource* r, std::uint32_t w, std::uint32_t h) {
        dataOf<Layer>(r)->pending.width = w;
        dataOf<Layer>(r)->pending.height = h;
    },
    [](wl_client*, wl_resource* r, std::uint32_t anchor) {
        dataOf<Layer>(r)->pending.anchor = anchor;
    },
    [](wl_client*, wl_resource* r, std::int32_t zone) { dataOf<Layer>(r)->pending.zone = zone; },
    [](wl_client*, wl_resource* r, std::int32_t top, std::int32_t right, std::int32_t bottom,
       std::int32_t left) {
        LayerState& s = dataOf<Layer>(r)->pending;
        s.top = top;
        s.right = right;
        s.bottom = bottom;
        s.left = left;
    },
    [](wl_client*, wl_resource* r, std::uint32_t value) {
        // On-demand interactivity came with version 4 of the protocol. The value is stored even
        // after a violation, so a test can see what the client asked for.
        if (value > ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND ||
            (value == ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND &&
             wl_resource_get_version(r) < 4)) {
            stateOf(r)->violation("keyboard interactivity " + std::to_string(value) +
                                  " on a layer surface of version " +
                                  std::to_string(wl_resource_get_version(r)));
        }
        dataOf<Layer>(r)->pending.interactivity = value;
    },
    [](wl_client*, wl_resource* r, wl_resource* popup) {
        auto* p = dataOf<Popup>(popup);
        p->parentLayer = dataOf<Layer>(r);
        p->parentLayerRef = p->parentLayer->ref;
    },
    [](wl_client*, wl_resource* r, std::uint32_t serial) {
        Layer& l = *dataOf<Layer>(r);
        S* st = stateOf(r);
        bool known = false;
        auto& list = l.unacknowledged;
        // An acknowledgement covers the earlier configures too. With 5, 7 and 9 sent,
        // acknowledging 7 drops 5 and 7, takes the place sent with 7 and keeps 9. Serials are
        // stored in rising order, so the last match is the newest.
        for (auto it = list.begin(); it != list.end();) {
            if (it->first <= serial) {
                known = known || it->first == serial;
                l.acknowledgedOrigin = it->second;
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        // Acknowledging the same serial again is allowed: it is no longer in the list but not
        // above acked either. After 7, a serial of 8 that was never sent is a violation.
        if (!known && serial > l.acked) {
            st->violation("a layer surface acknowledged a configure never sent");
        }
        l.acked = std::max(l.acked, serial);
    },
    destroyResource,
    [](wl_client*, wl_resource* r, std::uint32_t layer) {
        if (layer > ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY) {
            stateOf(r)->violation("an unknown layer");
        }
        dataOf<Layer>(r)->pending.layer = layer;
    },
};

const struct zwlr_layer_shell_v1_interface kLayerShell = {
    [](wl_client* client, wl_resource* r, std::uint32_t id, wl_resource* surface,
       wl_resource* output, std::uint32_t layer, const char* nameSpace) {
        S* st = stateOf(r);
        wl_resource* resource = wl_resource_create(client, &zwlr_layer_surface_v1_interface,
                                                   wl_resource_get_version(r), id);
        Layer& l = st->layers.emplace_back();
        l.resource = resource;
        l.ref = st->refOf(resource);
        l.surface = &surfaceOf(surface);
        l.surfaceRef = l.surface->ref;
        if (l.surface->xdg != nullptr || l.surface->layer != nullptr) {
            st->violation("a wl_surface was given a second role");
        }
        // The size has to be configured first, so a surface with content cannot become a layer
        // surface.
        if (l.surface->commits > 0 && l.surface->width > 0) {
            st->violation("a layer surface was made for a wl_surface that has a buffer");
        }
        l.surface->layer = &l;
        l.surface->role = "layer";
        l.output = output != nullptr ? st->outputIndex[output] : -1;
        l.nameSpace = nameSpace != nullptr ? nameSpace : "";
        l.pending.layer = layer;
        wl_resource_set_implementation(resource, &kLayer, &l, layerDestroyed);
    },
    destroyResource,
};

// --- relative pointer

void relativeDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    eraseFrom(st->devices[wl_resource_get_client(r)].relativePointers, r);
}
const struct zwp_relative_pointer_v1_interface kRelative = {destroyResource};
const struct zwp_relative_pointer_manager_v1_interface kRelativeManager = {
    destroyResource,
    [](wl_client* client, wl_resource* r, std::uint32_t id, wl_resource*) {
        S* st = stateOf(r);
        wl_resource* resource = wl_resource_create(client, &zwp_relative_pointer_v1_interface,
                                                   wl_resource_get_version(r), id);
        wl_resource_set_implementation(resource, &kRelative, nullptr, relativeDestroyed);
        st->devices[client].relativePointers.push_back(resource);
    },
};

// --- globals

// A global whose objects keep no state of their own.
struct Plain {
    const wl_interface* interface;
    const void* implementation;
};
const Plain kCompositorGlobal{&wl_compositor_interface, &kCompositor};
const Plain kWmBaseGlobal{&xdg_wm_base_interface, &kWmBase};
const Plain kLayerShellGlobal{&zwlr_layer_shell_v1_interface, &kLayerShell};
const Plain kRelativeGlobal{&zwp_relative_pointer_manager_v1_interface, &kRelativeManager};

void bindPlain(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const auto* plain = static_cast<const Plain*>(data);
    wl_resource* r = wl_resource_create(client, plain->interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, plain->implementation, nullptr, nullptr);
}

void bindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kSeat, nullptr, nullptr);
    // Tells the client which devices it may ask for. Touch is not among them, and the touch entry
    // of the seat's table reports a violation.
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) {
        wl_seat_send_name(r, "seat0");
    }
}

const struct wl_output_interface kOutput = {destroyResource};

void outputDestroyed(wl_resource* r) {
    S* st = stateOf(r);
    // Both containers must drop the resource, because libwayland frees it after this and a later
    // one could have the same address.
    st->outputIndex.erase(r);
    eraseFrom(st->outputs, r);
}

void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const int index = *static_cast<int*>(data);
    S* st = stateOf(nullptr);
    wl_resource* r =
        wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kOutput, nullptr, outputDestroyed);
    st->outputs.push_back(r);
    st->outputIndex[r] = index;
    // The physical size below is pixels times 25.4 / 96, kept in whole numbers: 1920 pixels give
    // 1920 * 254 / 960 = 508 mm, and 1080 give 285. The refresh rate is in thousandths of a hertz,
    // so 60000 is 60 Hz.
    const Box box = st->options.outputs[static_cast<std::size_t>(index)];
    // 96 dots per inch.
    wl_output_send_geometry(r, box.x, box.y, box.width * 254 / 960, box.height * 254 / 960,
                            WL_OUTPUT_SUBPIXEL_UNKNOWN, "Velmora", "Test",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, box.width, box.height,
                        60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(r, 1);
    }
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
        // Names start at 1 while indexes start at 0, so output 0 is TEST-1.
        wl_output_send_name(r, ("TEST-" + std::to_string(index + 1)).c_str());
    }
    // Comes last, as it tells the client that the output's description is complete.
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(r);
    }
}

// Records each request a client sends, called by libwayland before the request's handler. Events
// going out come through here too and are skipped.
void logMessage(void* data, wl_protocol_logger_type type, const wl_protocol_logger_message* m) {
    if (type != WL_PROTOCOL_LOGGER_REQUEST) {
        return;
    }
    auto* st = static_cast<S*>(data);
    const int client = st->clientOf(wl_resource_get_client(m->resource));
    Request request;
    request.interface = wl_resource_get_class(m->resource);
    request.opcode = m->message_opcode;
    request.name = m->message->name;
    int index = 0;
    // The signature has one letter per argument, with an optional version number in front and ?
    // before an argument that may be null. For 2u?o the digit and the ? are passed over, leaving u
    // as argument 0 and o as argument 1.
    for (const char* p = m->message->signature; *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '?') {
            continue;
        }
        const wl_argument& w = m->arguments[index++];
        Argument a;
        a.type = *p;
        switch (*p) {
            case 'i':
                a.integer = w.i;
                break;
            case 'u':
                a.integer = w.u;
                break;
            case 'h':
                a.integer = w.h;
                break;
            case 'f':
                a.fixed = wl_fixed_to_double(w.f);
                break;
            case 's':
                a.text = w.s != nullptr ? w.s : "";
                break;
            case 'o':
                if (w.o != nullptr) {
                    // libwayland hands the object over as a wl_object, which is the start of its
                    // wl_resource.
                    auto* resource = reinterpret_cast<wl_resource*>(w.o);
                    a.object = st->refOf(resource);
                    a.interface = wl_resource_get_class(resource);
                }
                break;
            case 'n': {
                std::uint32_t& generation = st->generations[{client, w.n}];
                // Counted here and nowhere else. Each new id passes through this case once, and
                // the handler that runs next reads the same number through refOf.
                ++generation;
                a.object = {client, w.n, generation};
                break;
            }
            default:
                break;
        }
        request.args.push_back(std::move(a));
    }
    request.target = st->refOf(m->resource);
    st->log.push_back(std::move(request));
}

}  // namespace

// Sets up the display, socket, globals and event sources on the caller's thread and starts the
// compositor's thread last, so nothing here needs a lock. Clients that connect early wait on the
// socket until the loop runs.
TestCompositor::TestCompositor(Options options) : state_(std::make_unique<State>()) {
    State& st = *state_;
    st.options = std::move(options);
    st.display = wl_display_create();
    if (st.display == nullptr) {
        throw std::runtime_error("wl_display_create failed");
    }
    const char* name = wl_display_add_socket_auto(st.display);
    if (name == nullptr) {
        throw std::runtime_error("no Wayland socket could be made in XDG_RUNTIME_DIR");
    }
    socket_ = name;
    st.loop = wl_display_get_event_loop(st.display);
    wl_display_init_shm(st.display);
    // Installed before the loop starts, so no request goes unlogged and refOf can count on the
    // generations.
    st.logger = wl_display_add_protocol_logger(st.display, logMessage, &st);
    st.clientCreated.listener.notify = [](wl_listener* listener, void* data) {
        State* self = reinterpret_cast<State::ClientWatch*>(listener)->state;
        auto* client = static_cast<wl_client*>(data);
        self->clientIndex[client] = self->connected++;
        // A new client may get the address of one that is gone, which would still be in the set.
        self->closing.erase(client);
        State::ClientWatch& watch = self->clientWatches.emplace_back();
        watch.state = self;
        watch.client = client;
        watch.listener.notify = [](wl_listener* l, void*) {
            auto* w = reinterpret_cast<State::ClientWatch*>(l);
            // libwayland calls this before it destroys the client's objects, so their destroy
            // handlers already find the client here and violationBy stays quiet.
            w->state->closing.insert(w->client);
            ++w->state->gone;
        };
        wl_client_add_destroy_listener(client, &watch.listener);
    };
    wl_display_add_client_created_listener(st.display, &st.clientCreated.listener);

    // The globals' data are constant: the handlers find their compositor by their thread.
    const auto plain = [](const Plain& p) { return const_cast<Plain*>(&p); };
    // The version given here is the highest a client can bind, and the objects made from the
    // global inherit the bound version that the handlers check.
    wl_global_create(st.display, &wl_compositor_interface, 4, plain(kCompositorGlobal), bindPlain);
    wl_global_create(st.display, &wl_seat_interface, st.options.seatVersion, nullptr, bindSeat);
    for (std::size_t i = 0; i < st.options.outputs.size(); ++i) {
        st.outputGlobals.push_back(std::make_shared<int>(static_cast<int>(i)));
        st.outputGlobalHandles.push_back(wl_global_create(
            st.display, &wl_output_interface, 4, st.outputGlobals.back().get(), bindOutput));
    }
    if (st.options.wmBase) {
        wl_global_create(st.display, &xdg_wm_base_interface, 3, plain(kWmBaseGlobal), bindPlain);
    }
    if (st.options.layerShell) {
        wl_global_create(st.display, &zwlr_layer_shell_v1_interface, st.options.layerShellVersion,
                         plain(kLayerShellGlobal), bindPlain);
    }
    if (st.options.relativePointer) {
        wl_global_create(st.display, &zwp_relative_pointer_manager_v1_interface, 1,
                         plain(kRelativeGlobal), bindPlain);
    }

    st.refresh = wl_event_loop_add_timer(
        st.loop,
        [](void* data) {
            static_cast<State*>(data)->refreshOutputs();
            return 0;
        },
        &st);
    // Wakes the loop from other threads. Writes add up in one counter, so several jobs may be
    // announced by a single wake-up, which is why the handler empties the whole queue.
    st.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    st.wake = wl_event_loop_add_fd(
        st.loop, st.wakeFd, WL_EVENT_READABLE,
        [](int fd, std::uint32_t, void* data) {
            auto* self = static_cast<State*>(data);
            std::uint64_t count = 0;
            (void)!::read(fd, &count, sizeof count);
            std::unique_lock<std::mutex> lock(self->mutex);
            while (!self->work.empty()) {
                auto [job, done] = std::move(self->work.front());
                self->work.pop_front();
                // The lock is released while the job runs, so other threads can queue more work
                // meanwhile. It is taken again before the done flag is set, since the waiting
                // thread reads the flag under it.
                lock.unlock();
                job();
                lock.lock();
                *done = true;
            }
            self->doneCv.notify_all();
            return 0;
        },
        &st);
    thread_ = std::thread([this] { loop(); });
}

// Stops the loop with a job, so the thread leaves after the work at hand, then takes everything
// down on this thread. Clients go before the display, and the event sources before the display
// that owns their loop.
TestCompositor::~TestCompositor() {
    run([this] { state_->stopping = true; });
    thread_.join();
    running = state_.get();  // the clients' objects go here, on this thread
    wl_display_destroy_clients(state_->display);
    wl_event_source_remove(state_->wake);
    wl_event_source_remove(state_->refresh);
    wl_protocol_logger_destroy(state_->logger);
    wl_display_destroy(state_->display);
    running = nullptr;
    ::close(state_->wakeFd);
}

// Body of the compositor's thread. Events are flushed before each wait, because those queued in
// the last turn would otherwise sit in libwayland's buffers while the loop sleeps.
void TestCompositor::loop() {
    State& st = *state_;
    running = &st;
    while (!st.stopping) {
        wl_display_flush_clients(st.display);
        wl_event_loop_dispatch(st.loop, -1);
    }
    // Sends out what the last turn produced, as the loop condition ends before another flush.
    wl_display_flush_clients(st.display);
}

// Runs a job on the compositor's thread and waits for it, which is how the public methods reach
// State without locks of their own. It must not be called from within a job: that thread would
// wait for itself. Events the job sends are flushed on the loop's next turn, perhaps after this
// has returned.
void TestCompositor::run(const std::function<void()>& job) const {
    bool done = false;
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->work.emplace_back(job, &done);
    const std::uint64_t one = 1;
    (void)!::write(state_->wakeFd, &one, sizeof one);
    // The flag is checked on each waking, because one notification serves all waiting threads and
    // wake-ups can also come without cause.
    state_->doneCv.wait(lock, [&done] { return done; });
}

std::vector<Request> TestCompositor::requests() const {
    std::vector<Request> copy;
    run([&] { copy = state_->log; });
    return copy;
}

// Leaves out wl_display.sync, which a client sends merely to wait for the server, so that two
// counts can be compared to see whether it did anything.
std::size_t TestCompositor::actionCount() const {
    std::size_t count = 0;
    run([&] {
        for (const Request& r : state_->log) {
            if (!(r.interface == "wl_display" && r.name == "sync")) {
                ++count;
            }
        }
    });
    return count;
}

int TestCompositor::clientsConnected() const {
    int n = 0;
    run([&] { n = state_->connected; });
    return n;
}

int TestCompositor::clientsGone() const {
    int n = 0;
    run([&] { n = state_->gone; });
    return n;
}

namespace {

// Copies the record, pixels included, on the compositor's thread, so the caller's result does not
// change with later commits.
SurfaceInfo infoOf(const Surface& s) {
    SurfaceInfo info;
    info.ref = s.ref;
    info.alive = s.resource != nullptr;
    info.role = s.role;
    info.commits = s.commits;
    info.bufferWidth = s.width;
    info.bufferHeight = s.height;
    info.input = s.input;
    info.pixels = s.pixels;
    return info;
}

}  // namespace

std::vector<SurfaceInfo> TestCompositor::surfaces() const {
    std::vector<SurfaceInfo> list;
    run([&] {
        for (const Surface& s : state_->surfaces) {
            list.push_back(infoOf(s));
        }
    });
    return list;
}

// Finds surfaces that are gone as well. The generation in the reference keeps two surfaces that
// used the same id apart.
std::optional<SurfaceInfo> TestCompositor::surface(ObjectRef ref) const {
    std::optional<SurfaceInfo> found;
    run([&] {
        for (const Surface& s : state_->surfaces) {
            if (s.ref == ref) {
                found = infoOf(s);
            }
        }
    });
    return found;
}

std::vector<LayerInfo> TestCompositor::layers() const {
    std::vector<LayerInfo> list;
    run([&] {
        for (const Layer& l : state_->layers) {
            LayerInfo info;
            info.ref = l.ref;
            info.surface = l.surfaceRef;
            info.alive = l.resource != nullptr;
            info.mapped = l.mapped;
            info.output = l.output;
            info.nameSpace = l.nameSpace;
            info.layer = l.current.layer;
            info.anchor = l.current.anchor;
            info.exclusiveZone = l.current.zone;
            info.marginTop = l.current.top;
            info.marginRight = l.current.right;
            info.marginBottom = l.current.bottom;
            info.marginLeft = l.current.left;
            info.keyboardInteractivity = l.current.interactivity;
            info.width = l.current.width;
            info.height = l.current.height;
            // The box as of the last commit, not affected by the motion origin mode or by requests
            // still pending.
            info.box = l.committedBox;
            info.interactivityHistory = l.interactivityHistory;
            info.positionHistory = l.positionHistory;
            list.push_back(std::move(info));
        }
    });
    return list;
}

std::vector<PopupInfo> TestCompositor::popups() const {
    std::vector<PopupInfo> list;
    run([&] {
        for (const Popup& p : state_->popups) {
            PopupInfo info;
            info.ref = p.ref;
            info.xdgSurface = p.xdgRef;
            info.surface = p.surfaceRef;
            info.alive = p.resource != nullptr;
            info.mapped = p.mapped;
            info.grabbed = p.grabbed;
            info.dismissed = p.dismissed;
            info.parentLayer = p.parentLayerRef;
            info.parentPopup = p.parentPopupRef;
            // Worked out at the time of the call, so it follows the parent's present place in the
            // current motion origin mode.
            info.box = state_->popupBox(p);
            list.push_back(std::move(info));
        }
    });
    return list;
}

std::vector<std::string> TestCompositor::violations() const {
    std::vector<std::string> list;
    run([&] { list = state_->violations; });
    return list;
}

ObjectRef TestCompositor::keyboardFocus() const {
    ObjectRef ref;
    run([&] {
        if (state_->keyboardFocus != nullptr) {
            ref = state_->keyboardFocus->ref;
        }
    });
    return ref;
}

ObjectRef TestCompositor::pointerFocus() const {
    ObjectRef ref;
    run([&] {
        if (state_->pointerFocus != nullptr) {
            ref = state_->pointerFocus->ref;
        }
    });
    return ref;
}

void TestCompositor::setMotionOrigin(MotionOrigin origin) {
    run([&] { state_->motionOrigin = origin; });
}

void TestCompositor::setFrames(Frames frames) {
    run([&] {
        state_->options.frames = frames;
        // Callbacks held back so far have no timer running for them, so one is started. Without it
        // they would wait for the next commit that has callbacks due.
        if (frames == Frames::AtRefresh) {
            state_->scheduleRefresh();
        }
    });
}

// Answers the callbacks due at once, whatever the frames mode. Those not yet committed are left
// alone.
void TestCompositor::answerFrames() {
    run([&] { state_->refreshOutputs(); });
}

std::size_t TestCompositor::pendingFrames() const {
    std::size_t n = 0;
    run([&] {
        for (const Surface& s : state_->surfaces) {
            n += s.due.size();
        }
    });
    return n;
}

void TestCompositor::unplugOutput(int index) {
    run([&] {
        State& st = *state_;
        // An index out of range or an output already unplugged is ignored. The insert both checks
        // and records it, so the global is removed once at most.
        if (index < 0 || index >= static_cast<int>(st.outputGlobalHandles.size()) ||
            !st.unplugged.insert(index).second) {
            return;
        }
        // Its layer surfaces are closed, then the output goes from the registry.
        for (Layer& l : st.layers) {
            if (l.resource != nullptr && l.output == index) {
                zwlr_layer_surface_v1_send_closed(l.resource);
            }
        }
        // Withdraws the global from the registry without destroying it. The output's index and
        // options stay, so the other outputs keep their numbers.
        wl_global_remove(st.outputGlobalHandles[static_cast<std::size_t>(index)]);
    });
}

void TestCompositor::endConnection(bool protocolError) {
    run([&] {
        State& st = *state_;
        // Every connection the program holds (Qt's, and the one its frames go on), as a
        // compositor that goes away or gives up on the client ends them all.
        std::vector<wl_client*> clients;
        for (const auto& [client, index] : st.clientIndex) {
            // clientIndex keeps its entries after a client has gone, and those pointers must not
            // be used again.
            if (st.closing.count(client) == 0) {
                clients.push_back(client);
            }
        }
        for (wl_client* client : clients) {
            if (protocolError) {
                // Object 1 is the wl_display, which every client has. The error is fatal to the
                // connection, and the client sees it as a protocol error rather than a plain
                // hang-up.
                wl_resource_post_error(wl_client_get_object(client, 1),
                                       WL_DISPLAY_ERROR_INVALID_METHOD, "a fault the test put there");
            } else {
                wl_client_destroy(client);
            }
        }
    });
}

void TestCompositor::setKeepsPressAcrossRoles(bool keeps) {
    run([&] { state_->keepsPressAcrossRoles = keeps; });
}

void TestCompositor::setClickTakesKeyboard(bool takes) {
    run([&] {
        state_->clickTakesKeyboard = takes;
        // The choice made by an earlier click is dropped in both directions, so the keys go back
        // to the surface that asks for them until the next click.
        state_->clickedFocus = nullptr;
        state_->updateKeyboardFocus();
    });
}

void TestCompositor::pointerTo(double x, double y) {
    run([&] { state_->pointerTo(x, y); });
}

void TestCompositor::press(std::uint32_t button) {
    run([&] { state_->button(button, true); });
}

void TestCompositor::release(std::uint32_t button) {
    run([&] { state_->button(button, false); });
}

void TestCompositor::breakPointerGrab() {
    run([&] { state_->breakGrab(); });
}

void TestCompositor::key(std::uint32_t code) {
    run([&] { state_->key(code); });
}

void TestCompositor::dismissPopups() {
    run([&] { state_->dismissPopups(); });
}

// Replaces what is left of an earlier queue and sends the first place at once. The others follow
// one by one, as emitNext is called.
void TestCompositor::queueMotions(std::vector<std::pair<double, double>> places) {
    run([&] {
        state_->queued.assign(places.begin(), places.end());
        state_->emittedSinceCheck = false;
        state_->emitNext();
    });
}

std::size_t TestCompositor::queuedMotions() const {
    std::size_t n = 0;
    run([&] { n = state_->queued.size(); });
    return n;
}

// For a test that polls while the client may not be moving its surface. With A, B and C queued, A
// goes out at once; the first call only clears the mark and returns false, the second sends B and
// the third C, if no commit sends them sooner.
bool TestCompositor::emitIfIdle() {
    bool emitted = false;
    run([&] {
        State& st = *state_;
        if (st.emittedSinceCheck) {
            st.emittedSinceCheck = false;
            return;
        }
        if (!st.queued.empty()) {
            st.emitNext();
            // Clears the mark that emitNext has just set, so that this motion does not make the
            // next call hold back.
            st.emittedSinceCheck = false;
            emitted = true;
        }
    });
    return emitted;
}

}  // namespace velmora::test::wl
