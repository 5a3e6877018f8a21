#include "platform/sdl/software_painter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

#include "engine/compose.h"
#include "engine/parallel.h"
#include "engine/pixels.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wob {

namespace {

constexpr int kBandPixels = 64 * 1024;          // pixels composed at a time
constexpr size_t kParallelPixels = 256 * 1024;  // so much changed is shared out

// Bytes r, g, b, a to the 32-bit words 0xffRRGGBB of the window (little-endian: b, g, r, ff).
void toXrgb(const uint8_t* p, uint8_t* q, int n) {
    int x = 0;
#if defined(__SSE2__) && SDL_BYTEORDER == SDL_LIL_ENDIAN
    const __m128i g = _mm_set1_epi32(int(0x0000ff00u)), low = _mm_set1_epi32(0xff), full = _mm_set1_epi32(int(0xff000000u));
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x * 4));
        // The word of a pixel is 0xAABBGGRR: r to bits 16-23, b to bits 0-7, g stays, a is full.
        __m128i swapped = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, low), 16), _mm_and_si128(_mm_srli_epi32(v, 16), low));
        __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(v, g), swapped), full);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + x * 4), out);
    }
#endif
    for (; x < n; ++x) {
        uint32_t v = uint32_t(p[x * 4]) << 16 | uint32_t(p[x * 4 + 1]) << 8 | p[x * 4 + 2] | 0xff000000u;
        std::memcpy(q + x * 4, &v, 4);
    }
}

// What lies under everything drawn in `area`: the stage's white ground where it meets `ground`, black
// elsewhere.
void groundArea(Image& scratch, const PixelRect& area, const PixelRect& ground) {
    if (ground == area) {
        std::fill(scratch.px.begin(), scratch.px.end(), uint8_t(255));
        return;
    }
    for (size_t i = 0; i < scratch.px.size(); i += 4) {
        scratch.px[i] = scratch.px[i + 1] = scratch.px[i + 2] = 0;
        scratch.px[i + 3] = 255;
    }
    if (ground.empty()) return;
    for (int y = ground.y - area.y; y < ground.y - area.y + ground.h; ++y)
        std::memset(scratch.px.data() + (size_t(y) * size_t(area.w) + size_t(ground.x - area.x)) * 4, 255, size_t(ground.w) * 4);
}

}  // namespace

SoftwarePainter::SoftwarePainter(SDL_Window* win, ScaledCopies& copies, Log& log, const Overlay& overlay)
    : win_(win), copies_(copies), log_(log), overlay_(overlay) {}

SoftwarePainter::~SoftwarePainter() {
    if (overlayRen_) SDL_DestroyRenderer(overlayRen_);
}

void SoftwarePainter::outputSize(int& w, int& h) const {
    w = h = 0;
    SDL_GetWindowSizeInPixels(win_, &w, &h);
}

void SoftwarePainter::prepare(const DrawList& list, const Letterbox& lb) {
    copies_.makeFor(list.images, lb.scale / kContentScale, uploads);
}

namespace {

// A draw of `img` from its copy `src` that lands pixel for pixel: at the scale the copy was made for,
// neither turned nor mirrored (placed on a whole pixel); otherwise it is sampled through its transform.
bool pixelForPixel(const Affine& m, const Image& img, const Image* src) {
    return src && m.axisAligned() && std::abs(m.a / (double(src->w) / img.w) - 1) < 2e-3 &&
           std::abs(m.d / (double(src->h) / img.h) - 1) < 2e-3;
}

}  // namespace

