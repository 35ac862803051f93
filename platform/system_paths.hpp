// The system's places the backends ask about, as plain functions of what they read, so that
// the rules can be tested without the system.
#pragma once

#include <functional>
#include <string>

namespace velmora::platform {

// What /proc/self/exe reads names the running file; once that file is deleted or replaced
// (an upgrade while the program runs), Linux adds " (deleted)". The path without that mark,
// unless a file of that very name is the one running.
std::string withoutDeletedMark(const std::string& link,
                               const std::function<bool(const std::string&)>& isRunningFile);

// The per-user settings file of the freedesktop base directories:
// $XDG_CONFIG_HOME/velmora/velmora.ini, else $HOME/.config/velmora/velmora.ini. A relative or
// empty XDG_CONFIG_HOME does not count; empty without a usable home either.
std::string xdgSettingsFile(const char* xdgConfigHome, const char* home);

// The per-user state folder, which keeps the journal of a settings write in place:
// $XDG_STATE_HOME/velmora, else $HOME/.local/state/velmora; the same rules.
std::string xdgStateFolder(const char* xdgStateHome, const char* home);

}  // namespace velmora::platform
