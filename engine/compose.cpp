#include "engine/compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wob {

namespace {

inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Walks a subtree, adding draw commands. `top` is drawn as plain content even if it is composed.
void walk(const DisplayObject& o, const Affine& parentM, double parentA, std::vector<DrawCmd>& out,
          const DisplayObject* top, bool ignoreTopFlags) {
    bool isTop = &o == top;
    if (!(isTop && ignoreTopFlags)) {
        if (!o.visible() || o.isMask()) return;
    }
    double a = (isTop && ignoreTopFlags) ? parentA : parentA * o.alpha();
    if (a <= 0) return;
    if (o.composed() && !(isTop && ignoreTopFlags)) {
        const auto& c = o.composedCache();
        if (c.image)
            out.push_back({c.image.get(),
                           parentM * Affine::translate(c.rect.x, c.rect.y) *
                               Affine::scale(1.0 / kContentScale, 1.0 / kContentScale),
                           a});
        return;
    }
    Affine m = parentM * o.localTransform();
    if (const Image* img = o.ownImage()) {
        Rect r = o.ownRect();
        if (img->w > 0 && img->h > 0)
            out.push_back({img, m * Affine::translate(r.x, r.y) * Affine::scale(r.w / img->w, r.h / img->h), a});
    }
    for (auto& c : o.children()) walk(*c, m, a, out, top, ignoreTopFlags);
}

void blendRowFast(uint8_t* d, const uint8_t* s, int n, uint32_t alpha256) {
    if (alpha256 >= 256) {
        for (int i = 0; i < n; ++i, d += 4, s += 4) {
            uint32_t sa = s[3];
            if (sa == 0) continue;
            if (sa == 255) {
                std::memcpy(d, s, 4);
                continue;
            }
            uint32_t inv = 255 - sa;
            d[0] = uint8_t(s[0] + div255(d[0] * inv));
            d[1] = uint8_t(s[1] + div255(d[1] * inv));
            d[2] = uint8_t(s[2] + div255(d[2] * inv));
            d[3] = uint8_t(sa + div255(d[3] * inv));
        }
        return;
    }
    for (int i = 0; i < n; ++i, d += 4, s += 4) {
        uint32_t sa = (s[3] * alpha256) >> 8;
        if (sa == 0) continue;
        uint32_t inv = 255 - sa;
        d[0] = uint8_t(((s[0] * alpha256) >> 8) + div255(d[0] * inv));
        d[1] = uint8_t(((s[1] * alpha256) >> 8) + div255(d[1] * inv));
        d[2] = uint8_t(((s[2] * alpha256) >> 8) + div255(d[2] * inv));
        d[3] = uint8_t(sa + div255(d[3] * inv));
    }
}

}  // namespace

void collectDrawList(const DisplayObject& root, std::vector<DrawCmd>& out) {
    walk(root, Affine{}, 1.0, out, nullptr, false);
}