// One band of a changed area composed in `scratch`: the draws from `from` to `to`, over the layer
// under them when `from` > 0. Reads only what the frame has settled (the draw list, `sources_`,
// `under_`), so bands can be composed side by side.
void SoftwarePainter::composeArea(const DrawList& list, const PixelRect& area, Image& scratch,
                                  size_t from, size_t to, bool clear) const {
    if (scratch.w != area.w || scratch.h != area.h) {
        scratch.w = area.w;
        scratch.h = area.h;
        scratch.px.resize(size_t(area.w) * size_t(area.h) * 4);
    }
    const std::vector<DrawnItem>& drawn = list.now;
    to = std::min(to, drawn.size());
    const PixelRect ground = area.intersect(list.groundBox);
    // The scene around the stage is covered by the stage's own background within it.
    const bool outside = ground != area;
    auto skipped = [&](const DrawnItem& d) { return d.box.intersect(area).empty() || (d.around && !outside); };
    if (clear) {
        // A picture of its own, to be put over others.
        std::fill(scratch.px.begin(), scratch.px.end(), uint8_t(0));
    } else if (from > 0) {
        // What lies under the changing draws, as composed once, tile by tile.
        for (int y = 0; y < area.h; ++y) layerRow(area.y + y, area.x, area.w, scratch.row(y));
    } else {
        // The stage's ground is white, unless an opaque picture drawn first covers the whole area (a
        // background) and leaves nothing of it to see.
        size_t firstDraw = 0;
        while (firstDraw < to && skipped(drawn[firstDraw])) ++firstDraw;
        bool covered = false;
        if (firstDraw < to) {
            const DrawnItem& d = drawn[firstDraw];
            const Image& img = *list.images[firstDraw];
            const Image* src = img.opaque && d.alpha == 255 ? sources_[firstDraw] : nullptr;
            if (src && src->opaque && pixelForPixel(d.m, img, src)) {
                const int x0 = int(std::round(d.m.tx)), y0 = int(std::round(d.m.ty));
                covered = x0 <= area.x && y0 <= area.y && x0 + src->w >= area.x + area.w && y0 + src->h >= area.y + area.h;
            }
        }
        if (!covered) groundArea(scratch, area, ground);
    }
    scratch.opaque = !clear;
    for (size_t i = from; i < to; ++i) {
        const DrawnItem& d = drawn[i];
        if (skipped(d)) continue;
        const Image& img = *list.images[i];
        const Affine& m = d.m;
        const Image* src = sources_[i];
        if (!src) continue;
        Affine toArea;
        if (pixelForPixel(m, img, src)) {
            toArea = Affine::translate(std::round(m.tx) - area.x, std::round(m.ty) - area.y);
        } else {
            toArea = Affine::translate(-area.x, -area.y) * m * Affine::scale(double(img.w) / src->w, double(img.h) / src->h);
        }
        drawImage(scratch, *src, toArea, d.alpha / 255.0);
    }
}

namespace {

bool xrgbWindow(const SDL_Surface* s) {
    const Uint32 f = s->format->format;
    return f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
}

// Composed from the copies, in their byte order rather than the images' own (at the art's own scale the
// images themselves are drawn).
bool composedFromCopies(const Letterbox& lb) {
    return ScaledCopies::kSwapped && std::abs(lb.scale / kContentScale - 1) >= 1e-9;
}

}  // namespace

// A composed band into the window's pixels, in the window's own format.
void SoftwarePainter::toWindow(const Image& scratch, const PixelRect& area, const Letterbox& lb) const {
    SDL_Surface* s = surface_;
    const uint8_t* from = scratch.px.data();
    uint8_t* to = static_cast<uint8_t*>(s->pixels) + size_t(area.y) * size_t(s->pitch) + size_t(area.x) * 4;
    const Uint32 f = s->format->format;
    const bool swapped = composedFromCopies(lb);
    const bool xrgb = xrgbWindow(s);
    if (xrgb && swapped) {
        for (int y = 0; y < area.h; ++y, to += s->pitch) std::memcpy(to, from + size_t(y) * size_t(area.w) * 4, size_t(area.w) * 4);
    } else if (xrgb && SDL_BYTEORDER == SDL_LIL_ENDIAN) {
        for (int y = 0; y < area.h; ++y, to += s->pitch) toXrgb(from + size_t(y) * size_t(area.w) * 4, to, area.w);
    } else {
        const Uint32 composed = swapped ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
        SDL_ConvertPixels(area.w, area.h, composed, from, area.w * 4, f, to, s->pitch);
    }
}

bool SoftwarePainter::Under::holds(const DrawList& list, const PixelRect& within) const {
    const std::vector<DrawnItem>& now = list.now;
    if (items.empty() || !(box == within) || !(ground == list.groundBox) || now.size() < items.size()) return false;
    return std::equal(items.begin(), items.end(), now.begin());
}

