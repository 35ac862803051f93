// The user's pointer and keyboard under sway and the other wlroots compositors, through the
// virtual-pointer and virtual-keyboard protocols (one device each for the whole run, as a user
// has). The commands on stdin are those of input_commands.h, on a screen of WIDTHxHEIGHT, the
// first argument.
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "input_commands.h"

// Creates one virtual pointer and one virtual keyboard on a seat, gives the keyboard a keymap,
// then lets run_input_commands turn stdin lines into requests on them. A first roundtrip collects
// the globals, the devices are made from those, and a second roundtrip precedes "ready". The
// callbacks receive no context, so devices and screen size are kept in statics that main fills
// before the loop. Requests are queued here and sent by the loop's own roundtrip.
static struct zwlr_virtual_pointer_manager_v1* manager;
static struct zwp_virtual_keyboard_manager_v1* keyboards;
static struct wl_seat* seat;
static struct zwlr_virtual_pointer_v1* pointer;
static struct zwp_virtual_keyboard_v1* keyboard;
static unsigned width, height;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        keyboards =
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL) {
        // The first seat announced is kept and later ones are ignored, so both devices belong to
        // the same seat.
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

// Event timestamp in milliseconds: 5 s and 250000000 ns give 5250. The cast to 32 bits makes it
// wrap after about 49.7 days of monotonic time, so only differences between stamps mean anything.
static uint32_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static int wlr_move(double x, double y) {
    // The protocol takes unsigned coordinates, and converting a negative double to uint32_t is
    // undefined in C. Returning 0 makes the loop answer with an error instead of "ok".
    if (x < 0 || y < 0) {
        return 0;
    }
    // The position is sent together with its extent, and the compositor scales one by the other:
    // with 1280x720, the point 640,360 is the middle of the screen. Fractions are cut off, so 10.9
    // becomes 10.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y, width,
                                            height);
    zwlr_virtual_pointer_v1_frame(pointer);
    return 1;
}

static void wlr_button(unsigned button, int pressed) {
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), button,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                           : WL_POINTER_BUTTON_STATE_RELEASED);
    // A frame closes a group of pointer events that belong together; the press or release is
    // complete only with it. Keys have no such request.
    zwlr_virtual_pointer_v1_frame(pointer);
}

static void wlr_key(unsigned code, int pressed) {
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                        : WL_KEYBOARD_KEY_STATE_RELEASED);
}

int main(int argc, char** argv) {
    // "1280x720" gives width 1280 and height 720. Zero is refused because both serve as the extent
    // that positions are measured against.
    if (argc < 2 || sscanf(argv[1], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) {
        printf("error: usage: wlr_input WIDTHxHEIGHT\n");
        return 1;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        printf("error: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (manager == NULL) {
        printf("error: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    if (keyboards == NULL || seat == NULL) {
        printf("error: the compositor offers no zwp_virtual_keyboard_manager_v1 or no seat\n");
        return 1;
    }
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    // The keyboard's map: the default (evdev, us) one, handed over in a memory file.
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Each step from here yields NULL or -1 when the one before it failed, so the single check on
    // fd below covers the context, the keymap, its text and the memory file.
    struct xkb_keymap* keymap =
        context != NULL ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS)
                        : NULL;
    char* text = keymap != NULL ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    int fd = text != NULL ? memfd_create("keymap", MFD_CLOEXEC) : -1;
    // The terminating NUL is counted and written too, as the receiver maps the file and reads it
    // as a string. A short write counts as a failure.
    size_t size = text != NULL ? strlen(text) + 1 : 0;
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        printf("error: no keyboard map\n");
        return 1;
    }
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
    // The keymap has to go out before the first key request, which is a protocol error on a
    // keyboard without one.
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    wl_display_roundtrip(display);
    printf("ready\n");
    // A stdout that is a pipe is fully buffered, so without the flush a reader waiting for "ready"
    // would hang.
    fflush(stdout);

    static const struct input_sink sink = {wlr_move, wlr_button, wlr_key};
    if (run_input_commands(display, &sink) != 0) {
        return 1;
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_disconnect(display);
    return 0;
}
