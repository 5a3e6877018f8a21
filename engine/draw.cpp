// The software compositor: the draw list of a tree, and images drawn onto images (copied rows, blended
// rows, scaled and general bilinear paths).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/compose.h"
#include "engine/pixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wob {

using namespace pixels;

namespace pixels {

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

namespace {

#if defined(__SSE2__)
// Source-over of four pixels, the source scaled by alpha256 / 256 below 256: the same integer steps
// as one pixel at a time (every product fits 16 bits), so the result is the same to the bit.
inline void blend4(uint8_t* d, const uint8_t* s, uint32_t alpha256, const uint8_t* under) {
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under));
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
        __m128i p = half ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
        const __m128i q = half ? _mm_unpackhi_epi8(dv, zero) : _mm_unpacklo_epi8(dv, zero);
        if (alpha256 < 256) p = _mm_srli_epi16(_mm_mullo_epi16(p, _mm_set1_epi16(short(alpha256))), 8);
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(q, _mm_sub_epi16(c255, sa)), c128);
        out[half] = _mm_add_epi16(p, _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(out[0], out[1]));
}
#endif

}  // namespace

void blendRow(uint8_t* d, const uint8_t* s, int n, uint32_t alpha256) {
    int i = 0;
    if (alpha256 >= 256) {
        while (i < n) {
            uint32_t sa = s[i * 4 + 3];
            if (sa == 255) {
                int k = opaqueRun(s + i * 4, n - i);
                std::memcpy(d + i * 4, s + i * 4, size_t(k) * 4);
                i += k;
                continue;
            }
            if (sa == 0) {
                i += clearRun(s + i * 4, n - i);
                continue;
            }
#if defined(__SSE2__)
            // Soft edges and shadows: four at a time (an opaque or clear pixel among them comes out
            // as it would alone).
            if (i + 4 <= n) {
                blend4(d + i * 4, s + i * 4, 256, d + i * 4);
                i += 4;
                continue;
            }
#endif
            uint8_t* q = d + i * 4;
            const uint8_t* p = s + i * 4;
            uint32_t inv = 255 - sa;
            q[0] = uint8_t(p[0] + div255(q[0] * inv));
            q[1] = uint8_t(p[1] + div255(q[1] * inv));
            q[2] = uint8_t(p[2] + div255(q[2] * inv));
            q[3] = uint8_t(sa + div255(q[3] * inv));
            ++i;
        }
        return;
    }
    while (i < n) {
        const uint8_t* p = s + i * 4;
        if (p[3] == 0) {
            i += clearRun(p, n - i);
            continue;
        }
        uint8_t* q = d + i * 4;
#if defined(__SSE2__)
        if (i + 4 <= n) {
            blend4(q, p, alpha256, q);
            i += 4;
            continue;
        }
#endif
        ++i;
        uint32_t sa = (p[3] * alpha256) >> 8;
        if (sa == 0) continue;
        uint32_t inv = 255 - sa;
        q[0] = uint8_t(((p[0] * alpha256) >> 8) + div255(q[0] * inv));
        q[1] = uint8_t(((p[1] * alpha256) >> 8) + div255(q[1] * inv));
        q[2] = uint8_t(((p[2] * alpha256) >> 8) + div255(q[2] * inv));
        q[3] = uint8_t(sa + div255(q[3] * inv));
    }
}

}  // namespace pixels

