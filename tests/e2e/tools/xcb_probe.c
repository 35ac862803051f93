// Minimal X clients for the compositor tests, with nothing of Qt or of the program in them.
//   xcb_probe backdrop RRGGBB
//       a desktop window (the bottom layer, no frame) filling the screen with one colour
//   xcb_probe shaped DEPTH X Y [input]
//       a 65x142 always-on-top window without a frame at X,Y, cut by the X Shape into three
//       slits like the program's third design; DEPTH 24 (plain visual) or 32 (ARGB, clear
//       outside the slits); "input" sets an input shape too. The slits keep changing colour so
//       that a compositor keeps sending frames. Prints "window ID", then "press X Y" for each
//       button press it receives.
//   xcb_probe rootpixmap RRGGBB
//       the root window's background as a pixmap of one colour, named in _XROOTPMAP_ID and
//       ESETROOT_PMAP_ID as desktop setters leave it (compositing managers paint the desktop
//       from that pixmap, and picom 12 paints black where there is none); kept after it exits.
//   xcb_probe cover X Y W H
//       a plain grey window that the window manager does not manage (override-redirect), so
//       that it lies above every managed window, the always-on-top ones too: it covers that
//       rectangle until it ends. Prints "window ID".
#define _POSIX_C_SOURCE 200809L  // nanosleep
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

static void set_atoms(xcb_connection_t* c, xcb_window_t w, const char* property,
                      const char* const* names, int count) {
    xcb_atom_t values[4];
    for (int i = 0; i < count; ++i) values[i] = atom(c, names[i]);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, property), XCB_ATOM_ATOM, 32,
                        (uint32_t)count, values);
}

static xcb_visualtype_t* find_visual(xcb_screen_t* screen, int depth) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem;
         xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data;
        }
    }
    return NULL;
}

static const xcb_rectangle_t slits[] = {{1, 1, 13, 140}, {25, 1, 13, 140}, {50, 1, 13, 140}};

static int set_root_pixmap(xcb_connection_t* c, xcb_screen_t* screen, uint32_t colour) {
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                      screen->height_in_pixels);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &colour);
    xcb_rectangle_t all = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    const char* names[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
    for (int i = 0; i < 2; ++i) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(c, names[i]),
                            XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    }
    // The pixmap has to outlive this connection.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // A round trip, after which an error of the requests above has arrived as an event.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    int failed = xcb_connection_has_error(c);
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(c)) != NULL) {
        if (e->response_type == 0) failed = 1;
        free(e);
    }
    xcb_disconnect(c);
    return failed;
}

int main(int argc, char** argv) {
    int backdrop = argc == 3 && strcmp(argv[1], "backdrop") == 0;
    int shaped = argc >= 5 && strcmp(argv[1], "shaped") == 0;
    int rootpixmap = argc == 3 && strcmp(argv[1], "rootpixmap") == 0;
    int cover = argc == 6 && strcmp(argv[1], "cover") == 0;
    if (!backdrop && !shaped && !rootpixmap && !cover) {
        fprintf(stderr,
                "usage: xcb_probe backdrop RRGGBB | shaped 24|32 X Y [input] | rootpixmap RRGGBB"
                " | cover X Y W H\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "xcb_probe: no X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (rootpixmap) return set_root_pixmap(c, screen, (uint32_t)strtoul(argv[2], NULL, 16));
    if (cover) {
        xcb_window_t win = xcb_generate_id(c);
        uint32_t values[] = {0x808080u, 1};  // back pixel, override-redirect
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, (int16_t)atoi(argv[2]),
                          (int16_t)atoi(argv[3]), (uint16_t)atoi(argv[4]), (uint16_t)atoi(argv[5]),
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, win);
        xcb_flush(c);
        printf("window 0x%x\n", win);
        fflush(stdout);
        xcb_generic_event_t* e;
        while ((e = xcb_wait_for_event(c)) != NULL) free(e);
        return 0;
    }
    int depth = backdrop ? 24 : atoi(argv[2]);
    xcb_visualtype_t* visual = find_visual(screen, depth);
    if (visual == NULL) {
        fprintf(stderr, "xcb_probe: no TrueColor visual of depth %d\n", depth);
        return 1;
    }
    int16_t x = 0, y = 0;
    uint16_t w = screen->width_in_pixels, h = screen->height_in_pixels;
    if (shaped) {
        x = (int16_t)atoi(argv[3]);
        y = (int16_t)atoi(argv[4]);
        w = 65;
        h = 142;
    }
    xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual->visual_id);
    xcb_window_t win = xcb_generate_id(c);
    uint32_t colour = backdrop ? (uint32_t)strtoul(argv[2], NULL, 16) : 0;
    // Border pixel and colormap are required for a visual other than the root's.
    uint32_t values[] = {colour, 0, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS,
                         colormap};
    xcb_create_window(c, (uint8_t)depth, win, screen->root, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                      values);
    // Where it asks to be, not where the window manager would place it.
    uint32_t hints[18] = {0};
    hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
    hints[1] = (uint32_t)x;
    hints[2] = (uint32_t)y;
    hints[3] = w;
    hints[4] = h;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const char* title = backdrop ? "velmora-backdrop" : "velmora-probe";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        (uint32_t)strlen(title), title);
    if (backdrop) {
        const char* type[] = {"_NET_WM_WINDOW_TYPE_DESKTOP"};
        set_atoms(c, win, "_NET_WM_WINDOW_TYPE", type, 1);
    } else {
        const char* state[] = {"_NET_WM_STATE_ABOVE"};
        set_atoms(c, win, "_NET_WM_STATE", state, 1);
        uint32_t motif[5] = {2, 0, 0, 0, 0};  // decorations: none
        xcb_atom_t motif_atom = atom(c, "_MOTIF_WM_HINTS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, motif_atom, motif_atom, 32, 5, motif);
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                             win, 0, 0, 3, slits);
        if (argc > 5 && strcmp(argv[5], "input") == 0) {
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                 XCB_CLIP_ORDERING_UNSORTED, win, 0, 0, 3, slits);
        }
    }
    xcb_map_window(c, win);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, win, 0, NULL);
    printf("window 0x%x\n", win);
    fflush(stdout);
    xcb_flush(c);

    unsigned tick = 0;
    for (;;) {
        xcb_generic_event_t* e;
        while ((e = xcb_poll_for_event(c)) != NULL) {
            if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                xcb_button_press_event_t* b = (xcb_button_press_event_t*)e;
                printf("press %d %d\n", b->event_x, b->event_y);
                fflush(stdout);
            }
            free(e);
        }
        if (xcb_connection_has_error(c)) return 0;
        if (shaped) {
            // Opaque (alpha 0xff) greens and yellows in the slits; outside them stays clear.
            uint32_t fill = 0xff000000u | ((tick & 1) ? 0x00c0c000u : 0x0000c000u);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fill);
            xcb_poly_fill_rectangle(c, win, gc, 3, slits);
            xcb_flush(c);
        }
        ++tick;
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
}
