// The user's pointer and keyboard under KWin, through its fake-input Wayland protocol; the
// commands on stdin are those of input_commands.h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "input_commands.h"

// Binds the compositor's fake-input global, authenticates, prints "ready" and then leaves stdin to
// run_input_commands, which calls back into the three functions here. Those callbacks get no
// context argument, so they share the bound object through this static, and it has to be set
// before the loop starts. They only queue requests; the roundtrip the loop makes after a command
// sends them and waits until the compositor has handled them.
static struct org_kde_kwin_fake_input* fake;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    (void)data;
    // Absolute motion came with version 3, keys with 4.
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        // Bound at 4 even when the compositor offers more. An older offer leaves fake NULL, which
        // main reports.
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static int fake_move(double x, double y) {
    // Coordinates travel as 24.8 fixed point, so 10.5 goes out as 2688.
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x),
                                                    wl_fixed_from_double(y));
    return 1;
}

static void fake_button(unsigned button, int pressed) {
    org_kde_kwin_fake_input_button(fake, button, pressed ? 1 : 0);
}

static void fake_key(unsigned code, int pressed) {
    org_kde_kwin_fake_input_keyboard_key(fake, code, pressed ? 1 : 0);
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        printf("error: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    // Globals arrive as events, so on_global has not run until this roundtrip dispatches them.
    wl_display_roundtrip(display);
    if (fake == NULL) {
        printf("error: the compositor offers no org_kde_kwin_fake_input version 4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "velmora-e2e", "end-to-end tests");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    static const struct input_sink sink = {fake_move, fake_button, fake_key};
    if (run_input_commands(display, &sink) != 0) {
        return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