PixelRect SoftwarePainter::Under::tileBox(int col, int row) const {
    const int x = box.x + col * kTile, y = box.y + row * kTile;
    return {x, y, std::min(kTile, box.x + box.w - x), std::min(kTile, box.y + box.h - y)};
}

namespace {

// Bytes that take memory only where they are written, and are given back whole when let go (not kept
// by the allocator for what comes next, as freed blocks of the heap are).
std::shared_ptr<uint8_t> untouchedBytes(size_t n) {
#if defined(__unix__) || defined(__APPLE__)
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), [n](uint8_t* q) { munmap(q, n); });
#else
    return std::shared_ptr<uint8_t>(new (std::nothrow) uint8_t[n], std::default_delete<uint8_t[]>());
#endif
}

}  // namespace

// The scale of the copy an item is drawn from: the window's, or for art baked at a lower resolution
// (a soft shadow at one pixel a stage pixel, half the usual) and drawn at its own size, two or four
// times the window's, so that it too is drawn pixel for pixel rather than sampled every frame. At the art's
// own scale the images are drawn as they are (their bytes in another order than copies'), and so are
// such ones.
static double copyFactor(const Affine& m, double factor) {
    if (std::abs(factor - 1) < 1e-9) return 1.0;
    double k = factor;
    if (m.axisAligned() && m.a > 0 && std::abs(m.a - m.d) < 1e-9) {
        const double ratio = m.a / factor, octave = std::round(std::log2(ratio));
        if (octave > 0 && octave <= 2 && std::abs(ratio / std::exp2(octave) - 1) < 1e-6) k = m.a;
    }
    return std::abs(k - 1) < 1e-9 ? 1.0 : k;
}

// Each item's image at the window's scale, for the items from `from` to `to` that meet the bands
// (finding it may make a copy).
void SoftwarePainter::findSources(const DrawList& list, const std::vector<PixelRect>& bands, size_t from, size_t to,
                                  const Letterbox& lb) {
    const double factor = lb.scale / kContentScale;
    for (auto& b : bands)
        for (size_t i = from; i < to && i < list.now.size(); ++i)
            if (!sources_[i] && !list.now[i].box.intersect(b).empty() &&
                (!list.now[i].around || b.intersect(list.groundBox) != b))
                sources_[i] = copies_.atScale(*list.images[i], copyFactor(list.now[i].m, factor), uploads);
}

// The bands composed into the window, the draws from `from` on. A whole screen (one just entered) is
// composed on a few threads, a band each at a time; what a finger moves, on this one.
void SoftwarePainter::composeBands(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb,
                                   size_t from) {
    size_t total = 0;
    for (auto& b : bands) total += size_t(b.area());
    const unsigned threads = total >= kParallelPixels ? std::min<unsigned>(workThreads(), unsigned(bands.size())) : 1;
    if (scratches_.size() < threads) scratches_.resize(threads);
    // Each lane composes bands with its own scratch image until none is left.
    std::atomic<size_t> next{0};
    parallelFor(threads, threads, [&](size_t lane) {
        for (size_t b; (b = next.fetch_add(1)) < bands.size();) {
            composeArea(list, bands[b], scratches_[lane], from, list.now.size());
            toWindow(scratches_[lane], bands[b], lb);
        }
    });
}

namespace {

// The areas cut into bands, so that each scratch image stays small however much changed.
std::vector<PixelRect> bandsOf(const std::vector<PixelRect>& areas, const PixelRect& within) {
    std::vector<PixelRect> bands;
    for (auto& a : areas) {
        PixelRect r = a.intersect(within);
        if (r.empty()) continue;
        const int band = std::max(16, int(kBandPixels / std::max(1, r.w)));
        for (int y = r.y; y < r.y + r.h; y += band) bands.push_back({r.x, y, r.w, std::min(band, r.y + r.h - y)});
    }
    return bands;
}

}  // namespace

