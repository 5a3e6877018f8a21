// The web platform's drawing: the canvas sized to the page (device pixels, the stage fitted in it,
// the banner placed over it), the stage's draws handed to the canvas as textures and affines, only
// where the picture changed, the carried piece on a layer of its own, and the textures let go.
#include <algorithm>
#include <cmath>

#include "engine/compose.h"
#include "platform/common/damage.h"
#include "platform/common/straight_alpha.h"
#include "platform/web/web_platform_impl.h"

namespace wob {

void WebPlatform::Impl::resize() {
    double cssW = 0, cssH = 0;
    emscripten_get_element_css_size(kCanvas, &cssW, &cssH);
    double dpr = emscripten_get_device_pixel_ratio();
    if (dpr <= 0) dpr = 1;
    int w = std::max(1, int(std::lround(cssW * dpr))), h = std::max(1, int(std::lround(cssH * dpr)));
    if (w != canvasW || h != canvasH) {
        canvasW = w;
        canvasH = h;
        emscripten_set_canvas_element_size(kCanvas, w, h);
    }
    cssPerPx = cssW > 0 ? cssW / w : 1 / dpr;
    fit = fitStage(w, h, Stage::kWidth, Stage::kHeight);
    if (stage) showFit(*stage, fit);
    placeBanner();
    if (driver) driver->redrawWhole();
    wake();
}

// The banner's box on the stage's top centre band, scaled with the stage; hidden while the page is
// upright (the picture asking to turn the device covers the game).
void WebPlatform::Impl::placeBanner() {
    if (bannerW <= 0) return;
    const double css = cssPerPx, left = fit.offX + (Stage::kWidth - bannerW) / 2.0 * fit.scale;
    wob_ads_place(left * css, fit.offY * css, fit.scale * css, fit.upright ? 0 : 1);
}

double WebPlatform::Impl::textureId(const Image& img, double now) {
    uint64_t id = img.id;
    if (id == 0) {
        // An image without an id lives for this frame only.
        id = nextTransient++;
        transient.push_back(id);
    } else if (auto it = textures.find(id); it != textures.end()) {
        it->second.lastUsed = now;
        return double(id);
    } else {
        textures[id].lastUsed = now;
    }
    if (img.w > 0 && img.h > 0 && img.px.size() >= size_t(img.w) * size_t(img.h) * 4) {
        straightAlpha(img, scratch);
        wob_texture_upload(double(id), scratch.data(), img.w, img.h);
    }
    return double(id);
}

// Only what changed since the last picture is drawn again, as on the desktop: the areas where a
// draw went, came to or changed (platform/common/damage.h), clipped on the canvas; the browser then
// paints only those areas too. `whole` draws everything (the canvas was resized or shown again).
FrameOutput::Result WebPlatform::Impl::draw(Stage&, bool whole, double, bool) {
    Result r;
    r.pixels = drawCanvas(clock.now(), whole);
    r.drawn = r.pixels || layerShown ? Drawn::Yes : Drawn::Unchanged;  // or the carried layer moved
    return r;
}

// The least number of canvas pixels from `n` up that is a whole number of CSS pixels (n itself
// where none is near).
int WebPlatform::Impl::wholeInCss(int n) const {
    for (int k = n; k < n + 64; ++k)
        if (std::abs(k * cssPerPx - std::round(k * cssPerPx)) < 1e-6) return k;
    return n;
}

// Draw i of this frame as the page draws it: image id, the affine to canvas pixels, alpha.
void WebPlatform::Impl::pack(std::vector<double>& out, size_t i, double now) {
    const DrawCmd& c = *drawnCmd[i];
    const Affine& m = drawn[i].m;
    out.insert(out.end(), {textureId(*c.img, now), m.a, m.b, m.c, m.d, m.tx, m.ty, std::clamp(c.alpha, 0.0, 1.0)});
}

// The frame's picture: what a finger carries on its layer, the changed areas of the rest on the
// canvas, then the textures no longer needed let go. The canvas pixels drawn.
size_t WebPlatform::Impl::drawCanvas(double now, bool whole) {
    const PixelRect canvasRect{0, 0, canvasW, canvasH};
    const Rect shown = collectDraws(canvasRect);
    const PixelRect stageRect = pixelsOf(shown).intersect(canvasRect);
    const CarriedLayer::Frame f = carried.next(drawn, stage->pointerHeld(), whole, stageRect);
    if (f.layer) showCarried(f, now);
    std::vector<DrawnItem> below(drawn.begin(), drawn.begin() + long(f.below));
    std::vector<PixelRect> areas = whole ? std::vector<PixelRect>{canvasRect} : changedAreas(onCanvas, below);
    const size_t pixels = drawAreas(areas, f.below, shown, now);
    // In the same task as the canvas's drawing, so no frame shows the piece twice or not at all.
    if (!f.layer && layerShown) wob_layer_hide();
    layerShown = f.layer;
    onCanvas.swap(below);
    cmds.clear();
    releaseTextures(now);
    return pixels;
}

// This frame's draws, in canvas pixels, within what shows the game: the visible area (the scene
// around the stage covers the ground there), or the whole canvas while upright. That area, on the
// canvas.
Rect WebPlatform::Impl::collectDraws(const PixelRect& canvasRect) {
    cmds.clear();
    collectFrame(*stage, fit.view, cmds);
    const Rect shown = fit.toOutput(stage->upright() ? fit.view : stage->visibleArea());
    drawnItems(cmds, fit, pixelsOf(shown).intersect(canvasRect), drawn, drawnCmd);
    return shown;
}

// The carried layer: made, or drawn again, or only moved.
void WebPlatform::Impl::showCarried(const CarriedLayer::Frame& f, double now) {
    if (f.made) {
        // Whole CSS pixels wide and high: the browser fits a canvas's picture to the device
        // pixels of its box, and a box a fraction short or over would stretch (blur) it.
        layerBox = carried.box();
        layerBox.w = wholeInCss(layerBox.w);
        layerBox.h = wholeInCss(layerBox.h);
    }
    // Moved by whole canvas pixels, the layer's own pixels are never blurred by the move. Moved
    // by a part of one, it is drawn again where the draws are now (as small as it is, that
    // costs little): the page shows what drawing the frame whole would.
    const int dx = int(std::lround(f.dx)), dy = int(std::lround(f.dy));
    if (f.made || std::abs(f.dx - dx) > 1e-3 || std::abs(f.dy - dy) > 1e-3) {
        packedLayer.clear();
        for (size_t i = f.below; i < drawn.size(); ++i) pack(packedLayer, i, now);
        wob_layer_show(packedLayer.data(), int(packedLayer.size() / 8), layerBox.x + dx, layerBox.y + dy,
                       layerBox.w, layerBox.h, cssPerPx);
    } else {
        wob_layer_move(layerBox.x + dx, layerBox.y + dy, cssPerPx);
    }
}

// The canvas's areas drawn again, each with the draws under the carried layer (the first `below`)
// that touch it; the canvas pixels drawn.
size_t WebPlatform::Impl::drawAreas(const std::vector<PixelRect>& areas, size_t below, const Rect& shown, double now) {
    packed.clear();
    rects.clear();
    size_t pixels = 0;
    for (const PixelRect& a : areas) {
        rects.insert(rects.end(), {a.x, a.y, a.w, a.h});
        pixels += size_t(a.area());
    }
    for (size_t i = 0; i < drawn.size(); ++i) {
        const DrawnItem& d = drawn[i];
        // What stays on show is kept, drawn again this frame or not.
        if (auto it = textures.find(d.image); it != textures.end()) it->second.lastUsed = now;
        if (i >= below ||
            std::none_of(areas.begin(), areas.end(), [&](const PixelRect& a) { return a.touches(d.box); }))
            continue;
        pack(packed, i, now);
    }
    if (!areas.empty())
        wob_draw(packed.data(), int(packed.size() / 8), shown.x, shown.y, shown.w, shown.h, rects.data(),
                 int(areas.size()));
    return pixels;
}

// This frame's images without an id go. Then, after the draw, so what this frame shows is never let
// go: images keep their pixels in the browser, so a bitmap can always be made again; one whose image
// ended goes once idle (only its id is known here).
void WebPlatform::Impl::releaseTextures(double now) {
    for (uint64_t id : transient) wob_texture_release(double(id));
    transient.clear();
    if (!keep.idleSweep(now)) return;
    for (auto it = textures.begin(); it != textures.end();) {
        if (TextureKeep::goes(false, true, it->second.lastUsed, now, [] { return true; })) {
            wob_texture_release(double(it->first));
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace wob
