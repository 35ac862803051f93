// velmora.exe: builds the Win32 platform and hands it to the program.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/velmora_app.hpp"
#include "platform/win32/win32_platform.hpp"

namespace {

// A window program has no console of its own: the text goes to the output it was given
// (a pipe or a file), else to the console of the program that started it, else nowhere.
void writeOut(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const std::vector<std::string> arguments(__argv + (__argc > 0 ? 1 : 0), __argv + __argc);
    if (const auto reply = velmora::app::commandLineReply(arguments)) {
        writeOut(*reply);
        return 0;
    }
    velmora::platform::win32::Win32Platform platform(instance);
    return velmora::app::run(platform);
}