void drawImage(Image& dst, const Image& src, const Affine& M, double alpha) {
    if (alpha <= 0 || src.w == 0 || src.h == 0) return;
    uint32_t a256 = uint32_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 256));
    const double eps = 1e-6;
    if (M.axisAligned() && std::abs(M.a - 1) < eps && std::abs(M.d - 1) < eps) {
        int ox = int(std::lround(M.tx)), oy = int(std::lround(M.ty));
        int x0 = std::max(0, ox), y0 = std::max(0, oy);
        int x1 = std::min(dst.w, ox + src.w), y1 = std::min(dst.h, oy + src.h);
        if (x1 <= x0 || y1 <= y0) return;
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = dst.row(y) + size_t(x0) * 4;
            const uint8_t* s = src.row(y - oy) + size_t(x0 - ox) * 4;
            if (src.opaque && a256 >= 256) std::memcpy(d, s, size_t(x1 - x0) * 4);
            else blendRowFast(d, s, x1 - x0, a256);
        }
        return;
    }
    // General path: map each destination pixel centre back into the source, bilinear.
    Rect box = M.mapRect({0, 0, double(src.w), double(src.h)});
    int x0 = std::max(0, int(std::floor(box.x))), y0 = std::max(0, int(std::floor(box.y)));
    int x1 = std::min(dst.w, int(std::ceil(box.right()))), y1 = std::min(dst.h, int(std::ceil(box.bottom())));
    if (x1 <= x0 || y1 <= y0) return;
    Affine inv = M.inverse();
    for (int y = y0; y < y1; ++y) {
        Point p = inv.apply(x0 + 0.5, y + 0.5);
        double sx = p.x - 0.5, sy = p.y - 0.5;
        uint8_t* d = dst.row(y) + size_t(x0) * 4;
        for (int x = x0; x < x1; ++x, d += 4, sx += inv.a, sy += inv.b) {
            if (sx <= -1 || sy <= -1 || sx >= src.w || sy >= src.h) continue;
            int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            double fx = sx - ix, fy = sy - iy;
            double acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                int qx = ix + (k & 1), qy = iy + (k >> 1);
                if (qx < 0 || qy < 0 || qx >= src.w || qy >= src.h) continue;
                double wgt = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                const uint8_t* s = src.row(qy) + size_t(qx) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += s[c] * wgt;
            }
            uint32_t sa = uint32_t(acc[3] * a256 / 256 + 0.5);
            if (sa == 0) continue;
            uint32_t inv255 = 255 - std::min(255u, sa);
            for (int c = 0; c < 3; ++c)
                d[c] = uint8_t(std::min(255u, uint32_t(acc[c] * a256 / 256 + 0.5) + div255(d[c] * inv255)));
            d[3] = uint8_t(std::min(255u, sa + div255(d[3] * inv255)));
        }
    }
}

void renderTree(const DisplayObject& root, Image& target, double scale, uint32_t clearRgba) {
    target.clear(clearRgba);
    std::vector<DrawCmd> cmds;
    collectDrawList(root, cmds);
    Affine dev = Affine::scale(scale, scale);
    for (auto& c : cmds) drawImage(target, *c.img, dev * c.toStage, c.alpha);
}

namespace {

void boxBlur(std::vector<float>& v, int w, int h, int bw, int bh, int passes) {
    std::vector<float> tmp(v.size());
    auto pass1d = [&](const float* in, float* out, int n, int stride, int radiusL, int width) {
        // Window [i - radiusL, i - radiusL + width - 1]; outside counts as 0.
        double sum = 0;
        for (int k = -radiusL; k < -radiusL + width; ++k)
            if (k >= 0 && k < n) sum += in[size_t(k) * size_t(stride)];
        for (int i = 0; i < n; ++i) {
            out[size_t(i) * size_t(stride)] = float(sum / width);
            int add = i - radiusL + width, sub = i - radiusL;
            if (add >= 0 && add < n) sum += in[size_t(add) * size_t(stride)];
            if (sub >= 0 && sub < n) sum -= in[size_t(sub) * size_t(stride)];
        }
    };
    for (int p = 0; p < passes; ++p) {
        if (bw > 1)
            for (int y = 0; y < h; ++y) pass1d(&v[size_t(y) * size_t(w)], &tmp[size_t(y) * size_t(w)], w, 1, bw / 2, bw);
        else tmp = v;
        if (bh > 1)
            for (int x = 0; x < w; ++x) pass1d(&tmp[size_t(x)], &v[size_t(x)], h, w, bh / 2, bh);
        else v = tmp;
    }
}

}  // namespace

