// Draws the icon at each size it ships in. Smaller sizes are drawn, not shrunk, so that the bars
// between the panes stay one pixel wide; the flake is plotted pixel by pixel for the same reason.
#include "icon.hpp"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velmora::artgen {
namespace {

using platform::Image;
using platform::Pixel;

constexpr Pixel kBlack = 0xFF000000u;
constexpr Pixel kSilver = 0xFFC0C0C0u;
constexpr Pixel kWhite = 0xFFFFFFFFu;

struct Span {
    int first, last;
};

struct Stroke {
    int x0, y0, x1, y1;
};

// One quarter of the flake, right of and above its centre pixel; the other three quarters are
// its mirror images. Arms run at 0 and 60 degrees; a slope of two rows per column stands in for
// 60 degrees, which keeps the diagonal arms crisp.
struct Flake {
    int x, y;                   // the centre pixel
    std::vector<Stroke> white;  // arms and branches
    std::vector<Stroke> hub;    // the hexagonal centre's rim; silver inside it
    int hubInside;              // how far the silver inside reaches from the centre pixel
    Span columns, rows;         // nothing of the flake leaves these
};

struct Layout {
    Span columns[2];
    Span rows[3];
    double domeRadius;  // the arch over the top panes, centred on the middle bar
    Flake flake;
};

const Layout& layoutFor(int size) {
    static const Layout k32{
        {{1, 8}, {10, 17}},
        {{8, 15}, {17, 23}, {25, 31}},
        8.6,
        {20,
         12,
         // The level arm, the rising arm, the level arm's branch, the rising arm's two branches.
         {{0, 0, 10, 0}, {1, -2, 5, -10}, {6, 0, 8, -4}, {3, -6, 6, -6}, {3, -6, 2, -8}},
         {{-1, -2, 1, -2}, {2, -1, 2, 0}},
         1,
         {9, 30},
         {2, 23}}};
    static const Layout k24{
        {{1, 6}, {8, 13}},
        {{6, 11}, {13, 17}, {19, 23}},
        6.6,
        {15,
         9,
         {{0, 0, 8, 0}, {0, -1, 4, -8}, {5, 0, 6, -2}, {2, -4, 4, -4}, {1, -1, 1, 0}},
         {},
         0,
         {7, 23},
         {1, 17}}};
    static const Layout k16{
        {{0, 3}, {5, 8}},
        {{4, 7}, {9, 11}, {13, 15}},
        4.6,
        {10, 6, {{0, 0, 5, 0}, {0, -1, 3, -6}, {3, 0, 4, -2}}, {}, 0, {4, 15}, {0, 12}}};
    // Half as large again as the 32-pixel drawing, drawn on its own grid: one-pixel bars, a
    // wider hub, the arms' branches further out.
    static const Layout k48{
        {{1, 12}, {14, 25}},
        {{12, 23}, {25, 35}, {37, 47}},
        12.9,
        {30,
         18,
         {{0, 0, 15, 0}, {2, -4, 7, -14}, {9, 0, 12, -6}, {5, -10, 9, -10}, {5, -10, 3, -14}},
         {{-2, -3, 2, -3}, {3, -2, 3, 0}},
         2,
         {15, 45},
         {4, 32}}};
    return size <= 16 ? k16 : size <= 24 ? k24 : size <= 32 ? k32 : k48;
}

bool transparentAt(const Image& image, int x, int y) {
    return x < 0 || y < 0 || x >= image.width || y >= image.height || image.at(x, y) == 0;
}

// The panes in black; only the upper-left one is domed, its outer corner rounded about the
// middle of the vertical bar. A silver rim along every edge that meets a bar or the outside
// keeps the window legible on dark backgrounds, where black alone disappears.
void drawPanes(Image& image, const Layout& l) {
    const double archX = l.columns[0].last + 1.5;  // the middle of the vertical bar
    const double archY = l.rows[0].last + 1.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 2; ++c) {
            const Span& column = l.columns[c];
            for (int y = l.rows[r].first; y <= l.rows[r].last; ++y) {
                for (int x = column.first; x <= column.last; ++x) {
                    if (r == 0 && c == 0 &&
                        std::hypot(x + 0.5 - archX, y + 0.5 - archY) > l.domeRadius) {
                        continue;
                    }
                    image.at(x, y) = kBlack;
                }
            }
        }
    }
    std::vector<std::pair<int, int>> rim;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) == kBlack &&
                (transparentAt(image, x - 1, y) || transparentAt(image, x + 1, y) ||
                 transparentAt(image, x, y - 1) || transparentAt(image, x, y + 1))) {
                rim.emplace_back(x, y);
            }
        }
    }
    for (const auto& [x, y] : rim) {
        image.at(x, y) = kSilver;
    }
}