size_t SoftwarePainter::underFor(const DrawList& list, const PixelRect& within, bool whole) {
    // The draws this frame has in common with the last one, from the bottom: below them nothing changed.
    const size_t head = layerHead_.next(list, whole);
    if (list.held && under_.holds(list, within) && layerHead_.keeps(list, under_.items.size()))
        return under_.items.size();
    under_ = Under{};
    if (!layerHead_.makes(list, whole)) return 0;
    under_.items.assign(list.now.begin(), list.now.begin() + long(head));
    under_.box = within;
    under_.ground = list.groundBox;
    under_.cols = (within.w + Under::kTile - 1) / Under::kTile;
    under_.rows = (within.h + Under::kTile - 1) / Under::kTile;
    under_.px = untouchedBytes(size_t(under_.cols) * size_t(under_.rows) * Under::kTileBytes);
    if (!under_.px) {
        under_ = Under{};
        return 0;
    }
    under_.made.assign(size_t(under_.cols) * size_t(under_.rows), false);
    return head;
}

void SoftwarePainter::underTiles(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb) {
    constexpr int T = Under::kTile;
    const PixelRect& u = under_.box;
    const size_t head = under_.items.size();
    for (auto& b : bands) {
        for (int r = (b.y - u.y) / T; r <= (b.y + b.h - 1 - u.y) / T; ++r) {
            for (int c = (b.x - u.x) / T; c <= (b.x + b.w - 1 - u.x) / T; ++c) {
                const size_t at = size_t(r) * size_t(under_.cols) + size_t(c);
                if (under_.made[at]) continue;
                under_.made[at] = true;
                const PixelRect box = under_.tileBox(c, r);
                findSources(list, {box}, 0, head, lb);
                composeArea(list, box, tileScratch_, 0, head);
                uint8_t* tile = under_.tile(c, r);
                for (int y = 0; y < box.h; ++y)
                    std::memcpy(tile + size_t(y) * T * 4, tileScratch_.row(y), size_t(box.w) * 4);
            }
        }
    }
}

void SoftwarePainter::layerRow(int y, int x, int n, uint8_t* out) const {
    for (const int end = x + n; x < end;) {
        const int k = std::min(under_.tileEnd(x), end) - x;
        std::memcpy(out, under_.at(x, y), size_t(k) * 4);
        out += size_t(k) * 4;
        x += k;
    }
}

bool SoftwarePainter::carriedDraws(const DrawList& list, size_t from, const Letterbox& lb,
                                   std::vector<Carried::Draw>& out, int& x, int& y) {
    out.clear();
    const std::vector<DrawnItem>& now = list.now;
    if (from >= now.size()) return false;
    findSources(list, {list.shownBox}, from, now.size(), lb);
    x = int(std::round(now[from].m.tx));
    y = int(std::round(now[from].m.ty));
    for (size_t i = from; i < now.size(); ++i) {
        const DrawnItem& d = now[i];
        if (d.around) return false;
        const Image& img = *list.images[i];
        // Drawn pixel for pixel, a draw lands on its whole pixel; sampled, on its exact place.
        const bool whole = pixelForPixel(d.m, img, sources_[i]);
        const double dx = whole ? std::round(d.m.tx) - x : d.m.tx - x, dy = whole ? std::round(d.m.ty) - y : d.m.ty - y;
        out.push_back({d.image, d.alpha, d.m.a, d.m.b, d.m.c, d.m.d, dx, dy});
    }
    return true;
}

// A row of a picture from `first` to `end` as runs drawn alike: opaque ones copied, clear ones left to
// what lies under them, the rest blended; a short opaque or clear run among blended pixels is blended
// with them (it comes out the same), so that a soft edge is one run.
void SoftwarePainter::cutIntoRuns(const uint8_t* row, int first, int end, std::vector<Carried::Run>& runs) {
    using Kind = Carried::Kind;
    constexpr int kShortest = 8;
    const size_t from = runs.size();
    for (int x = first; x < end;) {
        const uint8_t a = row[x * 4 + 3];
        const Kind kind = a == 0 ? Kind::Clear : a == 255 ? Kind::Opaque : Kind::Mixed;
        int n = 1;
        if (kind == Kind::Opaque) n = pixels::opaqueRun(row + size_t(x) * 4, end - x);
        else if (kind == Kind::Clear) n = pixels::clearRun(row + size_t(x) * 4, end - x);
        else
            while (x + n < end && row[(x + n) * 4 + 3] != 0 && row[(x + n) * 4 + 3] != 255) ++n;
        const Kind as = kind != Kind::Mixed && n < kShortest ? Kind::Mixed : kind;
        if (runs.size() > from && runs.back().kind == Kind::Mixed && as == Kind::Mixed) runs.back().n += n;
        else runs.push_back({x, n, as});
        x += n;
    }
}

