// The command loop of the input helpers: one command a line on stdin, answered "ok" once the
// compositor has handled it, "error: …" otherwise. Each helper says how its protocol moves the
// pointer, presses a button (an evdev code) and a key.
//   move X Y          pointer to a point of the screen
//   button N 1|0      press / release button N (1 left, 2 middle, 3 right)
//   key CODE 1|0      press / release a key by its evdev code
//   quit
#ifndef VELMORA_E2E_INPUT_COMMANDS_H
#define VELMORA_E2E_INPUT_COMMANDS_H

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

struct input_sink {
    int (*move)(double x, double y);  // 0: a point the protocol cannot take
    void (*button)(unsigned button, int pressed);
    void (*key)(unsigned code, int pressed);
};

// 0 at quit or the end of input, 1 when the connection is lost.
static int run_input_commands(struct wl_display* display, const struct input_sink* sink) {
    static const unsigned buttons[] = {0, BTN_LEFT, BTN_MIDDLE, BTN_RIGHT};
    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16];
        double x = 0, y = 0;
        unsigned code = 0, state = 0;
        int ok = 1;
        if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
            ok = sink->move(x, y);
        } else if (sscanf(line, "button %u %u", &code, &state) == 2 && code >= 1 && code <= 3) {
            sink->button(buttons[code], state != 0);
        } else if (sscanf(line, "key %u %u", &code, &state) == 2) {
            sink->key(code, state != 0);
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
    return 0;
}

#endif
