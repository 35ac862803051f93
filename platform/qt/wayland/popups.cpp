#include "platform/qt/wayland/popups.hpp"

#include <QGuiApplication>
#include <QMenu>
#include <QObject>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>
#include <algorithm>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/layer_window.hpp"
#include "platform/qt/wayland/protocols.hpp"
#include "platform/qt/wayland/shell.hpp"
#include "platform/qt/wayland/surface_watch.hpp"

namespace velmora::platform::qt::wayland {

// The popup role of one QMenu.
class Popups::Popup {
  public:
    Popup(Popups& owner, QMenu& menu) : owner_(owner), menu_(menu) {
        watch_.watch(menu_, [this] { attach(); }, [this] { detach(); });
    }
    ~Popup() { detach(); }

    QMenu& menu() { return menu_; }

    void attach();
    void detach();

  private:
    void holdPainting(bool hold);

    static void configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        auto* popup = static_cast<Popup*>(data);
        xdg_surface_ack_configure(surface, serial);
        popup->configured_ = true;
        popup->holdPainting(false);
    }
    static void placed(void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t,
                       std::int32_t) {
        // Where the compositor put the menu, so that Qt maps the pointer and places submenus
        // from there.
        auto* popup = static_cast<Popup*>(data);
        const QPoint at = popup->parentOrigin_ + QPoint(x, y);
        if (popup->menu_.pos() != at) {
            popup->menu_.move(at);
        }
    }
    static void done(void* data, xdg_popup*) {
        // Dismissed by the compositor (a press elsewhere): the whole menu closes, as on X11.
        auto* popup = static_cast<Popup*>(data);
        QWidget* top = &popup->menu_;
        while (qobject_cast<QMenu*>(top->parentWidget()) != nullptr) {
            top = top->parentWidget();
        }
        QTimer::singleShot(0, top, [top] { top->close(); });
    }
    static void repositioned(void*, xdg_popup*, std::uint32_t) {}

    Popups& owner_;
    QMenu& menu_;
    SurfaceWatch watch_;
    Popup* parent_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_popup* popup_ = nullptr;
    QPoint parentOrigin_;
    bool configured_ = false;
    bool held_ = false;
};

void Popups::Popup::attach() {
    Shell& shell = owner_.shell_;
    Connection& connection = shell.connection();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    wl_surface* surface = surfaceOf(menu_);
    if (connection.wmBase() == nullptr || surface == nullptr || surface == surface_) {
        return;
    }
    detach();
    connection.dispatch();  // the press that opened the menu names the window it belongs to
    parent_ = owner_.of(qobject_cast<QMenu*>(menu_.parentWidget()));
    LayerSurface* layer = parent_ == nullptr ? shell.lastPressed() : nullptr;
    if (parent_ != nullptr ? parent_->xdgSurface_ == nullptr
                           : layer == nullptr || layer->role() == nullptr) {
        return;  // nothing to hang it on: Qt shows it without a role, which shows nothing
    }
    parentOrigin_ = parent_ != nullptr ? parent_->menu_.pos() : layer->widget().pos();
    surface_ = surface;
    xdgSurface_ = xdg_wm_base_get_xdg_surface(connection.wmBase(), surface_);
    static const xdg_surface_listener surfaceListener = {configure};
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    xdg_positioner* positioner = xdg_wm_base_create_positioner(connection.wmBase());
    const QSize size = menu_.size();
    xdg_positioner_set_size(positioner, std::max(1, size.width()), std::max(1, size.height()));
    // Qt has placed the menu (at the pointer, a submenu beside its item); the compositor keeps
    // that place where it fits and flips or slides it where it would not.
    const QPoint offset = menu_.pos() - parentOrigin_;
    xdg_positioner_set_anchor_rect(positioner, offset.x(), offset.y(), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(
        positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
    popup_ = xdg_surface_get_popup(xdgSurface_, parent_ != nullptr ? parent_->xdgSurface_ : nullptr,
                                   positioner);
    xdg_positioner_destroy(positioner);
    static const xdg_popup_listener popupListener = {placed, done, repositioned};
    xdg_popup_add_listener(popup_, &popupListener, this);
    if (parent_ == nullptr) {
        zwlr_layer_surface_v1_get_popup(layer->role(), popup_);
    }
    if (connection.seat() != nullptr) {
        const auto serial = static_cast<std::uint32_t>(
            reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")));
        xdg_popup_grab(popup_, connection.seat(), serial);
    }
    // Nothing painted until the compositor has placed and configured it.
    configured_ = false;
    holdPainting(true);
    wl_surface_commit(surface_);
    connection.flush();
}

void Popups::Popup::holdPainting(bool hold) {
    if (hold != held_) {
        held_ = hold;
        menu_.setUpdatesEnabled(!hold);
    }
}

void Popups::Popup::detach() {
    // A popup goes after the ones opened from it: the compositor takes them down top first.
    for (Popup* child : owner_.popups_) {
        if (child->parent_ == this && child->popup_ != nullptr) {
            child->detach();
        }
    }
    if (popup_ != nullptr) {
        xdg_popup_destroy(popup_);
        popup_ = nullptr;
    }
    if (xdgSurface_ != nullptr) {
        xdg_surface_destroy(xdgSurface_);
        xdgSurface_ = nullptr;
        owner_.shell_.connection().flush();
    }
    surface_ = nullptr;
    holdPainting(false);
}

Popups::Popups(Shell& shell) : shell_(shell) {}

Popups::~Popups() {
    for (Popup* popup : popups_) {
        delete popup;
    }
}

Popups::Popup* Popups::of(const QMenu* menu) const {
    for (Popup* popup : popups_) {
        if (&popup->menu() == menu) {
            return popup;
        }
    }
    return nullptr;
}

void Popups::prepare(QMenu& menu) {
    if (of(&menu) != nullptr) {
        return;
    }
    menu.setWindowFlag(Qt::BypassWindowManagerHint);
    auto* popup = new Popup(*this, menu);
    popups_.push_back(popup);
    QObject::connect(&menu, &QObject::destroyed, &context_, [this, popup] {
        popups_.erase(std::remove(popups_.begin(), popups_.end(), popup), popups_.end());
        delete popup;
    });
}

}  // namespace velmora::platform::qt::wayland
