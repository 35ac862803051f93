/*
 * Tells whether a widget's window can be seen on X11: it must be mapped, and windows stacked above
 * it must not hide it completely. Two connections feed the answer. Qt's own, watched through a
 * native event filter, reports the window's maps and unmaps, while a private one reports changes
 * among the root's children. Events do no more than set flags; seen() repeats the costly stacking
 * query when a flag says the last answer may be stale, and otherwise returns the cached one. Where
 * the query cannot settle the matter, the window counts as seen.
 */
#include "platform/qt/x11_visibility.hpp"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QRegion>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qt/x11_session.hpp"

namespace velmora::platform::qt {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a malloc'ed xcb reply; a null one, from a failed request, stays null and is
// never passed to free.
template <typename T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// Adds `events` to what this connection takes from `window`: the mask is the connection's own,
// so Qt's events on its windows stay as they were.
bool addEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t events,
               bool* mapped) {
    auto attributes = reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes) {
        return false;
    }
    // Setting the event mask replaces this connection's previous one, so the bits already selected
    // are read back and kept.
    const std::uint32_t mask[] = {attributes->your_event_mask | events};
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, mask);
    if (mapped != nullptr) {
        *mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    return true;
}

}  // namespace

// Null when a needed query or the second connection fails. The event filter goes in last, so no
// failure path has to remove it.
std::unique_ptr<X11Visibility> X11Visibility::create(QWidget& widget) {
    xcb_connection_t* connection = qtConnection();
    if (connection == nullptr) {
        return nullptr;
    }
    const auto window = static_cast<xcb_window_t>(widget.winId());
    auto tree =
        reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree) {
        return nullptr;
    }
    // The compositor selection is named per screen, by the position of the window's root in the
    // setup list: a match on the second root gives screen 1 and _NET_WM_CM_S1.
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem > 0;
         xcb_screen_next(&it), ++screen) {
        if (it.data->root == tree->root) {
            break;
        }
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    auto atom = reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    bool mapped = false;
    // The window's own maps and unmaps on Qt's connection; the maps, unmaps, moves and
    // restacking of all top-level windows on one of our own to the same display.
    if (!atom || !addEvents(connection, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, &mapped)) {
        return nullptr;
    }
    xcb_flush(connection);
    xcb_connection_t* watch = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so that one must be disconnected too.
    if (xcb_connection_has_error(watch) != 0 ||
        !addEvents(watch, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, nullptr)) {
        xcb_disconnect(watch);
        return nullptr;
    }
    // Nothing here waits for a reply after the mask change, so without a flush it could sit in the
    // output buffer and no events would come.
    xcb_flush(watch);
    std::unique_ptr<X11Visibility> watcher(
        new X11Visibility(watch, window, tree->root, atom->atom, mapped));
    QCoreApplication::instance()->installNativeEventFilter(watcher.get());
    return watcher;
}

X11Visibility::X11Visibility(xcb_connection_t* watch, std::uint32_t window, std::uint32_t root,
                             std::uint32_t compositorSelection, bool mapped)
    : watch_(watch),
      notifier_(
          std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch), QSocketNotifier::Read)),
      window_(window),
      root_(root),
      compositorSelection_(compositorSelection),
      mapped_(mapped) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { takeEvents(); });
}

X11Visibility::~X11Visibility() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    // The notifier watches the connection's descriptor, so it must go before the disconnect closes
    // it.
    notifier_.reset();
    xcb_disconnect(watch_);
}

// What an event says does not matter: any of them marks the stacking as changed, and a burst of
// moves costs one query at the next seen().
void X11Visibility::takeEvents() {
    // Also those read into the connection's queue while it waited for replies.
    while (xcb_generic_event_t* event = xcb_poll_for_event(watch_)) {
        stackChanged_ = true;
        std::free(event);
    }
    if (xcb_connection_has_error(watch_) != 0) {
        // A closed socket stays readable, so an enabled notifier would fire without end.
        notifier_->setEnabled(false);  // the server is gone; Qt's connection tells the rest
    }
}

