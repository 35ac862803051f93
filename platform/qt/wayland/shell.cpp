#include "platform/qt/wayland/shell.hpp"

#include <QDialog>
#include <QMenu>
#include <algorithm>

#include "platform/qt/wayland/connection.hpp"
#include "platform/qt/wayland/layer_window.hpp"
#include "platform/qt/wayland/pointer.hpp"
#include "platform/qt/wayland/popups.hpp"
#include "platform/qt/wayland/protocols.hpp"
#include "platform/qt/wayland/stale_sweep.hpp"

namespace velmora::platform::qt::wayland {

std::unique_ptr<Shell> Shell::ofQt() {
    std::unique_ptr<Connection> connection = Connection::ofQt();
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<Shell>(new Shell(std::move(connection)));
}

Shell::Shell(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {
    pointer_ = std::make_unique<Pointer>(*connection_,
                                         [this](wl_surface* surface) { pressed(surface); });
    popups_ = std::make_unique<Popups>(*this);
    sweep_ = std::make_unique<StaleSweep>(*connection_);
}

Shell::~Shell() = default;

std::unique_ptr<QtWindow> Shell::createWindow(std::string_view title) {
    return std::make_unique<LayerWindow>(*this, title);
}

void Shell::prepareMenu(QMenu& menu) {
    popups_->prepare(menu);
}

void Shell::menuOpened() {
    connection_->dispatch();  // the press that opened the menu names its window
    if (++openMenus_ == 1 && lastPressed_ != nullptr) {
        keyHolder_ = lastPressed_;
        keyHolder_->setKeyboardExclusive(true);
    }
}

void Shell::menuClosed() {
    // The window that took the keys gives them back, whichever was pressed since.
    if (--openMenus_ == 0 && keyHolder_ != nullptr) {
        keyHolder_->setKeyboardExclusive(false);
        keyHolder_ = nullptr;
    }
}

void Shell::runDialog(QDialog& dialog) {
    // An xdg_toplevel could have no layer surface as its parent: a second layer surface.
    LayerSurface layer(*this, dialog, LayerSurface::Placement::Centred);
    layer.setKeyboardExclusive(true);
    dialog.winId();
    for (LayerSurface* other : layers_) {
        if (other->positioned()) {
            other->setLayer(ZWLR_LAYER_SHELL_V1_LAYER_TOP);
        }
    }
    modal_ = &layer;
    dialog.exec();
    modal_ = nullptr;
    for (LayerSurface* other : layers_) {
        if (other->positioned()) {
            other->setLayer(ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
        }
    }
}

void Shell::add(LayerSurface& layer) {
    layers_.push_back(&layer);
}

void Shell::remove(LayerSurface& layer) {
    layers_.erase(std::remove(layers_.begin(), layers_.end(), &layer), layers_.end());
    for (LayerSurface** kept : {&lastPressed_, &keyHolder_, &modal_}) {
        if (*kept == &layer) {
            *kept = nullptr;
        }
    }
}

void Shell::pressed(wl_surface* surface) {
    for (LayerSurface* layer : layers_) {
        if (layer->surface() != nullptr && layer->surface() == surface) {
            lastPressed_ = layer;
        }
    }
    if (modal_ != nullptr && lastPressed_ != modal_ && lastPressed_ != nullptr &&
        lastPressed_->surface() == surface) {
        // A press on a window the dialog blocks: a compositor may have moved the keyboard to
        // it (KWin does, though it takes none); the dialog asks for it again.
        modal_->reclaimKeyboard();
    }
}

}  // namespace velmora::platform::qt::wayland