namespace {

// Fills the image with one colour, as Image::clear does, a row at a time.
void fillImage(Image& img, uint32_t rgba) {
    const uint8_t c[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
    img.opaque = c[3] == 255;
    if (img.w <= 0 || img.h <= 0) return;
    uint8_t* first = img.row(0);
    for (int x = 0; x < img.w; ++x) std::memcpy(first + x * 4, c, 4);
    for (int y = 1; y < img.h; ++y) std::memcpy(img.row(y), first, size_t(img.w) * 4);
}

}  // namespace

void collectDrawList(const DisplayObject& root, std::vector<DrawCmd>& out) {
    walk(root, Affine{}, 1.0, out, nullptr, false);
}

// Scaled but neither turned nor mirrored: the general path's bilinear samples, worked out in fixed point
// (weights in 256ths). For each row the two source rows are mixed once across the columns it reads (15
// bits a channel, nothing outside the image), then each pixel mixes its two columns, four channels at a
// time where SSE2 is there. A pop-in or a picture drawn at another size costs a few operations a pixel;
// the result agrees with the general path to a level.
static void drawScaled(Image& dst, const Image& src, const Affine& M, uint32_t a256, int x0, int y0, int x1, int y1) {
    const Affine inv = M.inverse();
    const int n = x1 - x0;
    std::vector<int> colX(static_cast<size_t>(n));  // the left source column, from -1; INT_MIN: none
    std::vector<uint16_t> colF(static_cast<size_t>(n));
    int lo = src.w, hi = -1;
    for (int x = x0; x < x1; ++x) {
        const double sx = inv.a * (x + 0.5) + inv.tx - 0.5;
        const size_t i = size_t(x - x0);
        if (sx <= -1 || sx >= src.w) {
            colX[i] = std::numeric_limits<int>::min();
            continue;
        }
        const int ix = int(std::floor(sx));
        colX[i] = ix;
        colF[i] = uint16_t(std::lround((sx - ix) * 256));
        if (colF[i] == 256) {  // rounds up to the next column
            colX[i] = ix + 1;
            colF[i] = 0;
        }
        lo = std::min(lo, colX[i]);
        hi = std::max(hi, colX[i] + 1);
    }
    if (hi < lo) return;
    // mixed[(j + 1) * 4 + c]: source column j (-1 .. w) mixed down the two rows; outside the image 0.
    std::vector<uint16_t> mixed(size_t(src.w + 2) * 4 + 8, 0);
    const int j0 = std::max(0, lo), j1 = std::min(src.w - 1, hi);
    for (int y = y0; y < y1; ++y) {
        const double sy = inv.d * (y + 0.5) + inv.ty - 0.5;
        if (sy <= -1 || sy >= src.h) continue;
        int iy = int(std::floor(sy));
        uint32_t fy = uint32_t(std::lround((sy - iy) * 256));
        if (fy == 256) {
            ++iy;
            fy = 0;
        }
        const uint8_t* r0 = iy >= 0 && iy < src.h ? src.row(iy) : nullptr;
        const uint8_t* r1 = iy + 1 >= 0 && iy + 1 < src.h ? src.row(iy + 1) : nullptr;
        if (j1 >= j0) {
            uint16_t* m = mixed.data() + size_t(j0 + 1) * 4;
            const size_t count = size_t(j1 - j0 + 1) * 4;
            const uint8_t* p0 = r0 ? r0 + size_t(j0) * 4 : nullptr;
            const uint8_t* p1 = r1 ? r1 + size_t(j0) * 4 : nullptr;
            const uint32_t w0 = 256 - fy, w1 = fy;
            size_t k = 0;
#if defined(__SSE2__)
            if (p0 && p1) {
                const __m128i zero = _mm_setzero_si128(), a = _mm_set1_epi16(short(w0)), b = _mm_set1_epi16(short(w1));
                for (; k + 8 <= count; k += 8) {
                    __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + k)), zero);
                    __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + k)), zero);
                    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(u, a), _mm_mullo_epi16(v, b));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + k), _mm_srli_epi16(sum, 1));
                }
            }
#endif
            for (; k < count; ++k) m[k] = uint16_t(((p0 ? p0[k] * w0 : 0) + (p1 ? p1[k] * w1 : 0)) >> 1);
        }
        uint8_t* d = dst.row(y) + size_t(x0) * 4;
        for (int i = 0; i < n; ++i, d += 4) {
            const int ix = colX[size_t(i)];
            if (ix == std::numeric_limits<int>::min()) continue;
            const uint16_t* c0 = mixed.data() + size_t(ix + 1) * 4;  // columns ix and ix + 1
            if ((c0[3] | c0[7]) == 0) continue;  // nothing there (most of a thin line's canvas)
            const uint32_t fx = colF[size_t(i)];
            uint32_t acc[4];  // 32768 times the sample
#if defined(__SSE2__)
            {
                __m128i pair = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0 + 4)));
                __m128i sum = _mm_madd_epi16(pair, _mm_set1_epi32(int((fx << 16) | (256 - fx))));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), sum);
            }
#else
            for (int c = 0; c < 4; ++c) acc[c] = c0[c] * (256 - fx) + c0[c + 4] * fx;
#endif
            if (acc[3] == 0) continue;
            if (a256 >= 256 && acc[3] >= 255u * 32768 - 16384) {
                for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255u, (acc[c] + 16384) >> 15));
                d[3] = 255;
                continue;
            }
            const uint32_t sa = uint32_t((uint64_t(acc[3]) * a256 + (uint64_t(1) << 22)) >> 23);
            if (sa == 0) continue;
            const uint32_t inv255 = 255 - std::min(255u, sa);
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = uint32_t((uint64_t(acc[c]) * a256 + (uint64_t(1) << 22)) >> 23);
                d[c] = uint8_t(std::min(255u, v + div255(d[c] * inv255)));
            }
            d[3] = uint8_t(std::min(255u, sa + div255(d[3] * inv255)));
        }
    }
}

