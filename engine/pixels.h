#pragma once
// Pixel-level pieces the compositor, the bevel and the composition of masked objects share: rounding
// division by 255, where the channels sit in a 32-bit pixel, runs of opaque and of empty pixels, a row
// blended over another, and how a draw lands on whole pixels. Internal to the engine's drawing (and the
// window's, when the engine draws it).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/compose.h"

namespace wob::pixels {

inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Eight bytes at p, whatever their alignment.
inline uint64_t load64(const void* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Where r, g, b and a sit in a pixel read as one 32-bit word.
constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr int kShiftR = kLittle ? 0 : 24, kShiftG = kLittle ? 8 : 16, kShiftB = kLittle ? 16 : 8,
              kShiftA = kLittle ? 24 : 0;

// The alpha bytes of two pixels read as one 64-bit word.
constexpr uint64_t kAlphaBits = kLittle ? 0xFF000000FF000000ull : 0x000000FF000000FFull;

// How many pixels from `s` on (at most n) have alpha 255, and how many have alpha 0: sixteen at a time
// where SSE2 is there, then four at a time, then the last few one by one.
inline int opaqueRun(const uint8_t* s, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 16 <= n; i += 16) {
        const __m128i* q = reinterpret_cast<const __m128i*>(s + i * 4);
        __m128i v = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                  _mm_and_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xFFFF) break;
    }
#endif
    for (; i + 4 <= n; i += 4)
        if ((load64(s + i * 4) & load64(s + i * 4 + 8) & kAlphaBits) != kAlphaBits) break;
    while (i < n && s[i * 4 + 3] == 255) ++i;
    return i;
}
inline int clearRun(const uint8_t* s, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 16 <= n; i += 16) {
        const __m128i* q = reinterpret_cast<const __m128i*>(s + i * 4);
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                 _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), _mm_setzero_si128())) != 0xFFFF) break;
    }
#endif
    for (; i + 4 <= n; i += 4)
        if (((load64(s + i * 4) | load64(s + i * 4 + 8)) & kAlphaBits) != 0) break;
    while (i < n && s[i * 4 + 3] == 0) ++i;
    return i;
}

// Source-over of one row, the source scaled by alpha256 / 256. Runs of transparent pixels are skipped
// and, at full alpha, runs of opaque ones copied, so that only the pixels in between are blended.
void blendRow(uint8_t* d, const uint8_t* s, int n, uint32_t alpha256);

// How a draw lands when it takes the row path: whole-pixel offset, unit scale, no rotation.
struct RowPlacement {
    bool ok = false;
    int ox = 0, oy = 0;
};
inline RowPlacement rowPlacement(const Affine& M) {
    const double eps = 1e-6;
    if (!(M.axisAligned() && std::abs(M.a - 1) < eps && std::abs(M.d - 1) < eps)) return {};
    return {true, int(std::lround(M.tx)), int(std::lround(M.ty))};
}
inline uint32_t alpha256Of(double alpha) { return uint32_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 256)); }

// Whether drawing `c` through M onto a w x h image copies an opaque picture over every pixel, and where.
inline bool coverPlacement(const DrawCmd& c, const Affine& M, int w, int h, RowPlacement& rp) {
    const Image& src = *c.img;
    if (!src.opaque || !(c.alpha > 0) || alpha256Of(c.alpha) < 256 || src.w == 0 || src.h == 0) return false;
    rp = rowPlacement(M);
    return rp.ok && rp.ox <= 0 && rp.oy <= 0 && rp.ox + src.w >= w && rp.oy + src.h >= h;
}

// Draw commands for a subtree. `top` is drawn as plain content even if it is composed, and with
// `ignoreTopFlags` its own visibility, mask role and alpha are left out (its composition's content).
void walk(const DisplayObject& o, const Affine& parentM, double parentA, std::vector<DrawCmd>& out,
          const DisplayObject* top, bool ignoreTopFlags);

}  // namespace wob::pixels
