#pragma once
// Where a frame differs from the one drawn before it. Each frame is its list of draws, bottom to top;
// the draws common to both lists in the same order (the longest such run) land on the same pixels in
// the same order, so only the boxes of the others can show anything new: where a draw went, where it
// came to, where it changed. Those boxes, merged into a few rectangles, are what is drawn again.
#include <cstdint>
#include <vector>

#include "engine/geometry.h"

namespace wob {

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    long long area() const { return empty() ? 0 : (long long)w * h; }
    PixelRect unite(const PixelRect& o) const;
    PixelRect intersect(const PixelRect& o) const;
    bool touches(const PixelRect& o, int gap = 0) const;  // overlap, or less than `gap` pixels apart
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The whole output pixels a rectangle touches.
PixelRect pixelsOf(const Rect& r);

struct DrawnItem {
    uint64_t image = 0;  // the image's id; 0 never matches anything
    Affine m;            // image pixels -> output pixels
    int alpha = 255;
    PixelRect box;       // the output pixels the draw can change
    bool around = false; // the scene around the stage: only outside the stage does it show
    bool operator==(const DrawnItem& o) const {
        return image != 0 && image == o.image && alpha == o.alpha && m.a == o.m.a && m.b == o.m.b &&
               m.c == o.m.c && m.d == o.m.d && m.tx == o.m.tx && m.ty == o.m.ty;
    }
};

// The rectangles to draw again, at most `maxRects` of them (more are merged into their bounding box);
// empty when the frames are the same.
std::vector<PixelRect> changedAreas(const std::vector<DrawnItem>& before, const std::vector<DrawnItem>& after,
                                    size_t maxRects = 12);

// Merges overlapping or nearby rectangles (and any pair whose union wastes little) until none are left.
void mergeRects(std::vector<PixelRect>& rects, size_t maxRects);

}  // namespace wob
