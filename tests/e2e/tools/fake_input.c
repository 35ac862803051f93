// The user's pointer and keyboard under KWin, through its fake-input Wayland protocol. Reads one
// command a line on stdin and answers "ok" once the compositor has handled it:
//   move X Y          pointer to a point of the screen
//   button N 1|0      press / release button N (1 left, 2 middle, 3 right)
//   key CODE 1|0      press / release a key by its evdev code
//   quit
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    (void)data;
    // Absolute motion came with version 3, keys with 4.
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        printf("error: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (fake == NULL) {
        printf("error: the compositor offers no org_kde_kwin_fake_input version 4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "velmora-e2e", "end-to-end tests");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16];
        double x = 0, y = 0;
        unsigned code = 0, state = 0;
        int ok = 1;
        if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x),
                                                            wl_fixed_from_double(y));
        } else if (sscanf(line, "button %u %u", &code, &state) == 2 && code >= 1 && code <= 3) {
            static const unsigned buttons[] = {0, BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
            org_kde_kwin_fake_input_button(fake, buttons[code], state);
        } else if (sscanf(line, "key %u %u", &code, &state) == 2) {
            org_kde_kwin_fake_input_keyboard_key(fake, code, state);
        } else if (sscanf(line, "%15s", command) == 1 && strcmp(command, "quit") == 0) {
            break;
        } else {
            ok = 0;
        }
        if (wl_display_roundtrip(display) < 0) {
            printf("error: the connection to the compositor is lost\n");
            return 1;
        }
        printf(ok ? "ok\n" : "error: unknown command\n");
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
