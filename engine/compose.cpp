// Masked and bevelled objects composed into the cached images they are drawn from.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/compose.h"
#include "engine/pixels.h"

namespace wob {

using namespace pixels;

namespace {

// Scales n pixels of `d` by the alpha of the mask pixels `m`: under opaque runs the picture stays,
// under empty ones it goes, in between it is scaled.
void maskRow(uint8_t* d, const uint8_t* m, int n) {
    for (int i = 0; i < n;) {
        const uint32_t ma = m[size_t(i) * 4 + 3];
        if (ma == 255) {
            i += opaqueRun(m + size_t(i) * 4, n - i);
        } else if (ma == 0) {
            int k = clearRun(m + size_t(i) * 4, n - i);
            std::memset(d + size_t(i) * 4, 0, size_t(k) * 4);
            i += k;
        } else {
            uint8_t* q = d + size_t(i) * 4;
            for (int k = 0; k < 4; ++k) q[k] = uint8_t(div255(q[k] * ma));
            ++i;
        }
    }
}

// Masks `img` as drawing `mask` at (ox, oy), with alpha a256 / 256, into an empty image and masking
// by that would, without the image in between.
void maskByImage(Image& img, const Image& mask, int ox, int oy, uint32_t a256) {
    const int W = img.w;
    const int x0 = std::clamp(ox, 0, W), x1 = std::clamp(ox + mask.w, x0, W);
    for (int y = 0; y < img.h; ++y) {
        uint8_t* d = img.row(y);
        const int my = y - oy;
        if (my < 0 || my >= mask.h || x1 == x0 || a256 == 0) {
            std::memset(d, 0, size_t(W) * 4);
            continue;
        }
        std::memset(d, 0, size_t(x0) * 4);
        std::memset(d + size_t(x1) * 4, 0, size_t(W - x1) * 4);
        const uint8_t* m = mask.row(my) + size_t(x0 - ox) * 4;
        if (a256 >= 256) {
            maskRow(d + size_t(x0) * 4, m, x1 - x0);
            continue;
        }
        for (int x = 0; x < x1 - x0; ++x) {
            const uint32_t ma = (m[x * 4 + 3] * a256) >> 8;
            uint8_t* q = d + size_t(x0 + x) * 4;
            for (int k = 0; k < 4; ++k) q[k] = uint8_t(div255(q[k] * ma));
        }
    }
}

}  // namespace

DisplayObject::Cache composeObject(const DisplayObject& obj) {
    DisplayObject::Cache cache;
    const DisplayObject* parent = obj.parent();
    Affine parentInv = parent ? parent->stageTransform().inverse() : Affine{};
    // Where the object lies in its parent's space, clipped to its mask.
    Rect r = obj.localTransform().mapRect(obj.contentBounds());
    DisplayObject* mask = obj.mask();
    Affine maskToParent;
    if (mask) {
        maskToParent = parentInv * mask->stageTransform();
        if (mask->parent() == parent) maskToParent = mask->localTransform();
        r = r.intersect(maskToParent.mapRect(mask->contentBounds()));
    }
    if (r.w <= 0 || r.h <= 0) return cache;
    const double s = kContentScale;
    double x0 = std::floor(r.x * s) / s, y0 = std::floor(r.y * s) / s;
    int W = int(std::ceil((r.right() - x0) * s)), H = int(std::ceil((r.bottom() - y0) * s));
    Affine toCache = Affine::scale(s, s) * Affine::translate(-x0, -y0);
    std::vector<DrawCmd> cmds;
    walk(obj, Affine{}, 1.0, cmds, &obj, true);
    // `walk` gives the object's content in its parent's space (its own transform included).
    auto img = std::make_shared<Image>();
    img->w = W;
    img->h = H;
    img->id = Image::nextId();
    size_t first = 0;
    if (RowPlacement rp; !cmds.empty() && coverPlacement(cmds[0], toCache * cmds[0].toStage, W, H, rp)) {
        // An opaque picture under the whole image (a piece's picture): its rows are the start, with
        // no empty image to draw them onto.
        const Image& pic = *cmds[0].img;
        img->px.reserve(size_t(W) * size_t(H) * 4);
        for (int y = 0; y < H; ++y) {
            const uint8_t* from = pic.row(y - rp.oy) + size_t(-rp.ox) * 4;
            img->px.insert(img->px.end(), from, from + size_t(W) * 4);
        }
        first = 1;
    } else {
        img->px.assign(size_t(W) * size_t(H) * 4, 0);
    }
    for (size_t i = first; i < cmds.size(); ++i)
        drawImage(*img, *cmds[i].img, toCache * cmds[i].toStage, cmds[i].alpha);
    if (mask) {
        std::vector<DrawCmd> mc;
        walk(*mask, Affine{}, 1.0, mc, mask, true);
        // The mask's content comes in the mask's parent's space; bring it into the object's parent's.
        Affine maskParentToParent = mask->parent() == parent || !mask->parent()
                                        ? Affine{}
                                        : parentInv * mask->parent()->stageTransform();
        RowPlacement rp;
        if (mc.size() == 1) rp = rowPlacement(toCache * maskParentToParent * mc[0].toStage);
        if (rp.ok) {
            // A single bitmap at a whole-pixel offset (the usual piece shape): masked by it directly.
            const DrawCmd& c = mc[0];
            maskByImage(*img, *c.img, rp.ox, rp.oy, c.alpha > 0 ? alpha256Of(c.alpha) : 0);
        } else {
            Image m(W, H);
            for (auto& c : mc) drawImage(m, *c.img, toCache * maskParentToParent * c.toStage, c.alpha);
            maskRow(img->px.data(), m.px.data(), W * H);
        }
    }
    for (auto& f : obj.filters()) applyBevel(*img, f, s);
    img->updateOpaque();
    cache.image = img;
    cache.rect = {x0, y0, W / s, H / s};
    return cache;
}

}  // namespace wob