bool X11Visibility::seen() {
    // Returns before the flag is touched, so a change noted while unmapped is still pending after
    // the next map.
    if (!mapped_) {
        return false;
    }
    if (stackChanged_) {
        // Cleared before the query, so that an event arriving during it sets the flag again.
        // Waiting for replies can move events from the socket into xcb's queue, where the notifier
        // would not report them; hence the takeEvents() afterwards.
        stackChanged_ = false;
        covered_ = covered();
        takeEvents();  // any that came meanwhile: asked again at the next frame
    }
    return !covered_;
}

// Works on the private connection and blocks for replies. A running compositor ends the test
// early, since a window under another may still show through it.
bool X11Visibility::covered() const {
    xcb_connection_t* c = watch_;
    const auto owner = xcb_get_selection_owner(c, compositorSelection_);
    const auto treeCookie = xcb_query_tree(c, root_);
    const xcb_window_t frame = outermost(c, window_);
    auto compositor = reply(xcb_get_selection_owner_reply(c, owner, nullptr));
    auto tree = reply(xcb_query_tree_reply(c, treeCookie, nullptr));
    if (!compositor || compositor->owner != XCB_WINDOW_NONE || !tree || frame == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int self = 0;
    while (self < count && children[self] != frame) {
        ++self;
    }
    // The frame may have been replaced or destroyed between the two queries.
    if (self == count) {
        return false;
    }
    // Bottom to top: the windows after the frame lie above it. Every request first, then
    // the replies, so that all of them take one round trip.
    struct Above {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_shape_get_rectangles_cookie_t shape;
    };
    const xcb_query_extension_reply_t* shapeExtension = xcb_get_extension_data(c, &xcb_shape_id);
    const bool shapes = shapeExtension != nullptr && shapeExtension->present != 0;
    const auto frameGeometry = xcb_get_geometry(c, frame);
    std::vector<Above> above;
    for (int i = self + 1; i < count; ++i) {
        above.push_back({xcb_get_window_attributes(c, children[i]),
                         xcb_get_geometry(c, children[i]),
                         shapes ? xcb_shape_get_rectangles(c, children[i], XCB_SHAPE_SK_BOUNDING)
                                : xcb_shape_get_rectangles_cookie_t{}});
    }
    // Checked only after the loop, so that the replies already asked for are still collected.
    auto own = reply(xcb_get_geometry_reply(c, frameGeometry, nullptr));
    QRegion covering;
    for (const Above& a : above) {
        auto attributes = reply(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        auto geometry = reply(xcb_get_geometry_reply(c, a.geometry, nullptr));
        auto shape = shapes ? reply(xcb_shape_get_rectangles_reply(c, a.shape, nullptr))
                            : reply<xcb_shape_get_rectangles_reply_t>(nullptr);
        // Windows that are gone, not viewable or input-only hide nothing.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        // Geometry gives the outer corner of the border, but shape rectangles count from the inner
        // one. With x 100 and a border of 2 the origin is 102, and an unshaped window's rectangle,
        // starting at -2, lands back on 100.
        const QPoint origin(geometry->x + geometry->border_width,
                            geometry->y + geometry->border_width);
        if (shape) {
            // An unshaped window answers with its own rectangle.
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
            const int n = xcb_shape_get_rectangles_rectangles_length(shape.get());
            for (int i = 0; i < n; ++i) {
                covering +=
                    QRect(origin.x() + r[i].x, origin.y() + r[i].y, r[i].width, r[i].height);
            }
        } else {
            // Leaves out the border, so a doubtful edge counts as visible.
            covering += QRect(origin, QSize(geometry->width, geometry->height));
        }
    }
    if (!own) {
        return false;
    }
    const QRect area(own->x, own->y, own->width + 2 * own->border_width,
                     own->height + 2 * own->border_width);
    // The windows above count together: over a frame 100 wide, one covering 0 to 59 and another 40
    // to 99 hide it, though neither does alone. The frame is taken as a full rectangle, whatever
    // its own shape.
    return QRegion(area).subtracted(covering).isEmpty();
}

bool X11Visibility::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; masking it makes 147 count as 19, a map
    // notify.
    switch (event->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == window_) {
                mapped_ = true;
                // Stacking may have changed while the window was unmapped, so the cached answer is
                // not reused.
                stackChanged_ = true;
            }
            break;
        case XCB_UNMAP_NOTIFY:
            if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window_) {
                mapped_ = false;
            }
            break;
        default:
            break;
    }
    return false;  // Qt handles the event as ever
}

}  // namespace velmora::platform::qt
