// The collection of loaded forms, by name, as the forms runtime keeps it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::platform {

class FormsCollection {
  public:
    // `onUnload` runs when the form is unloaded: its QueryUnload handler and teardown.
    void load(const std::string& name, std::function<void()> onUnload = {});
    bool isLoaded(const std::string& name) const;
    // Removes the form before running its handler, so a handler that unloads forms itself
    // never sees it again. Unloading a form that is not loaded does nothing.
    void unload(const std::string& name);
    // Names of the loaded forms in load order.
    std::vector<std::string> names() const;

  private:
    struct Entry {
        std::string name;
        std::function<void()> onUnload;
    };
    std::vector<Entry> forms_;
};

}  // namespace velmora::platform