void drawImage(Image& dst, const Image& src, const Affine& M, double alpha) {
    if (alpha <= 0 || src.w == 0 || src.h == 0 || !src.hasPixels()) return;
    uint32_t a256 = alpha256Of(alpha);
    if (RowPlacement rp = rowPlacement(M); rp.ok) {
        const int ox = rp.ox, oy = rp.oy;
        int x0 = std::max(0, ox), y0 = std::max(0, oy);
        int x1 = std::min(dst.w, ox + src.w), y1 = std::min(dst.h, oy + src.h);
        if (x1 <= x0 || y1 <= y0) return;
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = dst.row(y) + size_t(x0) * 4;
            const uint8_t* s = src.row(y - oy) + size_t(x0 - ox) * 4;
            if (src.opaque && a256 >= 256) std::memcpy(d, s, size_t(x1 - x0) * 4);
            else blendRow(d, s, x1 - x0, a256);
        }
        return;
    }
    // General path: map each destination pixel centre back into the source, bilinear.
    Rect box = M.mapRect({0, 0, double(src.w), double(src.h)});
    int x0 = std::max(0, int(std::floor(box.x))), y0 = std::max(0, int(std::floor(box.y)));
    int x1 = std::min(dst.w, int(std::ceil(box.right()))), y1 = std::min(dst.h, int(std::ceil(box.bottom())));
    if (x1 <= x0 || y1 <= y0) return;
    if (M.axisAligned() && M.a > 0 && M.d > 0) {
        drawScaled(dst, src, M, a256, x0, y0, x1, y1);
        return;
    }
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
    std::vector<DrawCmd> cmds;
    collectDrawList(root, cmds);
    Affine dev = Affine::scale(scale, scale);
    // An opaque picture that covers the whole target at the bottom (a background) overwrites every
    // pixel of the fill, so the fill is left out; the target keeps the flag the fill would give it.
    RowPlacement rp;
    if (!cmds.empty() && coverPlacement(cmds[0], dev * cmds[0].toStage, target.w, target.h, rp))
        target.opaque = (clearRgba & 255) == 255;
    else fillImage(target, clearRgba);
    for (auto& c : cmds) drawImage(target, *c.img, dev * c.toStage, c.alpha);
}

}  // namespace wob

namespace wob {

void collectFrame(Stage& stage, const Rect& view, std::vector<DrawCmd>& out) {
    if (stage.upright()) {
        DisplayObject* pic = stage.turnPicture();
        if (!pic) return;
        const Rect b = pic->localTransform().mapRect(pic->contentBounds());
        if (b.empty() || view.empty()) return;
        // Covers the whole screen, whatever its shape; what matters in it lies near its middle.
        const double k = std::max(view.w / b.w, view.h / b.h);
        const Affine fit = Affine::translate(view.x + view.w / 2, view.y + view.h / 2) * Affine::scale(k, k) *
                           Affine::translate(-(b.x + b.w / 2), -(b.y + b.h / 2));
        const size_t first = out.size();
        collectDrawList(*pic, out);
        for (size_t i = first; i < out.size(); ++i) out[i].toStage = fit * out[i].toStage;
        return;
    }
    if (stage.showsAround()) {
        if (DisplayObject* around = stage.surround()) {
            const size_t first = out.size();
            collectDrawList(*around, out);
            for (size_t i = first; i < out.size(); ++i) out[i].around = true;
        }
    }
    if (stage.root()) collectDrawList(*stage.root(), out);
}

void renderFrame(Stage& stage, Image& target, double scale, double offX, double offY) {
    fillImage(target, 0x000000ff);
    if (target.w <= 0 || target.h <= 0 || !(scale > 0)) return;
    const Rect view{-offX / scale, -offY / scale, target.w / scale, target.h / scale};
    std::vector<DrawCmd> cmds;
    collectFrame(stage, view, cmds);
    // The visible area in whole output pixels: drawn apart, then put in place.
    const Rect shown = stage.upright() ? view : stage.visibleArea().intersect(view);
    auto px = [&](double v, double off, int most) { return std::clamp(int(std::lround(off + v * scale)), 0, most); };
    const int x0 = px(shown.x, offX, target.w), x1 = px(shown.right(), offX, target.w);
    const int y0 = px(shown.y, offY, target.h), y1 = px(shown.bottom(), offY, target.h);
    if (x1 <= x0 || y1 <= y0) return;
    Image area(x1 - x0, y1 - y0);
    fillImage(area, 0x000000ff);
    if (!stage.upright()) {
        // The stage's own ground is white.
        const int sx0 = px(0, offX, target.w) - x0, sx1 = px(Stage::kWidth, offX, target.w) - x0;
        const int sy0 = px(0, offY, target.h) - y0, sy1 = px(Stage::kHeight, offY, target.h) - y0;
        for (int y = std::max(sy0, 0); y < std::min(sy1, area.h); ++y)
            std::memset(area.row(y) + size_t(std::max(sx0, 0)) * 4, 255, size_t(std::max(0, std::min(sx1, area.w) - std::max(sx0, 0))) * 4);
    }
    const Affine dev{scale, 0, 0, scale, offX - x0, offY - y0};
    for (auto& c : cmds) drawImage(area, *c.img, dev * c.toStage, c.alpha);
    for (int y = 0; y < area.h; ++y) std::memcpy(target.row(y0 + y) + size_t(x0) * 4, area.row(y), size_t(area.w) * 4);
}

}  // namespace wob
