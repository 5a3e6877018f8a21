/*
 * Finds the output rectangles to draw again between two frames. changedAreas strips the draws
 * common to both ends of the lists, matches the middle by longest common subsequence, and hands
 * the boxes of unmatched draws, old and new, to mergeRects.
 */
#include "platform/common/damage.h"

#include <algorithm>
#include <cmath>

namespace wob {

// An empty side is ignored, so a default PixelRect can start a running union without pulling it to
// 0,0.
PixelRect PixelRect::unite(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    int l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(x + w, o.x + o.w) - l, std::max(y + h, o.y + o.h) - t};
}

PixelRect PixelRect::intersect(const PixelRect& o) const {
    int l = std::max(x, o.x), t = std::max(y, o.y);
    int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    if (r <= l || b <= t) return {l, t, 0, 0};
    return {l, t, r - l, b - t};
}

bool PixelRect::touches(const PixelRect& o, int gap) const {
    return x < o.x + o.w + gap && o.x < x + w + gap && y < o.y + o.h + gap && o.y < y + h + gap;
}

// Rounds outwards: x 1.5 with width 2 covers pixels 1 to 3, so w is 3. The negated test also turns
// a NaN size into the empty result.
PixelRect pixelsOf(const Rect& r) {
    if (!(r.w > 0 && r.h > 0)) return {};
    int l = int(std::floor(r.x)), t = int(std::floor(r.y));
    int rr = int(std::ceil(r.right())), b = int(std::ceil(r.bottom()));
    return {l, t, rr - l, b - t};
}

void mergeRects(std::vector<PixelRect>& rects, size_t maxRects) {
    std::erase_if(rects, [](const PixelRect& r) { return r.empty(); });
    bool merged = true;
    // Each merge restarts the scan, because the grown rectangle may now meet one already passed
    // over; it also removes a rectangle, so the loop ends.
    while (merged) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                // Two 30x10 boxes side by side, 10 pixels apart, fail the touch test, but their
                // union is 700 against 600: 2100 <= 2400, so they merge.
                PixelRect u = rects[i].unite(rects[j]);
                // Merged when they meet, or when drawing the union wastes little next to drawing both.
                if (rects[i].touches(rects[j], 8) || u.area() * 3 <= (rects[i].area() + rects[j].area()) * 4) {
                    rects[i] = u;
                    rects.erase(rects.begin() + long(j));
                    merged = true;
                    break;
                }
            }
    }
    if (rects.size() > maxRects) {
        PixelRect all;
        for (auto& r : rects) all = all.unite(r);
        rects = {all};
    }
}

std::vector<PixelRect> changedAreas(const std::vector<DrawnItem>& before, const std::vector<DrawnItem>& after,
                                    size_t maxRects) {
    // The same draws at both ends are common; the longest common run is looked for in between.
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    size_t tail = 0;
    // Stops short of the head, so no draw counts at both ends: [A] against [A, A] gives head 1,
    // tail 0.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const size_t n = before.size() - head - tail, m = after.size() - head - tail;
    std::vector<bool> keptBefore(n, false), keptAfter(m, false);
    // Bounds the table's size. A larger middle keeps nothing, so all its boxes are drawn again.
    // Within the limit a common run is at most 500 long, which fits uint16_t.
    if (n > 0 && m > 0 && n * m <= 250000) {
        // Longest common subsequence, from the end so that it can be read forwards.
        std::vector<uint16_t> len((n + 1) * (m + 1), 0);
        auto at = [&](size_t i, size_t j) -> uint16_t& { return len[i * (m + 1) + j]; };
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) = before[head + i] == after[head + j] ? uint16_t(at(i + 1, j + 1) + 1)
                                                               : std::max(at(i + 1, j), at(i, j + 1));
        for (size_t i = 0, j = 0; i < n && j < m;) {
            if (before[head + i] == after[head + j]) {
                keptBefore[i++] = true;
                keptAfter[j++] = true;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    std::vector<PixelRect> out;
    for (size_t i = 0; i < n; ++i)
        if (!keptBefore[i]) out.push_back(before[head + i].box);
    for (size_t j = 0; j < m; ++j)
        if (!keptAfter[j]) out.push_back(after[head + j].box);
    mergeRects(out, maxRects);
    return out;
}

}  // namespace wob
