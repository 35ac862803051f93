// Loaded into mutter with LD_PRELOAD: makes its XWayland take the display number in
// XWAYLAND_DISPLAY_NUMBER (and the next one for its private connection) instead of the lowest
// free one, through the hook mutter offers its own tests. Children do not inherit it.
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((constructor)) static void choose_display(void) {
    const char* number = getenv("XWAYLAND_DISPLAY_NUMBER");
    void (*override)(int) =
        (void (*)(int))dlsym(RTLD_DEFAULT, "meta_xwayland_override_display_number");
    if (number != NULL && override != NULL) {
        override(atoi(number));
    }
    unsetenv("LD_PRELOAD");
}
