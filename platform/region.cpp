/*
 * Builds and queries pixel regions held as a flat list of rectangles that do not overlap.
 * fromRects does the main work: it cuts its input into horizontal bands at the top and bottom
 * edges, merges the spans within a band and joins equal bands that touch. united puts both lists
 * through it again, so its result depends on the pixels covered and not on how they were cut up.
 * That is what lets the header's memberwise == compare regions as sets of pixels.
 */
#include "platform/region.hpp"

#include <algorithm>
#include <limits>

namespace velmora::platform {

RectRegion RectRegion::fromRect(const PixelRect& rect) {
    RectRegion region;
    if (!rect.empty()) {
        region.rects_.push_back(rect);
    }
    return region;
}

RectRegion RectRegion::fromRects(std::span<const PixelRect> rects) {
    std::vector<std::int32_t> edges;
    edges.reserve(rects.size() * 2);
    for (const PixelRect& r : rects) {
        if (!r.empty()) {
            edges.push_back(r.top);
            edges.push_back(r.bottom);
        }
    }
    // Between two neighbouring distinct edges no rectangle starts or ends, so each one covers such
    // a strip fully or not at all.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    RectRegion region;
    std::vector<std::pair<std::int32_t, std::int32_t>> spans;
    std::vector<std::pair<std::int32_t, std::int32_t>> previousSpans;
    std::size_t previousBandStart = 0;
    std::int32_t previousBottom = std::numeric_limits<std::int32_t>::min();
    // {0,0,2,2} with {1,1,3,3} has the edges 0, 1, 2, 3 and gives three bands: 0 to 2, 0 to 3 and
    // 1 to 3 across.
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const std::int32_t top = edges[i];
        const std::int32_t bottom = edges[i + 1];
        spans.clear();
        for (const PixelRect& r : rects) {
            if (!r.empty() && r.top <= top && r.bottom >= bottom) {
                spans.emplace_back(r.left, r.right);
            }
        }
        // A gap between rectangles leaves previousBottom behind, so the next band cannot be joined
        // across it.
        if (spans.empty()) {
            continue;
        }
        std::sort(spans.begin(), spans.end());
        std::size_t merged = 0;
        for (std::size_t k = 1; k < spans.size(); ++k) {
            // Spans that only touch are joined too: 0-2 and 2-5 become 0-5. Without that, equal
            // pixel sets could have different lists.
            if (spans[k].first <= spans[merged].second) {
                spans[merged].second = std::max(spans[merged].second, spans[k].second);
            } else {
                spans[++merged] = spans[k];
            }
        }
        spans.resize(merged + 1);
        // Rows with the same spans as the band just above grow that band.
        if (top == previousBottom && spans == previousSpans) {
            for (std::size_t k = previousBandStart; k < region.rects_.size(); ++k) {
                region.rects_[k].bottom = bottom;
            }
        } else {
            previousBandStart = region.rects_.size();
            for (const auto& [left, right] : spans) {
                region.rects_.push_back({left, top, right, bottom});
            }
            previousSpans = spans;
        }
        previousBottom = bottom;
    }
    return region;
}

PixelRect RectRegion::bounds() const {
    PixelRect box;
    for (const PixelRect& r : rects_) {
        box = box.united(r);
    }
    return box;
}

bool RectRegion::contains(std::int32_t x, std::int32_t y) const {
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const PixelRect& r) { return r.contains(x, y); });
}

std::int64_t RectRegion::area() const {
    std::int64_t total = 0;
    for (const PixelRect& r : rects_) {
        // The cast comes before the multiplication, so the product is formed in 64 bits.
        total += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
    }
    return total;
}

void RectRegion::offset(std::int32_t dx, std::int32_t dy) {
    for (PixelRect& r : rects_) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

RectRegion RectRegion::united(const RectRegion& other) const {
    std::vector<PixelRect> all = rects_;
    all.insert(all.end(), other.rects_.begin(), other.rects_.end());
    return fromRects(all);
}

}  // namespace velmora::platform
