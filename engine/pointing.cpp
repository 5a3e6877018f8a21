/*
 * Searches an object's stage bounds for a point that passes a test, from the middle outwards; the
 * two public finders differ only in their test.
 */
#include "engine/pointing.h"

namespace wob {

std::optional<Point> pointNearMiddle(const DisplayObject* o, const std::function<bool(Point)>& good) {
    if (!o || !o->visible()) return std::nullopt;
    const Rect b = o->stageBounds();
    const Point c{b.x + b.w / 2, b.y + b.h / 2};
    if (good(c)) return c;
    for (int ring = 1; ring <= 8; ++ring)
        for (int i = -ring; i <= ring; ++i)
            for (int j = -ring; j <= ring; ++j) {
                // For bounds 180 wide the step is 10, so ring 8 reaches 80 of the 90 from middle
                // to edge.
                const Point p{c.x + i * b.w / 18, c.y + j * b.h / 18};
                if (good(p)) return p;
            }
    return std::nullopt;
}

std::optional<Point> grabPoint(const DisplayObject* o) {
    return pointNearMiddle(o, [o](Point p) { return o->hitTestPoint(p.x, p.y); });
}

std::optional<Point> tapPoint(const Stage& stage, const DisplayObject* o) {
    return pointNearMiddle(o, [&](Point p) {
        // The hit may be a descendant of `o`, so the climb through its parents counts that too.
        for (const DisplayObject* t = stage.hitTarget(p.x, p.y); t; t = t->parent())
            if (t == o) return true;
        return false;
    });
}

}  // namespace wob
