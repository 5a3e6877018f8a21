/*
 * Converts pixel by pixel into a separate buffer, so neighbour lookups still read the
 * premultiplied source. Opaque pixels are copied, partly transparent ones divided by their alpha,
 * and fully transparent ones zeroed before any bleeding.
 */
#include "platform/common/straight_alpha.h"

#include <algorithm>
#include <cstring>

namespace wob {

namespace {

// Adding a / 2 rounds to nearest: c = 64, a = 128 gives (16320 + 64) / 128 = 128. a must not be 0.
uint8_t unmultiplied(unsigned c, unsigned a) { return uint8_t(std::min(255u, (c * 255u + a / 2) / a)); }

// The colour of a transparent pixel's drawn neighbours, weighed by their alpha; false when none is drawn.
bool neighbourColour(const Image& img, int x, int y, uint8_t* p) {
    unsigned sum[3] = {0, 0, 0}, sumA = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= img.w || ny >= img.h) continue;
            const uint8_t* q = img.px.data() + (size_t(ny) * size_t(img.w) + size_t(nx)) * 4;
            // Premultiplied colours already carry their alpha as weight, so plain sums over sumA
            // give the weighted mean.
            for (int c = 0; c < 3; ++c) sum[c] += q[c];
            sumA += q[3];
        }
    if (sumA == 0) return false;
    for (int c = 0; c < 3; ++c) p[c] = unmultiplied(sum[c], sumA);
    return true;
}

}  // namespace

void straightAlpha(const Image& img, std::vector<uint8_t>& out, Edges edges) {
    const size_t n = std::min(img.px.size(), size_t(std::max(img.w, 0)) * size_t(std::max(img.h, 0)) * 4);
    out.resize(n);
    const uint8_t* s = img.px.data();
    uint8_t* d = out.data();
    for (size_t i = 0; i < n; i += 4) {
        const unsigned a = s[i + 3];
        if (a == 255) {
            std::memcpy(d + i, s + i, 4);
        } else if (a > 0) {
            for (int c = 0; c < 3; ++c) d[i + c] = unmultiplied(s[i + c], a);
            d[i + 3] = uint8_t(a);
        } else {
            std::memset(d + i, 0, 4);
            if (edges == Edges::Bleed) {
                const size_t at = i / 4;
                // Writes three colour bytes, so alpha stays 0; with no drawn neighbour the pixel
                // stays all zero.
                neighbourColour(img, int(at % size_t(img.w)), int(at / size_t(img.w)), d + i);
            }
        }
    }
}

}  // namespace wob