void applyBevel(Image& img, const BevelFilter& f, double scale) {
    if (f.strength <= 0 || img.w == 0 || img.h == 0) return;
    const int w = img.w, h = img.h;
    std::vector<float> blur(size_t(w) * size_t(h));
    for (size_t i = 0; i < blur.size(); ++i) blur[i] = img.px[i * 4 + 3] / 255.0f;
    int bw = std::max(1, int(std::lround(f.blurX * scale)));
    int bh = std::max(1, int(std::lround(f.blurY * scale)));
    boxBlur(blur, w, h, bw, bh, std::max(1, f.quality));
    double ang = f.angleDeg * M_PI / 180.0;
    double dx = std::cos(ang) * f.distance * scale, dy = std::sin(ang) * f.distance * scale;
    auto sample = [&](double sx, double sy) -> float {
        int ix = int(std::floor(sx)), iy = int(std::floor(sy));
        float fx = float(sx - ix), fy = float(sy - iy);
        auto at = [&](int qx, int qy) -> float {
            if (qx < 0 || qy < 0 || qx >= w || qy >= h) return 0.0f;
            return blur[size_t(qy) * size_t(w) + size_t(qx)];
        };
        return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
               (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
    };
    const float hr = float((f.highlightColor >> 16) & 255), hg = float((f.highlightColor >> 8) & 255),
                hb = float(f.highlightColor & 255);
    const float sr = float((f.shadowColor >> 16) & 255), sg = float((f.shadowColor >> 8) & 255),
                sb = float(f.shadowColor & 255);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = img.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            uint8_t a = p[3];
            if (a == 0) continue;
            float fwd = sample(x + dx, y + dy), back = sample(x - dx, y - dy);
            float diff = (fwd - back) * float(f.strength);
            if (diff == 0) continue;
            float hi = std::clamp(diff, 0.0f, 1.0f) * float(f.highlightAlpha);
            float sh = std::clamp(-diff, 0.0f, 1.0f) * float(f.shadowAlpha);
            float af = a / 255.0f;
            float c[3] = {float(p[0]), float(p[1]), float(p[2])};
            const float H[3] = {hr, hg, hb}, S[3] = {sr, sg, sb};
            for (int k = 0; k < 3; ++k) {
                c[k] = c[k] * (1 - hi) + H[k] * hi * af;  // inside the shape only: scaled by its alpha
                c[k] = c[k] * (1 - sh) + S[k] * sh * af;
                p[k] = uint8_t(std::clamp(std::lround(c[k]), 0L, long(a)));
            }
        }
    }
    if (f.knockout)
        for (size_t i = 0; i < img.px.size(); i += 4) img.px[i] = img.px[i + 1] = img.px[i + 2] = img.px[i + 3] = 0;
}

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
    auto img = std::make_shared<Image>(W, H);
    Affine toCache = Affine::scale(s, s) * Affine::translate(-x0, -y0);
    std::vector<DrawCmd> cmds;
    walk(obj, Affine{}, 1.0, cmds, &obj, true);
    // `walk` gives the object's content in its parent's space (its own transform included).
    for (auto& c : cmds) drawImage(*img, *c.img, toCache * c.toStage, c.alpha);
    if (mask) {
        Image m(W, H);
        std::vector<DrawCmd> mc;
        walk(*mask, Affine{}, 1.0, mc, mask, true);
        // The mask's content comes in the mask's parent's space; bring it into the object's parent's.
        Affine maskParentToParent = mask->parent() == parent || !mask->parent()
                                        ? Affine{}
                                        : parentInv * mask->parent()->stageTransform();
        for (auto& c : mc) drawImage(m, *c.img, toCache * maskParentToParent * c.toStage, c.alpha);
        for (size_t i = 0; i < img->px.size(); i += 4) {
            uint32_t ma = m.px[i + 3];
            if (ma == 255) continue;
            for (int k = 0; k < 4; ++k) img->px[i + k] = uint8_t(div255(img->px[i + k] * ma));
        }
    }
    for (auto& f : obj.filters()) applyBevel(*img, f, s);
    img->updateOpaque();
    cache.image = img;
    cache.rect = {x0, y0, W / s, H / s};
    return cache;
}

}  // namespace wob
