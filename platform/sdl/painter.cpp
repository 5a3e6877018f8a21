#include "platform/sdl/painter.h"

#include <algorithm>
#include <cmath>

#include "engine/compose.h"
#include "engine/parallel.h"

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
    cmds_.clear();
    // A screen just built has many composed objects to make (a board's pieces): several at once.
    if (stage.root()) DisplayObject::composeStale(*stage.root(), workThreads());
    collectFrame(stage, lb.view, cmds_);
    now.clear();
    images.clear();
    const PixelRect all = outputPixels(lb, lb.view);
    shownBox = stage.upright() ? all : outputPixels(lb, stage.visibleArea()).intersect(all);
    groundBox = stage.upright() ? PixelRect{} : stagePixels(lb);
    held = stage.pointerHeld();
    const Affine toOut{lb.scale, 0, 0, lb.scale, lb.offX, lb.offY};
    for (const DrawCmd& c : cmds_) {
        if (!c.img || c.img->w <= 0 || c.img->h <= 0) continue;
        int a8 = int(std::lround(std::clamp(c.alpha, 0.0, 1.0) * 255));
        if (a8 == 0) continue;
        DrawnItem d;
        d.image = c.img->id;
        d.m = toOut * c.toStage;
        d.alpha = a8;
        d.around = c.around;
        // A pixel around the image, for filtering and rounding to whole pixels.
        Rect r = d.m.mapRect({0, 0, double(c.img->w), double(c.img->h)});
        d.box = pixelsOf({r.x - 1, r.y - 1, r.w + 2, r.h + 2}).intersect(shownBox);
        if (d.box.empty()) continue;
        now.push_back(d);
        images.push_back(c.img);
    }
    cmds_.clear();
}

size_t LayerHead::next(const DrawList& list, bool whole) {
    size_t head = 0;
    while (head < list.before.size() && head < list.now.size() && list.before[head] == list.now[head]) ++head;
    last_ = recorded_;
    recorded_ = whole ? 0 : head;
    head_ = head;
    return head;
}

void wholeIfMost(std::vector<PixelRect>& areas, const PixelRect& all) {
    long long changed = 0;
    for (auto& a : areas) changed += a.area();
    if (changed * 10 > all.area() * 7) areas = {all};
}

}  // namespace wob
