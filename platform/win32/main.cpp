// velmora.exe: builds the Win32 platform and hands it to the program.
#include "app/velmora_app.hpp"
#include "platform/win32/win32_platform.hpp"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    velmora::platform::win32::Win32Platform platform(instance);
    return velmora::app::run(platform);
}
