// Draws the backdrop: an overcast sky over a line of snowy hills, two firs at the lower left.
#include "backdrop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "random.hpp"

namespace velmora::artgen {
namespace {

using platform::Image;
using platform::Pixel;

constexpr std::uint64_t kSeed = 0x5E1A0A7Du;

struct Rgb {
    double r, g, b;
};

constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kLavender{222, 222, 239};
constexpr Rgb kWhite{255, 255, 255};
constexpr Pixel kSilverPixel = 0xFFC0C0C0u;
constexpr Pixel kGreyPixel = 0xFF808080u;
constexpr Pixel kWhitePixel = 0xFFFFFFFFu;
constexpr Pixel kFirGreen = 0xFF008000u;
constexpr Pixel kTrunkBrown = 0xFF800000u;

constexpr int kFlatSkyEnd = 13;    // last row of plain silver
constexpr int kShadedSkyEnd = 84;  // last row of the shading; lavender below
constexpr int kAllWhiteFrom = 133;

std::uint8_t channel(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
}

Pixel pixel(const Rgb& c) {
    return platform::kOpaque | static_cast<Pixel>(channel(c.r)) << 16 |
           static_cast<Pixel>(channel(c.g)) << 8 | channel(c.b);
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Columns and rows where the skyline passes through given heights; flat between equal rows.
struct EdgePoint {
    int x;
    int row;
};
constexpr std::array<EdgePoint, 8> kSkyline{{
    {0, 101},
    {36, 93},
    {52, 93},
    {91, 110},
    {96, 110},
    {121, 103},
    {128, 103},
    {134, 104},
}};

// Whether the skyline stays level from turning point i to its neighbour i + step.
bool levelBeside(std::size_t i, int step) {
    const auto j = static_cast<std::ptrdiff_t>(i) + step;
    return j >= 0 && j < static_cast<std::ptrdiff_t>(kSkyline.size()) &&
           kSkyline[static_cast<std::size_t>(j)].row == kSkyline[i].row;
}

// The top row of snow in column x: the skyline.
int snowEdge(int x) {
    for (std::size_t i = 1; i < kSkyline.size(); ++i) {
        const EdgePoint a = kSkyline[i - 1];
        const EdgePoint b = kSkyline[i];
        if (x <= b.x) {
            if (x == a.x || x == b.x || a.row == b.row) {
                return x == b.x ? b.row : a.row;
            }
            // Eased between the turning points; the slope never reaches the row of a level
            // stretch before that stretch begins, so each stretch spans exactly its points.
            const double t = static_cast<double>(x - a.x) / (b.x - a.x);
            // Half a cosine, half a straight line: round shoulders that leave the level
            // stretches at once.
            const double eased = 0.5 * t + 0.25 * (1.0 - std::cos(std::numbers::pi * t));
            const int row = static_cast<int>(std::lround(a.row + (b.row - a.row) * eased));
            const int up = a.row < b.row ? 1 : -1;  // from a towards b
            const bool aLevel = levelBeside(i - 1, -1), bLevel = levelBeside(i, 1);
            const int first = aLevel ? a.row + up : a.row;
            const int last = bLevel ? b.row - up : b.row;
            return std::clamp(row, std::min(first, last), std::max(first, last));
        }
    }
    return kSkyline.back().row;
}

void drawSky(Image& image) {
    const ValueNoise clouds(kSeed + 1);
    for (int y = 0; y <= kShadedSkyEnd; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (y <= kFlatSkyEnd) {
                image.at(x, y) = pixel(kSilver);
                continue;
            }
            const double t =
                static_cast<double>(y - kFlatSkyEnd) / (kShadedSkyEnd + 1 - kFlatSkyEnd);
            // Clouds and the lighter left side fade out towards both flat bands.
            const double envelope = std::pow(std::sin(std::numbers::pi * t), 0.6);
            const double cloud = clouds.fractal(x / 30.0, y / 8.0, 3);
            const double side = 0.5 - x / static_cast<double>(image.width - 1);
            // Never beyond the lavender that the sky ends in.
            const double shade = std::clamp(t + envelope * (0.11 * cloud + 0.24 * side), 0.0, 1.0);
            image.at(x, y) = pixel(mix(kSilver, kLavender, shade));
        }
    }
    for (int y = kShadedSkyEnd + 1; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.at(x, y) = pixel(kLavender);
        }
    }
}

void drawSnow(Image& image, Random& random) {
    const ValueNoise drift(kSeed + 2);
    for (int x = 0; x < image.width; ++x) {
        const int edge = snowEdge(x);
        for (int y = edge; y < image.height; ++y) {
            Rgb c = kWhite;
            if (y < kAllWhiteFrom) {
                // Faint blue-grey in the hollows just under the skyline, fading to white.
                const double depth = std::clamp(1.0 - (y - edge) / 9.0, 0.0, 1.0);
                const double far = std::clamp((kAllWhiteFrom - 1 - y) / 30.0, 0.0, 1.0);
                const double n = drift.fractal(x / 14.0, y / 5.0, 2);
                const double shade = std::clamp(0.55 * depth + 0.35 * far * (0.5 + n), 0.0, 1.0);
                c = mix(kWhite, Rgb{232, 232, 244}, shade);
                if (random.chance(0.08 * far)) {
                    c = mix(c, kWhite, 0.8);  // glints
                }
            }
            image.at(x, y) = pixel(c);
        }
    }

    // A low drift across the foreground: a faint shade under its crest gives the field depth.
    for (int x = 36; x < image.width; ++x) {
        const double t = (x - 36) / static_cast<double>(image.width - 37);
        const int crest = static_cast<int>(std::lround(127.0 - 13.0 * std::sqrt(t)));
        const double strength = std::min(1.0, (x - 36) / 20.0);
        for (int k = 1; k <= 4; ++k) {
            const double shade = strength * 0.6 * (1.0 - (k - 1) / 4.0);
            if (random.chance(0.85)) {
                image.at(x, crest + k) = pixel(mix(kWhite, Rgb{232, 232, 244}, shade));
            }
        }
    }

    // The rim: a dotted silver-grey line along the skyline and down every step of it.
    for (int x = 0; x < image.width; ++x) {
        const int edge = snowEdge(x);
        const int left = x > 0 ? snowEdge(x - 1) : edge;
        const int right = x + 1 < image.width ? snowEdge(x + 1) : edge;
        const int lowest = std::max({edge, left - 1, right - 1});
        for (int y = edge; y <= lowest; ++y) {
            if (y == edge ? random.chance(0.7) : random.chance(0.55)) {
                image.at(x, y) = kSilverPixel;
            } else if (y == edge) {
                image.at(x, y) = pixel(Rgb{236, 236, 244});
            }
        }
        if (random.chance(0.18)) {
            image.at(x, lowest + 1) = kSilverPixel;  // ragged underside
        }
    }

    // A few grey specks on the snow below the crest.
    struct Speck {
        int x, y;
        Pixel colour;
    };
    constexpr std::array<Speck, 7> kSpecks{{
        {34, 96, kSilverPixel},
        {39, 95, kGreyPixel},
        {40, 95, kSilverPixel},
        {45, 97, kGreyPixel},
        {48, 95, kSilverPixel},
        {49, 95, kSilverPixel},
        {55, 97, kGreyPixel},
    }};
    for (const Speck& speck : kSpecks) {
        image.at(speck.x, speck.y) = speck.colour;
    }
}

// A ragged silver-grey band under the trees, dotted along its borders, thinning out at its
// right end.
void drawShadow(Image& image, Random& random) {
    for (int x = 0; x <= 31; ++x) {
        int top = 127 + random.between(0, 1);
        int bottom = 131 + random.between(0, 1);
        if (x >= 25) {
            top += (x - 24) / 3;
            bottom -= (x - 23) / 3;
        }
        for (int y = top; y <= bottom; ++y) {
            const bool border = y == top || y == bottom;
            const double fade = x >= 25 ? (x - 24) * 0.08 : 0.0;
            if (random.chance((border ? 0.55 : 0.9) - fade)) {
                image.at(x, y) = kSilverPixel;
            }
        }
    }
}

// A fir as the half-widths of its crown, row by row from the tip, tier after tier.
struct Fir {
    int axis;  // the first column right of the trunk's middle
    int top;   // the first row of the crown
    std::vector<std::vector<int>> tiers;
};

void drawFir(Image& image, Random& random, const Fir& fir) {
    // Mark the crown first, then decide the colours, so that the outline stays green.
    std::vector<std::pair<int, int>> rows;  // (half-width, row within its tier)
    for (const auto& tier : fir.tiers) {
        for (std::size_t i = 0; i < tier.size(); ++i) {
            rows.emplace_back(tier[i], static_cast<int>(i));
        }
    }
    auto inCrown = [&](int x, int y) {
        const int r = y - fir.top;
        if (r < 0 || r >= static_cast<int>(rows.size())) {
            return false;
        }
        const int half = rows[static_cast<std::size_t>(r)].first;
        return x >= fir.axis - half && x < fir.axis + half;
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto [half, inTier] = rows[r];
        const int y = fir.top + static_cast<int>(r);
        for (int x = fir.axis - half; x < fir.axis + half; ++x) {
            const bool outline = !inCrown(x - 1, y) || !inCrown(x + 1, y) || !inCrown(x, y - 1);
            const int fromEdge = std::min(x - (fir.axis - half), fir.axis + half - 1 - x);
            bool snow = false;
            if (!outline) {
                // Snow rests on each tier's upper branches and is sprinkled over the rest.
                snow = inTier == 1 && fromEdge == 1 ? random.chance(0.8) : random.chance(0.16);
            }
            image.at(x, y) = snow ? kWhitePixel : kFirGreen;
        }
    }
    for (int y = 125; y <= 128; ++y) {
        image.at(fir.axis - 1, y) = kTrunkBrown;
        image.at(fir.axis, y) = kTrunkBrown;
    }
}

}  // namespace

Image drawBackdrop() {
    Image image(kBackdropWidth, kBackdropHeight);
    Random random(kSeed);
    drawSky(image);
    drawSnow(image, random);
    drawShadow(image, random);
    drawFir(image, random, {19, 110, {{1, 2, 3}, {2, 3, 4, 5}, {3, 4, 5, 6}, {4, 5, 6, 7}}});
    drawFir(image, random, {10, 112, {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {3, 4, 5, 6}}});
    return image;
}

}  // namespace velmora::artgen
