#include "shapes/window_helpers.hpp"

namespace velmora::shapes {

void MakeTopmost(shell::Form& window) {
    window.window().makeTopmost();
}

void BeginWindowDrag(platform::Platform& platform, shell::Form& window) {
    std::int32_t previous = 0;
    if (!platform.readDragFullWindows(previous)) {
        previous = 0;
    }
    // Where the system has no such setting the writes are refused; the move goes on alike.
    platform.writeDragFullWindows(1);
    window.window().releaseCapture();
    window.window().runInteractiveMove();
    platform.writeDragFullWindows(previous);
}

void UnloadOtherForms(platform::Platform& platform, const std::string& name) {
    // A snapshot, since unloading one form may unload others.
    for (const std::string& form : platform.forms().names()) {
        if (form != name && platform.forms().isLoaded(form)) {
            platform.forms().unload(form);
        }
    }
}

}  // namespace velmora::shapes
