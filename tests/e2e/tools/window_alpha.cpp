// Reads back what a window itself holds, holes of its X Shape included, as a compositing
// manager sees it: the window is redirected (Composite, automatic, so the screen stays as it
// is), COMMAND runs (something that makes the program draw its whole window again; the
// redirection keeps only what lay on screen), and the window's pixmap is read. Prints "DEPTH IN_OPAQUE IN_TOTAL OUT_CLEAR OUT_TOTAL": the pixels
// inside the bounding shape with alpha 255, and those outside it that are 0 in all four
// channels (transparent, premultiplied).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_alpha WINDOW-ID COMMAND\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "window_alpha: no X display\n");
        return 2;
    }
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    int event = 0;
    int error = 0;
    if (!XCompositeQueryExtension(display, &event, &error)) {
        std::fprintf(stderr, "window_alpha: no Composite extension\n");
        return 2;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "window_alpha: no such window\n");
        return 1;
    }
    const int width = attributes.width;
    const int height = attributes.height;
    std::vector<bool> inside(static_cast<std::size_t>(width) * height, false);
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        for (int y = rects[i].y; y < rects[i].y + rects[i].height && y < height; ++y) {
            for (int x = rects[i].x; x < rects[i].x + rects[i].width && x < width; ++x) {
                if (x >= 0 && y >= 0) {
                    inside[static_cast<std::size_t>(y) * width + x] = true;
                }
            }
        }
    }
    if (rects != nullptr) {
        XFree(rects);
    }

    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    XSync(display, False);
    if (std::system(argv[2]) != 0) {
        std::fprintf(stderr, "window_alpha: the command failed\n");
        return 1;
    }
    XSync(display, False);
    const Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
    XImage* image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "window_alpha: the window's pixmap cannot be read\n");
        return 1;
    }
    long inOpaque = 0;
    long inTotal = 0;
    long outClear = 0;
    long outTotal = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            if (inside[static_cast<std::size_t>(y) * width + x]) {
                ++inTotal;
                inOpaque += (pixel >> 24) == 0xFF ? 1 : 0;
            } else {
                ++outTotal;
                outClear += (pixel & 0xFFFFFFFFul) == 0 ? 1 : 0;
            }
        }
    }
    std::printf("%d %ld %ld %ld %ld\n", attributes.depth, inOpaque, inTotal, outClear, outTotal);
    XDestroyImage(image);
    XFreePixmap(display, pixmap);
    XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
    XCloseDisplay(display);
    return 0;
}