bool SoftwarePainter::drawCarried(const DrawList& list, const std::vector<PixelRect>& bands, const PixelRect& within,
                                  size_t from, int x, int y) {
    Carried& c = carried_;
    if (c.madeOf != c.draws) {
        // Composed where it lies now: every draw's pixels, and one around each.
        PixelRect area;
        for (size_t i = from; i < list.now.size(); ++i) {
            const Image& img = *list.images[i];
            const Rect r = list.now[i].m.mapRect({0, 0, double(img.w), double(img.h)});
            area = area.unite(pixelsOf({r.x - 1, r.y - 1, r.w + 2, r.h + 2}));
        }
        if (area.intersect(within) != area) return false;
        composeArea(list, area, c.img, from, list.now.size(), true);
        c.box = {area.x - x, area.y - y, area.w, area.h};
        c.spans.assign(size_t(area.h), {0, 0});
        c.runs.clear();
        c.rowRuns.assign(size_t(area.h) + 1, 0);
        for (int r = 0; r < area.h; ++r) {
            const uint8_t* row = c.img.row(r);
            int first = 0, end = area.w;
            while (first < end && row[first * 4 + 3] == 0) ++first;
            while (end > first && row[(end - 1) * 4 + 3] == 0) --end;
            c.spans[size_t(r)] = {first, end};
            c.rowRuns[size_t(r)] = uint32_t(c.runs.size());
            cutIntoRuns(row, first, end, c.runs);
        }
        c.rowRuns[size_t(area.h)] = uint32_t(c.runs.size());
        c.madeOf = c.draws;
    }
    const PixelRect at{x + c.box.x, y + c.box.y, c.box.w, c.box.h};
    if (at.intersect(within) != at) return false;
    // Where it lay in the last frame shown: outside that and outside where it lies now, the window
    // shows the layer already.
    const PixelRect last{c.x + c.box.x, c.y + c.box.y, c.box.w, c.box.h};
    SDL_Surface* s = surface_;
    for (const PixelRect& b : bands) {
        for (int wy = b.y; wy < b.y + b.h; ++wy) {
            uint8_t* row = static_cast<uint8_t*>(s->pixels) + size_t(wy) * size_t(s->pitch);
            // The layer back over [xa, xb), where the picture lay.
            const int lr = wy - last.y;
            const int la = lr < 0 || lr >= last.h ? 0 : last.x + c.spans[size_t(lr)].first;
            const int lb = lr < 0 || lr >= last.h ? 0 : last.x + c.spans[size_t(lr)].second;
            auto restore = [&](int xa, int xb) {
                xa = std::max(xa, la);
                xb = std::min(xb, lb);
                if (xa < xb) layerRow(wy, xa, xb - xa, row + size_t(xa) * 4);
            };
            const int x0 = b.x, x1 = b.x + b.w, r = wy - at.y;
            const int sa = r < 0 || r >= at.h ? x1 : std::max(x0, at.x + c.spans[size_t(r)].first);
            const int sb = r < 0 || r >= at.h ? x1 : std::min(x1, at.x + c.spans[size_t(r)].second);
            if (sa >= sb) {
                restore(x0, x1);
                continue;
            }
            restore(x0, sa);
            restore(sb, x1);
            // The picture's row over the layer's, run by run: opaque runs copied, clear ones the
            // layer's where the picture lay, the rest blended over the layer a tile's width at a time.
            const uint8_t* src = c.img.row(r) - size_t(at.x) * 4;  // from window column 0
            for (uint32_t k = c.rowRuns[size_t(r)]; k < c.rowRuns[size_t(r) + 1]; ++k) {
                const Carried::Run& run = c.runs[k];
                const int xa = std::max(sa, at.x + run.x), xb = std::min(sb, at.x + run.x + run.n);
                if (xa >= xb) continue;
                switch (run.kind) {
                case Carried::Kind::Opaque:
                    std::memcpy(row + size_t(xa) * 4, src + size_t(xa) * 4, size_t(xb - xa) * 4);
                    break;
                case Carried::Kind::Clear:
                    restore(xa, xb);
                    break;
                case Carried::Kind::Mixed:
                    for (int x = xa; x < xb;) {
                        const int end = std::min(xb, under_.tileEnd(x));
                        pixels::blendRowOver(row + size_t(x) * 4, src + size_t(x) * 4, under_.at(x, wy), end - x);
                        x = end;
                    }
                    break;
                }
            }
        }
    }
    return true;
}

