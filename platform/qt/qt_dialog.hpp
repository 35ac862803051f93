// The fixed modal dialog and the message box on Qt Widgets.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "platform/dialog.hpp"
#include "platform/platform.hpp"

class QWidget;

namespace velmora::platform::qt {

namespace wayland {
class Shell;
}

// Lays `model` out from twips with `scale`, centres it with its frame on the primary screen and
// runs it modally until it is closed: a fixed dialog transient for `owner` (none: for no
// window) that never stays minimised. `native`: a layer surface of the native Wayland path.
void showDialog(const DialogModel& model, const ScreenScale& scale, QWidget* owner,
                wayland::Shell* native);

// A text with an OK button, no icon, under the application's name.
void showMessage(std::string_view text);

// The faces, best first, that stand in for a Windows font name that this desktop does not have.
QStringList substituteFaces(const std::string& face);

}  // namespace velmora::platform::qt
