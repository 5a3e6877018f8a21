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

SoftwarePainter::~SoftwarePainter() {
    if (overlayRen_) SDL_DestroyRenderer(overlayRen_);
}

void SoftwarePainter::outputSize(int& w, int& h) const {
    w = h = 0;
    SDL_GetWindowSizeInPixels(win_, &w, &h);
}

void SoftwarePainter::readyImages(const DrawList& list, const Letterbox& lb) {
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

// One band of a changed area composed in `scratch`: the draws from `from` to `to`, over the backdrop
// under them when `from` > 0. Reads only what the frame has settled (the draw list, `sources_`,
// `backdrop_`), so bands can be composed side by side.
void SoftwarePainter::composeArea(const DrawList& list, const PixelRect& area, Image& scratch,
                                  size_t from, size_t to) const {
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
    if (from > 0) {
        // What lies under the changing draws, as composed once, tile by tile.
        for (int y = 0; y < area.h; ++y) backdropRow(area.y + y, area.x, area.w, scratch.row(y));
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
    scratch.opaque = true;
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

bool SoftwarePainter::TiledBackdrop::holds(const DrawList& list, const PixelRect& within) const {
    const std::vector<DrawnItem>& now = list.now;
    if (items.empty() || !(box == within) || !(ground == list.groundBox) || now.size() < items.size()) return false;
    return std::equal(items.begin(), items.end(), now.begin());
}

PixelRect SoftwarePainter::TiledBackdrop::tileBox(int col, int row) const {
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

size_t SoftwarePainter::backdropFor(const DrawList& list, const PixelRect& within, bool whole) {
    // The draws this frame has in common with the last one, from the bottom: below them nothing changed.
    const size_t still = backdropRule_.stillBelow(list, whole);
    if (list.held && backdrop_.holds(list, within) && backdropRule_.keeps(list, backdrop_.items.size()))
        return backdrop_.items.size();
    backdrop_ = TiledBackdrop{};
    if (!backdropRule_.makes(list, whole)) return 0;
    TiledBackdrop& b = backdrop_;
    b.items.assign(list.now.begin(), list.now.begin() + long(still));
    b.box = within;
    b.ground = list.groundBox;
    b.cols = (within.w + TiledBackdrop::kTile - 1) / TiledBackdrop::kTile;
    b.rows = (within.h + TiledBackdrop::kTile - 1) / TiledBackdrop::kTile;
    b.px = untouchedBytes(size_t(b.cols) * size_t(b.rows) * TiledBackdrop::kTileBytes);
    if (!b.px) {
        backdrop_ = TiledBackdrop{};
        return 0;
    }
    b.made.assign(size_t(b.cols) * size_t(b.rows), false);
    return still;
}

void SoftwarePainter::backdropTiles(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb) {
    constexpr int T = TiledBackdrop::kTile;
    const PixelRect& u = backdrop_.box;
    const size_t head = backdrop_.items.size();
    for (auto& b : bands) {
        for (int r = (b.y - u.y) / T; r <= (b.y + b.h - 1 - u.y) / T; ++r) {
            for (int c = (b.x - u.x) / T; c <= (b.x + b.w - 1 - u.x) / T; ++c) {
                const size_t at = size_t(r) * size_t(backdrop_.cols) + size_t(c);
                if (backdrop_.made[at]) continue;
                backdrop_.made[at] = true;
                const PixelRect box = backdrop_.tileBox(c, r);
                findSources(list, {box}, 0, head, lb);
                composeArea(list, box, tileScratch_, 0, head);
                uint8_t* tile = backdrop_.tile(c, r);
                for (int y = 0; y < box.h; ++y)
                    std::memcpy(tile + size_t(y) * T * 4, tileScratch_.row(y), size_t(box.w) * 4);
            }
        }
    }
}

void SoftwarePainter::backdropRow(int y, int x, int n, uint8_t* out) const {
    for (const int end = x + n; x < end;) {
        const int k = std::min(backdrop_.tileEnd(x), end) - x;
        std::memcpy(out, backdrop_.at(x, y), size_t(k) * 4);
        out += size_t(k) * 4;
        x += k;
    }
}

void SoftwarePainter::drawOverlay(const Letterbox& lb) {
    if (!overlay_) return;
    if (!overlayRen_) overlayRen_ = SDL_CreateSoftwareRenderer(surface_);
    if (!overlayRen_) return;
    bool showing = overlay_(overlayRen_, float(lb.scale), float(lb.offX), float(lb.offY));
    SDL_RenderFlush(overlayRen_);
    if (showing != overlayShowing) redrawWholeNext = true;  // shown or gone: the whole window next time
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
    const size_t from = backdropFor(list, within, whole);
    const std::vector<PixelRect> bands = bandsOf(areas, within);
    if (from > 0) backdropTiles(list, bands, lb);
    for (auto& b : bands) pixels += size_t(b.area());
    findSources(list, bands, from, list.now.size(), lb);
    composeBands(list, bands, lb, from);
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
