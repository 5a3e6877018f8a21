/*
 * Turns a stage into a list of draws in output pixels, and decides how much of the last picture
 * can be reused. The backdrop rule compares this frame's list with the previous one, so it relies
 * on both being kept in drawing order.
 */
#include "platform/sdl/painter.h"

#include <algorithm>
#include <cmath>

#include "engine/compose.h"
#include "engine/parallel.h"
#include "platform/common/drawn_items.h"

namespace wob {

PixelRect stagePixels(const Letterbox& lb) {
    Rect r = lb.stageRect();
    return {int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.w)), int(std::lround(r.h))};
}

PixelRect outputPixels(const Letterbox& lb, const Rect& r) {
    Rect o = lb.toOutput(r);
    const int x0 = int(std::lround(o.x)), y0 = int(std::lround(o.y));
    return {x0, y0, int(std::lround(o.right())) - x0, int(std::lround(o.bottom())) - y0};
}

void DrawList::list(Stage& stage, const Letterbox& lb) {
    // A screen just built has many composed objects to make (a board's pieces): several at once.
    if (stage.root()) DisplayObject::composeStale(*stage.root(), workThreads());
    cmds_.clear();
    collectFrame(stage, lb.view, cmds_);
    const PixelRect all = outputPixels(lb, lb.view);
    shownBox = stage.upright() ? all : outputPixels(lb, stage.visibleArea()).intersect(all);
    groundBox = stage.upright() ? PixelRect{} : stagePixels(lb);
    held = stage.pointerHeld();
    drawnItems(cmds_, lb, shownBox, now, from_);
    images.clear();
    for (const DrawCmd* c : from_) images.push_back(c->img);
}

// A whole frame records 0, so the next frame's nonzero count cannot match it and a backdrop has to
// wait one frame more.
size_t BackdropRule::stillBelow(const DrawList& list, bool whole) {
    size_t still = 0;
    while (still < list.before.size() && still < list.now.size() && list.before[still] == list.now[still]) ++still;
    last_ = recorded_;
    recorded_ = whole ? 0 : still;
    still_ = still;
    return still;
}

void wholeIfMost(std::vector<PixelRect>& areas, const PixelRect& all) {
    long long changed = 0;
    for (auto& a : areas) changed += a.area();
    // Above 70 percent: of 1000000 pixels, 700001 changed gives one whole area, 700000 does not.
    // Overlaps count twice.
    if (changed * 10 > all.area() * 7) areas = {all};
}

}  // namespace wob
