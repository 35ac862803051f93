// The helpers a borderless, shaped window needs: stay on top, move by dragging, and close
// every other form before the process ends.
#pragma once

#include <string>

#include "platform/platform.hpp"
#include "shell/form.hpp"

namespace velmora::shapes {

// Above all windows that are not topmost, kept there, shown; position and size unchanged.
void MakeTopmost(shell::Form& window);

// Hands the window to the system's interactive move, with full-window dragging switched on
// for its length where the system has that setting.
void BeginWindowDrag(platform::Platform& platform, shell::Form& window);

// Unloads every loaded form whose name differs from `name` (case counts), each once.
void UnloadOtherForms(platform::Platform& platform, const std::string& name);

}  // namespace velmora::shapes
