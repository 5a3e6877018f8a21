#include "platform/common/carried_layer.h"

#include <cmath>

namespace wob {

namespace {

// `y` is `x` moved (the same image, alpha and scale), by sx, sy.
bool moved(const DrawnItem& x, const DrawnItem& y, double& sx, double& sy) {
    if (x.image == 0 || x.image != y.image || x.alpha != y.alpha || x.around || y.around || x.m.a != y.m.a ||
        x.m.b != y.m.b || x.m.c != y.m.c || x.m.d != y.m.d)
        return false;
    sx = y.m.tx - x.m.tx;
    sy = y.m.ty - x.m.ty;
    return true;
}

// The shift is compared loosely: a piece and its shadow reach their places through different sums.
bool same(double a, double b) { return std::abs(a - b) <= 1e-6; }

// `b` is `a` moved, every draw alike, by dx, dy.
bool movedAlike(const DrawnItem* a, const DrawnItem* b, size_t n, double& dx, double& dy) {
    for (size_t i = 0; i < n; ++i) {
        double sx = 0, sy = 0;
        if (!moved(a[i], b[i], sx, sy) || (i > 0 && !(same(sx, dx) && same(sy, dy)))) return false;
        dx = sx;
        dy = sy;
    }
    return n > 0;
}

bool within(const DrawnItem* items, size_t n, const PixelRect& shown) {
    for (size_t i = 0; i < n; ++i) {
        const PixelRect& b = items[i].box;
        if (b.x <= shown.x || b.y <= shown.y || b.x + b.w >= shown.x + shown.w || b.y + b.h >= shown.y + shown.h)
            return false;
    }
    return true;
}

}  // namespace

CarriedLayer::Frame CarriedLayer::next(const std::vector<DrawnItem>& now, bool held, bool whole,
                                       const PixelRect& shown) {
    Frame f;
    const size_t n = now.size();
    f.below = n;
    if (active_) {
        // The layer goes on while the top of the frame is its draws moved alike, whatever changes below.
        const size_t k = layer_.size();
        if (held && !whole && n >= k && movedAlike(layer_.data(), now.data() + (n - k), k, f.dx, f.dy) &&
            within(now.data() + (n - k), k, shown)) {
            f.below = n - k;
            f.layer = true;
        } else {
            active_ = false;
            layer_.clear();
        }
    }
    if (!active_ && held && !whole && before_.size() == n && n > 1) {
        // Made from the top draws that moved alike since the last frame (a frame of their own, two
        // running), over at least one that did not.
        size_t k = 0;
        double dx = 0, dy = 0;
        for (double sx, sy; k + 1 < n && moved(before_[n - 1 - k], now[n - 1 - k], sx, sy); ++k) {
            if (k == 0 && sx == 0 && sy == 0) break;
            if (k > 0 && !(same(sx, dx) && same(sy, dy))) break;
            dx = sx;
            dy = sy;
        }
        if (k > 0 && within(now.data() + (n - k), k, shown)) {
            active_ = true;
            layer_.assign(now.begin() + long(n - k), now.end());
            f.below = n - k;
            f.layer = f.made = true;
        }
    }
    before_ = now;
    return f;
}

PixelRect CarriedLayer::box() const {
    PixelRect r;
    for (const DrawnItem& d : layer_) r = r.unite(d.box);
    return r;
}

void CarriedLayer::reset() {
    before_.clear();
    layer_.clear();
    active_ = false;
}

}  // namespace wob