// Calls plot(dx, dy) for every pixel of the stroke, Bresenham style.
template <typename Plot>
void trace(const Stroke& s, Plot plot) {
    int x = s.x0;
    int y = s.y0;
    const int dx = std::abs(s.x1 - s.x0);
    const int dy = -std::abs(s.y1 - s.y0);
    const int stepX = s.x0 < s.x1 ? 1 : -1;
    const int stepY = s.y0 < s.y1 ? 1 : -1;
    int error = dx + dy;
    while (true) {
        plot(x, y);
        if (x == s.x1 && y == s.y1) {
            return;
        }
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

void drawFlake(Image& image, const Flake& f) {
    const int w = image.width;
    std::vector<bool> white(image.pixels.size(), false);
    auto inside = [&](int x, int y) {
        return x >= f.columns.first && x <= f.columns.last && y >= f.rows.first && y <= f.rows.last;
    };
    auto mirrored = [&](int dx, int dy, auto set) {
        for (int sx : {1, -1}) {
            for (int sy : {1, -1}) {
                const int x = f.x + sx * dx;
                const int y = f.y + sy * dy;
                if (inside(x, y)) {
                    set(x, y);
                }
            }
        }
    };
    auto setWhite = [&](int x, int y) { white[static_cast<std::size_t>(y * w + x)] = true; };
    for (const Stroke& s : f.white) {
        trace(s, [&](int dx, int dy) { mirrored(dx, dy, setWhite); });
    }
    for (const Stroke& s : f.hub) {
        trace(s, [&](int dx, int dy) { mirrored(dx, dy, setWhite); });
    }
    if (!f.hub.empty()) {
        // The hub's inside: the pixels within its rim, which the arms do not cross.
        for (int dy = -f.hubInside; dy <= f.hubInside; ++dy) {
            for (int dx = -f.hubInside; dx <= f.hubInside; ++dx) {
                image.at(f.x + dx, f.y + dy) = kSilver;
                white[static_cast<std::size_t>((f.y + dy) * w + f.x + dx)] = false;
            }
        }
    }
    // Arm tips on the edge of the square, where no edge fits beside them, are silver, and so
    // are their mirror images, so that the star stays symmetric.
    std::vector<bool> tip(white.size(), false);
    for (int y = f.rows.first; y <= f.rows.last; ++y) {
        for (int x = f.columns.first; x <= f.columns.last; ++x) {
            if (white[static_cast<std::size_t>(y * w + x)] &&
                (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) ||
                 !inside(x, y + 1))) {
                mirrored(std::abs(x - f.x), std::abs(y - f.y), [&](int mx, int my) {
                    tip[static_cast<std::size_t>(my * w + mx)] = true;
                });
            }
        }
    }
    // A silver shade left of and below the white and a black edge right of and above it keep
    // the flake legible on light backgrounds without thickening it on dark ones.
    for (int y = f.rows.first; y <= f.rows.last; ++y) {
        for (int x = f.columns.first; x <= f.columns.last; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            if (white[i]) {
                image.pixels[i] = tip[i] ? kSilver : kWhite;
                continue;
            }
            auto touches = [&](std::initializer_list<std::pair<int, int>> offsets) {
                bool any = false;
                for (const auto& [ox, oy] : offsets) {
                    const int nx = x + ox;
                    const int ny = y + oy;
                    any = any || (inside(nx, ny) && white[static_cast<std::size_t>(ny * w + nx)]);
                }
                return any;
            };
            if (touches({{1, 0}, {0, -1}})) {
                image.pixels[i] = kSilver;
            } else if (image.pixels[i] != kSilver && touches({{-1, 0}, {0, 1}})) {
                image.pixels[i] = kBlack;
            }
        }
    }
}

}  // namespace

Image drawIcon(int size) {
    const Layout& l = layoutFor(size);
    Image image(size, size, 0);
    drawPanes(image, l);
    drawFlake(image, l.flake);
    return image;
}

}  // namespace velmora::artgen
