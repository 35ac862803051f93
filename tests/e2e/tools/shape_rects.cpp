// Prints the bounding X Shape of a window (or its input shape, with "input") as rectangles, one
// "left,top,right,bottom" a line (right and bottom exclusive); a window without a shape gives
// its whole rectangle.
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const bool input = argc == 3 && std::strcmp(argv[2], "input") == 0;
    if (argc != 2 && !input) {
        std::fprintf(stderr, "usage: shape_rects WINDOW-ID [input]\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "shape_rects: no X display\n");
        return 2;
    }
    const auto cookie = xcb_shape_get_rectangles(
        connection, window, input ? XCB_SHAPE_SK_INPUT : XCB_SHAPE_SK_BOUNDING);
    std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(connection, cookie, nullptr), &std::free);
    if (!reply) {
        std::fprintf(stderr, "shape_rects: no such window\n");
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(reply.get());
    for (int i = 0; i < count; ++i) {
        std::printf("%d,%d,%d,%d\n", rects[i].x, rects[i].y, rects[i].x + rects[i].width,
                    rects[i].y + rects[i].height);
    }
    xcb_disconnect(connection);
    return 0;
}
