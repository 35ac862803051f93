/*
 * Keeps the loaded forms in a vector in load order and finds them by a linear search on the name.
 */
#include "platform/forms.hpp"

#include <algorithm>

namespace velmora::platform {

void FormsCollection::load(const std::string& name, std::function<void()> onUnload) {
    if (!isLoaded(name)) {
        // Loading a name twice keeps the first handler and drops the new one.
        forms_.push_back({name, std::move(onUnload)});
    }
}

bool FormsCollection::isLoaded(const std::string& name) const {
    return std::any_of(forms_.begin(), forms_.end(),
                       [&](const Entry& e) { return e.name == name; });
}

void FormsCollection::unload(const std::string& name) {
    auto it =
        std::find_if(forms_.begin(), forms_.end(), [&](const Entry& e) { return e.name == name; });
    if (it == forms_.end()) {
        return;
    }
    // Moved out first, because erase destroys the entry and the handler may itself change forms_.
    std::function<void()> handler = std::move(it->onUnload);
    forms_.erase(it);
    if (handler) {
        handler();
    }
}

std::vector<std::string> FormsCollection::names() const {
    std::vector<std::string> result;
    result.reserve(forms_.size());
    for (const Entry& e : forms_) {
        result.push_back(e.name);
    }
    return result;
}

}  // namespace velmora::platform
