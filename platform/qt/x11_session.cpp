// Display checks, and what Qt does not ask of the window manager itself: _NET_WM_STATE atoms,
// frame extents before the map, a move anchored where we choose.
#include "platform/qt/x11_session.hpp"

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::qt {
namespace {

// _NET_WM_MOVERESIZE_MOVE, a move that follows the pointer, and the source indication of a
// normal application, as EWMH numbers them.
constexpr std::uint32_t kNetWmMoveResizeMove = 8;
constexpr std::uint32_t kSourceApplication = 1;

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The first 32-bit value of a root window property of type `type`, if it has one.
std::optional<std::uint32_t> rootCardinal(xcb_connection_t* connection, xcb_window_t root,
                                          xcb_atom_t property, xcb_atom_t type) {
    const auto cookie = xcb_get_property(connection, 0, root, property, type, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// Whether a window manager runs now and lists `feature` among what it supports; a manager
// that has gone leaves its root properties behind, so its check window must exist.
bool managerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
    const std::optional<std::uint32_t> check = rootCardinal(
        connection, root, internAtom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (!check) {
        return false;
    }
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> alive(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, *check),
                                        nullptr),
        &std::free);
    if (!alive) {
        return false;
    }
    const auto cookie = xcb_get_property(
        connection, 0, root, internAtom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, feature) != atoms + count;
}

// A message to the window manager about `window`, as EWMH asks for one.
void tellManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                 xcb_atom_t type, const std::uint32_t (&data)[5]) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(std::begin(data), std::end(data), message.data.data32);
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    return geometry ? geometry->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

}  // namespace

xcb_connection_t* qtConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

std::string x11DisplayProblem() {
    if (!envSet("DISPLAY")) {
        return "no X display (DISPLAY is not set)";
    }
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    std::string problem;
    const int error = xcb_connection_has_error(connection);
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN ||
        (error == 0 &&
         (screen < 0 || screen >= xcb_setup_roots_length(xcb_get_setup(connection))))) {
        problem = "the X display " + envValue("DISPLAY") + " has no such screen";
    } else if (error != 0) {
        problem = "cannot connect to the X display " + envValue("DISPLAY");
    }
    xcb_disconnect(connection);
    return problem;
}

void setSkipTaskbarAndPager(QWidget& widget) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return;  // not on X11: nothing to ask for
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    const xcb_atom_t netWmState = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t added[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};

    // Keep what is there already; Qt merges its own states into this list when it maps.
    std::vector<xcb_atom_t> atoms;
    const auto cookie = xcb_get_property(connection, 0, window, netWmState, XCB_ATOM_ATOM, 0, 1024);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const xcb_atom_t atom : added) {
        if (atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) {
            atoms.push_back(atom);
        }
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}

void setInputShapeToBounding(QWidget& widget) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return;
    }
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    if (shape == nullptr || shape->present == 0) {
        return;  // no shapes at all: Qt's mask did nothing either
    }
    // A copy made by the server, in device pixels as Qt sent the bounding shape, queued after it.
    const auto window = static_cast<xcb_window_t>(widget.winId());
    xcb_shape_combine(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_SHAPE_SK_BOUNDING,
                      window, 0, 0, window);
    xcb_flush(connection);
}

namespace {

void setNoShadowOn(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t shadow) {
    const std::uint32_t none = 0;
    // A frame may be gone by now; its error is dropped rather than logged by Qt.
    const xcb_void_cookie_t cookie = xcb_change_property_checked(
        connection, XCB_PROP_MODE_REPLACE, window, shadow, XCB_ATOM_CARDINAL, 32, 1, &none);
    xcb_discard_reply(connection, cookie.sequence);
    xcb_flush(connection);
}

}  // namespace

xcb_window_t outermost(xcb_connection_t* connection, xcb_window_t window) {
    for (int depth = 0; depth < 16; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr),
            &std::free);
        if (!tree || tree->parent == XCB_WINDOW_NONE) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == tree->root) {
            return window;
        }
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// Picom reads the property from the window it composites: the frame that a reparenting window
// manager puts around ours, which is a new one after every map.
class NoShadow::Filter : public QAbstractNativeEventFilter {
  public:
    Filter(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t shadow)
        : connection_(connection), window_(window), shadow_(shadow) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_REPARENT_NOTIFY) {
            return false;
        }
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->window == window_) {
            const xcb_window_t frame = outermost(connection_, window_);
            if (frame != XCB_WINDOW_NONE && frame != window_) {
                setNoShadowOn(connection_, frame, shadow_);
            }
        }
        return false;  // Qt handles the event as ever
    }

  private:
    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t shadow_;
};

NoShadow::NoShadow(QWidget& widget) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return;
    }
    const xcb_atom_t shadow = internAtom(connection, "_COMPTON_SHADOW");
    if (shadow == XCB_ATOM_NONE) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    setNoShadowOn(connection, window, shadow);
    filter_ = std::make_unique<Filter>(connection, window, shadow);
    QCoreApplication::instance()->installNativeEventFilter(filter_.get());
}

NoShadow::~NoShadow() {
    if (filter_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(filter_.get());
    }
}

QMargins frameExtents(QWidget& widget) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return {};
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    const xcb_window_t root = rootOf(connection, window);
    const xcb_atom_t request = internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = internAtom(connection, "_NET_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE ||
        !managerSupports(connection, root, request)) {
        return {};
    }
    tellManager(connection, root, window, request, {0, 0, 0, 0, 0});
    // The manager answers by setting the property; a short wait, as the dialog opens on a click.
    for (int tries = 0; tries < 50; ++tries) {
        const auto cookie =
            xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &std::free);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            // left, right, top, bottom
            return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                            static_cast<int>(v[3]));
        }
        ::usleep(4000);
    }
    return {};
}

bool startWindowManagerMove(QWidget& widget, QPoint rootPosition) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return false;
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    const xcb_window_t root = rootOf(connection, window);
    const xcb_atom_t moveResize = internAtom(connection, "_NET_WM_MOVERESIZE");
    if (root == XCB_WINDOW_NONE || moveResize == XCB_ATOM_NONE ||
        !managerSupports(connection, root, moveResize)) {
        return false;
    }
    // The press's implicit grab is ours; the manager can only take the pointer once it ends.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    // With the left button, from a normal application.
    tellManager(connection, root, window, moveResize,
                {static_cast<std::uint32_t>(rootPosition.x()),
                 static_cast<std::uint32_t>(rootPosition.y()), kNetWmMoveResizeMove,
                 XCB_BUTTON_INDEX_1, kSourceApplication});
    return true;
}

}  // namespace velmora::platform::qt
