#include "platform/system_paths.hpp"

#include <string_view>

namespace velmora::platform {

std::string withoutDeletedMark(const std::string& link,
                               const std::function<bool(const std::string&)>& isRunningFile) {
    constexpr std::string_view kMark = " (deleted)";
    if (link.size() <= kMark.size() ||
        link.compare(link.size() - kMark.size(), kMark.size(), kMark) != 0 ||
        isRunningFile(link)) {
        return link;
    }
    return link.substr(0, link.size() - kMark.size());
}

std::string xdgSettingsFile(const char* xdgConfigHome, const char* home) {
    std::string base;
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        base = xdgConfigHome;
    } else if (home != nullptr && home[0] == '/') {
        base = std::string(home);
        if (base.back() != '/') {
            base += '/';
        }
        base += ".config";
    } else {
        return {};
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base + "velmora/velmora.ini";
}

}  // namespace velmora::platform
