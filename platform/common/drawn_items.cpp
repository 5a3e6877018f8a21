/*
 * Turns a frame's draw commands into the output-pixel items that frames are compared by, dropping
 * those that would show nothing.
 */
#include "platform/common/drawn_items.h"

#include <algorithm>
#include <cmath>

namespace wob {

void drawnItems(const std::vector<DrawCmd>& cmds, const Letterbox& lb, const PixelRect& shown,
                std::vector<DrawnItem>& items, std::vector<const DrawCmd*>& from) {
    // Both lists grow together: from[i] is the command behind items[i], and points into cmds, so
    // it lasts only while cmds is left unchanged.
    items.clear();
    from.clear();
    const Affine toOutput{lb.scale, 0, 0, lb.scale, lb.offX, lb.offY};
    for (const DrawCmd& c : cmds) {
        if (!c.img || c.img->w <= 0 || c.img->h <= 0) continue;
        const int alpha = int(std::lround(std::clamp(c.alpha, 0.0, 1.0) * 255));
        if (alpha == 0) continue;
        DrawnItem d;
        d.image = c.img->id;
        d.m = toOutput * c.toStage;
        d.alpha = alpha;
        d.around = c.around;
        const Rect r = d.m.mapRect({0, 0, double(c.img->w), double(c.img->h)});
        // Grown by a pixel on each side before rounding and clipping.
        d.box = pixelsOf({r.x - 1, r.y - 1, r.w + 2, r.h + 2}).intersect(shown);
        if (d.box.empty()) continue;
        items.push_back(d);
        from.push_back(&c);
    }
}

}  // namespace wob
