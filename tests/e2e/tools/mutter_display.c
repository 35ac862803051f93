// Loaded into mutter with LD_PRELOAD: makes its XWayland take the display number in
// XWAYLAND_DISPLAY_NUMBER (and the next one for its private connection) instead of the lowest
// free one, through the hook mutter offers its own tests. Children do not inherit it.
#define _GNU_SOURCE  // RTLD_DEFAULT, unsetenv
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

__attribute__((constructor)) static void choose_display(void) {
    const char* number = getenv("XWAYLAND_DISPLAY_NUMBER");
    // ISO C has no cast from dlsym's object pointer to a function pointer; POSIX makes the
    // representations the same, so the bytes are copied.
    void* symbol = dlsym(RTLD_DEFAULT, "meta_xwayland_override_display_number");
    void (*override)(int) = NULL;
    if (symbol != NULL) memcpy(&override, &symbol, sizeof override);
    if (number != NULL && override != NULL) {
        override(atoi(number));
    }
    unsetenv("LD_PRELOAD");
}