void SoftwarePainter::drawOverlay(const Letterbox& lb) {
    if (!overlay_) return;
    if (!overlayRen_) overlayRen_ = SDL_CreateSoftwareRenderer(surface_);
    if (!overlayRen_) return;
    bool showing = overlay_(overlayRen_, float(lb.scale), float(lb.offX), float(lb.offY));
    SDL_RenderFlush(overlayRen_);
    if (showing != overlayShowing) wholeNext = true;  // shown or gone: the whole window next time
    overlayShowing = showing;
}

bool SoftwarePainter::paint(const DrawList& list, const Letterbox& lb, bool whole, double /*now*/) {
    copies_.drawingAt(lb.scale / kContentScale);
    SDL_Surface* s = SDL_GetWindowSurface(win_);
    if (!s) return false;
    if (s != surface_) {
        // A new surface (the window was resized): the overlay's renderer is made again onto it.
        surface_ = s;
        whole = true;
        if (overlayRen_) SDL_DestroyRenderer(overlayRen_);
        overlayRen_ = nullptr;
    }
    if (s->format->BytesPerPixel != 4) {
        log_.debug("window pixels are not 32-bit: cannot draw");
        return false;
    }
    if (overlayShowing) whole = true;  // the overlay is drawn over a fresh frame each time
    const PixelRect shownBox = list.shownBox;
    std::vector<PixelRect> areas;
    if (whole) {
        areas = {shownBox};
    } else {
        areas = changedAreas(list.before, list.now);
        wholeIfMost(areas, shownBox);
    }
    if (areas.empty()) return false;
    SDL_LockSurface(s);
    if (whole) {
        // The bars around the stage.
        SDL_Rect all{0, 0, s->w, s->h};
        SDL_FillRect(s, &all, SDL_MapRGB(s->format, 0, 0, 0));
    }
    sources_.assign(list.now.size(), nullptr);
    const PixelRect within = shownBox.intersect({0, 0, s->w, s->h});
    const size_t from = underFor(list, within, whole);
    const std::vector<PixelRect> bands = bandsOf(areas, within);
    if (from > 0) underTiles(list, bands, lb);
    for (auto& b : bands) pixels += size_t(b.area());
    // The draws over the layer as one picture, when the last frame shown had the same ones over it.
    std::vector<Carried::Draw> draws;
    int cx = 0, cy = 0;
    const bool carriable = from > 0 && xrgbWindow(s) && composedFromCopies(lb) && carriedDraws(list, from, lb, draws, cx, cy);
    const bool same = carriable && !whole && carried_.seen && draws == carried_.draws && list.before.size() >= from &&
                      std::equal(list.now.begin(), list.now.begin() + long(from), list.before.begin());
    if (!same || !drawCarried(list, bands, within, from, cx, cy)) {
        findSources(list, bands, from, list.now.size(), lb);
        composeBands(list, bands, lb, from);
    }
    carried_.seen = carriable;
    carried_.draws = std::move(draws);
    carried_.x = cx;
    carried_.y = cy;
    SDL_UnlockSurface(s);
    copies_.endFrame();
    drawOverlay(lb);
    if (whole) {
        SDL_UpdateWindowSurface(win_);
    } else {
        std::vector<SDL_Rect> rects;
        for (auto& a : areas) rects.push_back({a.x, a.y, a.w, a.h});
        SDL_UpdateWindowSurfaceRects(win_, rects.data(), int(rects.size()));
    }
    return true;
}

}  // namespace wob
