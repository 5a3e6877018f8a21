// The inner bevel of a piece: the plain float version, and the integer fast path that agrees with it
// to a level or two and is what the game uses.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/compose.h"
#include "engine/pixels.h"

namespace wob {

using namespace pixels;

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

void applyBevelReference(Image& img, const BevelFilter& f, double scale) {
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

namespace {

// ---- The bevel's fast path ----
// The blurred alpha is kept as integers, 255 * 128 standing for fully opaque, in planes with a border
// of zeros wide enough for the two samples to read past the image's edges without checks. Rows are
// padded to whole blocks of 16 so that the block loops below (fixed counts, no tails) vectorise.

constexpr int kBlock = 16;
constexpr uint32_t kFull = 255 * 128;  // a blurred alpha of 1 (fits a signed 16-bit lane)
constexpr int kWeightOne = 1 << 14;    // bilinear weights, fixed point
constexpr int kMaxWindow = 255;        // box sizes beyond this take the reference path
constexpr double kMaxReach = 64;       // so do samples further away than this
constexpr double kMaxStrength = 16;    // and strengths that would magnify the fixed-point rounding

inline int roundUp(int v, int m) { return (v + m - 1) / m * m; }

struct PlaneShape {
    int w = 0, h = 0;   // the image
    int mx = 0, my = 0; // zero border
    int stride = 0;     // a multiple of kBlock
    size_t size() const { return size_t(stride) * size_t(h + 2 * my); }
    size_t at(int x, int y) const { return size_t(y + my) * size_t(stride) + size_t(x + mx); }
};

// Zeroes everything of a plane but the image's own cells.
template <class T>
void clearBorder(std::vector<T>& v, const PlaneShape& g) {
    v.resize(g.size());
    T* p = v.data();
    std::fill(p, p + g.at(-g.mx, 0), T(0));
    std::fill(p + g.at(-g.mx, g.h), p + v.size(), T(0));
    for (int y = 0; y < g.h; ++y) {
        std::fill(p + g.at(-g.mx, y), p + g.at(0, y), T(0));
        std::fill(p + g.at(g.w, y), p + g.at(-g.mx, y) + g.stride, T(0));
    }
}

template <class T>
void addRow(uint32_t* __restrict sum, const T* __restrict row, int n) {
    for (int x = 0; x < n; x += kBlock)
        for (int k = 0; k < kBlock; ++k) sum[x + k] += row[x + k];
}
template <class T>
void subRow(uint32_t* __restrict sum, const T* __restrict row, int n) {
    for (int x = 0; x < n; x += kBlock)
        for (int k = 0; k < kBlock; ++k) sum[x + k] -= row[x + k];
}
template <class T>
void addSubRow(uint32_t* __restrict sum, const T* __restrict in, const T* __restrict out, int n) {
    for (int x = 0; x < n; x += kBlock)
        for (int k = 0; k < kBlock; ++k) sum[x + k] += uint32_t(in[x + k]) - uint32_t(out[x + k]);
}

// What a block of 16 blurred values holds (one bit each), for skipping work where the bevel cannot show.
constexpr uint8_t kBlockEmpty = 1, kBlockFull = 2, kBlockMixed = 4;

// One box pass of bw x bh over the image cells of `in` (outside counts as 0) into `out`, scaled so
// that a window full of `inFull` gives kFull. Columns are summed a whole row at a time, then each row
// of column sums slides horizontally. A row's column sums differ from the row above's only where the
// row entering the window differs from the row leaving it, so blocks whose windows saw no change are
// copied from the row above. When `cls` is given, it receives each block's kind (rows `clsStride` apart).
template <class T>
void boxPass(const T* in, uint16_t* out, uint8_t* cls, size_t clsStride, const PlaneShape& g, int bw, int bh,
             uint32_t inFull, std::vector<uint32_t>& colSum, std::vector<uint32_t>& changed) {
    const int w = g.w, h = g.h, n = g.stride, nb = (w + kBlock - 1) / kBlock;
    const int rx = bw / 2, ry = bh / 2;
    // out = round(sum * kFull / (inFull * bw * bh)), as a 32.32 fixed-point multiply.
    const uint64_t mul = uint64_t(std::llround(double(kFull) * 4294967296.0 / (double(inFull) * bw * bh)));
    auto norm = [mul](uint64_t sum) { return uint16_t((sum * mul + (uint64_t(1) << 31)) >> 32); };
    // Column sums with zeros either side, so windows reaching past the image need no checks.
    const int left = roundUp(rx, kBlock);
    colSum.assign(size_t(left + n + bw + kBlock), 0);
    uint32_t* cs = colSum.data() + left;
    const uint32_t* c = cs + g.mx;  // image column 0
    changed.assign(size_t(nb) + 1, 0);  // changed[j + 1] - changed[i]: how many of chunks i..j moved
    auto row = [&](int y) { return in + g.at(-g.mx, y); };
    for (int k = 0; k < std::min(h, bh - 1 - ry); ++k) addRow(cs, row(k), n);
    for (int y = 0; y < h; ++y) {
        const int add = y - ry + bh - 1, sub = y - 1 - ry;  // entering now, left after the row above
        if (add < h && sub >= 0) addSubRow(cs, row(add), row(sub), n);
        else if (add < h) addRow(cs, row(add), n);
        else if (sub >= 0) subRow(cs, row(sub), n);
        if (y > 0) {
            // Which 16-column chunks of the column sums moved since the row above.
            const T* pa = add < h ? row(add) + g.mx : nullptr;
            const T* ps = sub >= 0 ? row(sub) + g.mx : nullptr;
            for (int j = 0; j < nb; ++j) {
                uint32_t d = 0;
                const int x = j * kBlock;
                if (pa && ps)
                    for (int k = 0; k < kBlock; ++k) d |= uint32_t(pa[x + k] ^ ps[x + k]);
                else if (pa || ps)
                    for (int k = 0; k < kBlock; ++k) d |= uint32_t((pa ? pa : ps)[x + k]);
                changed[size_t(j) + 1] = changed[size_t(j)] + (d != 0);
            }
        }
        uint16_t* o = out + g.at(0, y);
        const uint16_t* above = y > 0 ? out + g.at(0, y - 1) : nullptr;
        uint8_t* kinds = cls ? cls + size_t(y) * clsStride : nullptr;
        uint64_t s = 0;
        bool primed = false;  // s holds the window of x, less the column about to enter it
        for (int b = 0; b < nb; ++b) {
            const int x0 = b * kBlock, cnt = std::min(kBlock, w - x0);
            bool dirty = y == 0;
            if (!dirty) {
                // The chunks under this block's windows, columns x0 - rx .. x0 + kBlock - 2 - rx + bw.
                const int j0 = std::max(0, x0 - rx) / kBlock;
                const int j1 = std::min(nb - 1, (x0 + kBlock - 2 - rx + bw) / kBlock);
                dirty = changed[size_t(j1) + 1] != changed[size_t(j0)];
            }
            if (!dirty) {
                std::memcpy(o + x0, above + x0, size_t(cnt) * sizeof(uint16_t));
                if (kinds) kinds[b] = kinds[ptrdiff_t(b) - ptrdiff_t(clsStride)];
                primed = false;
                continue;
            }
            if (!primed) {
                s = 0;
                for (int k = x0 - rx; k < x0 - rx + bw - 1; ++k) s += c[k];
                primed = true;
            }
            uint32_t all = cnt == kBlock ? 0xFFFF : 0, any = 0;  // columns past the image are 0
            for (int x = x0; x < x0 + cnt; ++x) {
                s += c[x - rx + bw - 1];
                const uint16_t v = norm(s);
                o[x] = v;
                all &= v;
                any |= v;
                s -= c[x - rx];
            }
            if (kinds) kinds[b] = any == 0 ? kBlockEmpty : all == kFull ? kBlockFull : kBlockMixed;
        }
    }
}

// The alpha bytes of n pixels.
void extractAlpha(uint8_t* __restrict a, const uint8_t* __restrict p, int n) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        const __m128i* q = reinterpret_cast<const __m128i*>(p + x * 4);
        __m128i v0 = _mm_srli_epi32(_mm_loadu_si128(q), 24), v1 = _mm_srli_epi32(_mm_loadu_si128(q + 1), 24);
        __m128i v2 = _mm_srli_epi32(_mm_loadu_si128(q + 2), 24), v3 = _mm_srli_epi32(_mm_loadu_si128(q + 3), 24);
        __m128i lo = _mm_packs_epi32(v0, v1), hi = _mm_packs_epi32(v2, v3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) a[x] = p[x * 4 + 3];
}

// Planes kept from one bevel to the next on the same thread (pieces come in dozens, of one size).
struct BevelScratch {
    std::vector<uint8_t> alpha, kinds, reach;
    std::vector<uint16_t> blur[2];
    std::vector<uint32_t> colSum, changed;
    void release() { *this = BevelScratch{}; }
};
constexpr size_t kKeepCells = size_t(1) << 20;  // scratch for larger images is let go after use

// Returns false when the settings are outside what the fast path covers.
bool bevelFast(Image& img, const BevelFilter& f, double scale) {
    const int w = img.w, h = img.h;
    const int bw = std::max(1, int(std::lround(f.blurX * scale)));
    const int bh = std::max(1, int(std::lround(f.blurY * scale)));
    const int passes = std::max(1, f.quality);
    const double ang = f.angleDeg * M_PI / 180.0;
    const double dx = std::cos(ang) * f.distance * scale, dy = std::sin(ang) * f.distance * scale;
    if (bw > kMaxWindow || bh > kMaxWindow || !(std::abs(dx) <= kMaxReach) || !(std::abs(dy) <= kMaxReach))
        return false;
    if (!(f.highlightAlpha >= 0 && f.highlightAlpha <= 1 && f.shadowAlpha >= 0 && f.shadowAlpha <= 1) ||
        !(f.strength <= kMaxStrength))
        return false;

    // The forward sample at (x + dx, y + dy) and the backward one at (x - dx, y - dy): whole-pixel
    // offsets and bilinear weights are the same for every pixel.
    struct Tap {
        int ox, oy;
        int32_t w[4];  // (ox, oy), (ox + 1, oy), (ox, oy + 1), (ox + 1, oy + 1)
    };
    auto tap = [](double sx, double sy) {
        Tap t;
        t.ox = int(std::floor(sx));
        t.oy = int(std::floor(sy));
        double fx = sx - t.ox, fy = sy - t.oy;
        t.w[0] = int32_t(std::lround((1 - fx) * (1 - fy) * kWeightOne));
        t.w[1] = int32_t(std::lround(fx * (1 - fy) * kWeightOne));
        t.w[2] = int32_t(std::lround((1 - fx) * fy * kWeightOne));
        t.w[3] = kWeightOne - t.w[0] - t.w[1] - t.w[2];  // weights add up exactly: flat stays flat
        return t;
    };
    const Tap fw = tap(dx, dy), bk = tap(-dx, -dy);

    PlaneShape g;
    g.w = w;
    g.h = h;
    g.mx = std::max({std::abs(fw.ox), std::abs(fw.ox + 1), std::abs(bk.ox), std::abs(bk.ox + 1)});
    g.my = std::max({std::abs(fw.oy), std::abs(fw.oy + 1), std::abs(bk.oy), std::abs(bk.oy + 1)});
    g.stride = roundUp(w, kBlock) + roundUp(2 * g.mx, kBlock);

    thread_local BevelScratch scratch;
    auto& A = scratch.alpha;
    clearBorder(A, g);
    for (int y = 0; y < h; ++y) extractAlpha(A.data() + g.at(0, y), img.row(y), w);

    clearBorder(scratch.blur[0], g);
    if (passes > 1) clearBorder(scratch.blur[1], g);
    // The blocks the samples of a block reach: rows y + ry0 .. y + ry1, blocks b + rb0 .. b + rb1.
    const int ry0 = std::min(fw.oy, bk.oy), ry1 = std::max(fw.oy, bk.oy) + 1;
    const int rb0 = -((-std::min(fw.ox, bk.ox) + kBlock - 1) / kBlock);
    const int rb1 = (std::max(fw.ox, bk.ox) + kBlock) / kBlock;
    // Block kinds of the final blur, with a border of empty blocks that far.
    const int nb = (w + kBlock - 1) / kBlock, kb = std::max(-rb0, rb1), kr = std::max(-ry0, ry1);
    const size_t kStride = size_t(nb + 2 * kb);
    scratch.kinds.assign(kStride * size_t(h + 2 * kr), kBlockEmpty);
    uint8_t* kinds = scratch.kinds.data() + size_t(kr) * kStride + size_t(kb);  // block 0 of row 0
    boxPass(A.data(), scratch.blur[0].data(), passes == 1 ? kinds : nullptr, kStride, g, bw, bh, 255,
            scratch.colSum, scratch.changed);
    int cur = 0;
    for (int p = 1; p < passes; ++p, cur ^= 1)
        boxPass(scratch.blur[cur].data(), scratch.blur[cur ^ 1].data(), p == passes - 1 ? kinds : nullptr, kStride,
                g, bw, bh, kFull, scratch.colSum, scratch.changed);
    const uint16_t* B = scratch.blur[cur].data();
    std::vector<uint8_t>& reach = scratch.reach;  // per block of a row: the kinds its samples meet
    reach.resize(kStride);

    // t = min(|fwd - back| * strength, 1) times the colour's alpha; |diff| is capped where t reaches 1.
    const double perDiff = f.strength / (double(kFull) * kWeightOne);
    const float kd = float(perDiff);
    const int32_t dLimit = int32_t(std::min(2147483647.0, std::floor(1.0 / perDiff)));
    auto bits = [](double v) { return std::bit_cast<uint32_t>(float(v)); };
    const uint32_t hA = bits(f.highlightAlpha), sA = bits(f.shadowAlpha);
    const uint32_t hR = bits((f.highlightColor >> 16) & 255), hG = bits((f.highlightColor >> 8) & 255),
                   hB = bits(f.highlightColor & 255);
    const uint32_t sR = bits((f.shadowColor >> 16) & 255), sG = bits((f.shadowColor >> 8) & 255),
                   sB = bits(f.shadowColor & 255);
    const int16_t f0 = int16_t(fw.w[0]), f1 = int16_t(fw.w[1]), f2 = int16_t(fw.w[2]), f3 = int16_t(fw.w[3]);
    const int16_t b0 = int16_t(bk.w[0]), b1 = int16_t(bk.w[1]), b2 = int16_t(bk.w[2]), b3 = int16_t(bk.w[3]);
    for (int y = 0; y < h; ++y) {
        const uint8_t* arow = A.data() + g.at(0, y);
        const uint16_t* F0 = B + g.at(fw.ox, y + fw.oy);
        const uint16_t* F1 = F0 + g.stride;
        const uint16_t* K0 = B + g.at(bk.ox, y + bk.oy);
        const uint16_t* K1 = K0 + g.stride;
        uint8_t* prow = img.row(y);
        // Where every sample is fully opaque (or all empty) the two agree and nothing changes: first
        // by the kinds of the blocks the samples fall in, then by the samples themselves.
        uint8_t* column = reach.data() + kb;
        for (int b = -kb; b < nb + kb; ++b) {
            uint8_t k = 0;
            for (int yy = y + ry0; yy <= y + ry1; ++yy) k |= kinds[ptrdiff_t(yy) * ptrdiff_t(kStride) + b];
            column[b] = k;
        }
        for (int x0 = 0, b = 0; x0 < w; x0 += kBlock, ++b) {
            if ((load64(arow + x0) | load64(arow + x0 + 8)) == 0) continue;  // nothing to light here
            uint8_t seen = 0;
            for (int bb = b + rb0; bb <= b + rb1; ++bb) seen |= column[bb];
            if (seen == kBlockFull || seen == kBlockEmpty) continue;
            uint16_t all = 0xFFFF, any = 0;
            for (int k = 0; k < kBlock; ++k) {
                const int i = x0 + k;
                all &= uint16_t(F0[i] & F0[i + 1] & F1[i] & F1[i + 1] & K0[i] & K0[i + 1] & K1[i] & K1[i + 1]);
                any |= uint16_t(F0[i] | F0[i + 1] | F1[i] | F1[i + 1] | K0[i] | K0[i + 1] | K1[i] | K1[i + 1]);
            }
            if (all == kFull || any == 0) continue;
            int32_t diff[kBlock];
            for (int k = 0; k < kBlock; ++k) {
                const int i = x0 + k;
                auto at = [](const uint16_t* r, int j) { return int32_t(int16_t(r[j])); };  // 16-bit products
                diff[k] = (f0 * at(F0, i) + f1 * at(F0, i + 1) + f2 * at(F1, i) + f3 * at(F1, i + 1)) -
                          (b0 * at(K0, i) + b1 * at(K0, i + 1) + b2 * at(K1, i) + b3 * at(K1, i + 1));
            }
            // Highlight where the forward sample is the larger, shadow where the backward one is; mixed
            // in proportion, inside the shape only (scaled by its alpha). Worked out for the whole
            // block, pixels as 32-bit lanes, and kept only where there is a difference and a shape.
            const int n = std::min(kBlock, w - x0);
            uint32_t px[kBlock] = {};
            if (n == kBlock) std::memcpy(px, prow + x0 * 4, sizeof px);
            else std::memcpy(px, prow + x0 * 4, size_t(n) * 4);
            // (Choices are made with integer masks rather than conditions, so that the loop vectorises.)
            for (int k = 0; k < kBlock; ++k) {
                const uint32_t v = px[k];
                const int32_t a = int32_t((v >> kShiftA) & 255), dv = diff[k];
                const uint32_t lit = uint32_t(-int32_t(dv > 0)), shade = ~lit;
                auto pick = [&](uint32_t hi, uint32_t sh) { return std::bit_cast<float>((hi & lit) | (sh & shade)); };
                int32_t m = dv < 0 ? -dv : dv;
                m = m < dLimit ? m : dLimit;
                const float t = float(m) * kd * pick(hA, sA);
                const float keep = 1 - t, ta = t * (float(a) / 255.0f);
                auto mix = [&](int shift, uint32_t hc, uint32_t sc) {
                    int32_t c = int32_t(float((v >> shift) & 255) * keep + pick(hc, sc) * ta + 0.5f);
                    c = c < a ? c : a;  // (c >= 0: both terms are, with the alphas in 0..1)
                    return uint32_t(c) << shift;
                };
                const uint32_t out = mix(kShiftR, hR, sR) | mix(kShiftG, hG, sG) | mix(kShiftB, hB, sB) |
                                     uint32_t(a) << kShiftA;
                const uint32_t changes = uint32_t(-int32_t((dv != 0) & (a != 0)));
                px[k] = (out & changes) | (v & ~changes);
            }
            if (n == kBlock) std::memcpy(prow + x0 * 4, px, sizeof px);
            else std::memcpy(prow + x0 * 4, px, size_t(n) * 4);
        }
    }
    if (g.size() > kKeepCells) scratch.release();
    return true;
}

}  // namespace

void applyBevel(Image& img, const BevelFilter& f, double scale) {
    if (f.strength <= 0 || img.w == 0 || img.h == 0) return;
    if (f.knockout) {  // the shape itself is knocked out: whatever the bevel did, nothing is left
        std::fill(img.px.begin(), img.px.end(), uint8_t(0));
        return;
    }
    if (!bevelFast(img, f, scale)) applyBevelReference(img, f, scale);
}

}  // namespace wob
