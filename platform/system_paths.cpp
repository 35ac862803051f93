/*
 * Works out paths from strings that the caller has already read, so nothing here touches the
 * system except through the isRunningFile callback. The two xdg functions share xdgBase, which
 * returns a folder ending in a slash or an empty string, and they pass the empty string on.
 */
#include "platform/system_paths.hpp"

#include <string_view>

namespace velmora::platform {

std::string withoutDeletedMark(const std::string& link,
                               const std::function<bool(const std::string&)>& isRunningFile) {
    constexpr std::string_view kMark = " (deleted)";
    // A link no longer than the mark is returned as it is, so the result is never cut down to
    // nothing.
    if (link.size() <= kMark.size() ||
        link.compare(link.size() - kMark.size(), kMark.size(), kMark) != 0 ||
        isRunningFile(link)) {
        return link;
    }
    return link.substr(0, link.size() - kMark.size());
}

namespace {

// $<variable>/, else $HOME/<fallback>/; empty when neither is an absolute path.
std::string xdgBase(const char* variable, const char* home, const char* fallback) {
    std::string base;
    if (variable != nullptr && variable[0] == '/') {
        base = variable;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home);
        if (base.back() != '/') {
            base += '/';
        }
        base += fallback;
    } else {
        return {};
    }
    // "/cfg" and "/cfg/" both give "/cfg/".
    if (base.back() != '/') {
        base += '/';
    }
    return base;
}

}  // namespace

std::string xdgSettingsFile(const char* xdgConfigHome, const char* home) {
    const std::string base = xdgBase(xdgConfigHome, home, ".config");
    return base.empty() ? base : base + "velmora/velmora.ini";
}

std::string xdgStateFolder(const char* xdgStateHome, const char* home) {
    const std::string base = xdgBase(xdgStateHome, home, ".local/state");
    return base.empty() ? base : base + "velmora";
}

}  // namespace velmora::platform
