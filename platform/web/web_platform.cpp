#include "platform/web/web_platform.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/compose.h"
#include "platform/common/carried_layer.h"
#include "platform/common/child_directed_ads.h"
#include "platform/common/damage.h"
#include "platform/common/drawn_items.h"
#include "platform/common/letterbox.h"
#include "platform/common/pointer_tracker.h"
#include "platform/common/seeded_random.h"
#include "platform/common/straight_alpha.h"
#include "platform/common/texture_keep.h"

extern "C" {
// platform/web/wob_web.js
void wob_canvas_init();
void wob_texture_upload(double id, const uint8_t* px, int w, int h);
void wob_texture_release(double id);
void wob_draw(const double* cmds, int n, double sx, double sy, double sw, double sh, const int* rects, int nRects);
void wob_layer_show(const double* cmds, int n, int x, int y, int w, int h, double cssPerPx);
void wob_layer_move(int x, int y, double cssPerPx);
void wob_layer_hide();
int wob_audio_init();
void wob_sound_load(const char* name, const char* path);
double wob_sound_play(const char* name);
void wob_sound_stop(double id);
void wob_sound_stop_all();
int wob_store_size(const char* name);
void wob_store_read(const char* name, uint8_t* dst, int max);
int wob_store_write(const char* name, const uint8_t* src, int len, int onlyIfMissing);
void wob_keep_awake(int on);
void wob_quit();
void wob_log_debug(const char* line);
void wob_wait_begin(const char* label, double pageX, double pageY);
void wob_wait_end();
// platform/web/wob_ads.js
int wob_ads_ready();
int wob_ads_banner(int w, int h, const char* screen);
void wob_ads_place(double left, double top, double scale, int shown);
int wob_ads_preload();
void wob_ads_break(const char* name);
}

namespace wob {

namespace {

constexpr const char* kCanvas = "#canvas";

class BrowserClock : public Clock {
public:
    double now() const override { return emscripten_get_now() / 1000.0; }
};

class ConsoleLog : public Log {
public:
    void debug(const std::string& line) override { wob_log_debug(line.c_str()); }
};

// The ad network's web tags (platform/web/wob_ads.js), behind the child-directed gate. The page's
// ads.json holds the settings' values (the holders get their names, app/web_main.cpp); supported only
// once they are read and the network's loader has come. The request flags map onto the tags the page
// sets for every request before the loader is added, so only child-directed, non-personalised
// requests get here.
class WebAds : public AdClient {
public:
    std::function<std::string()> screen;         // the screen shown, that a placement is named after
    std::function<void(int width)> bannerAdded;  // the banner's box is over the canvas: place it

    bool isSupported() override { return wob_ads_ready() != 0; }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override { return {childDirected, nonPersonalized}; }
    void showBanner(const std::string&, int w, int h, BannerPosition, const AdRequest&) override {
        if (wob_ads_banner(w, h, screen().c_str()) && bannerAdded) bannerAdded(w);
    }
    void loadInterstitial(const std::string&, const AdRequest&) override { preloaded = wob_ads_preload() != 0; }
    // An ad break named after the screen being left; the network shows one when it has one ready.
    void showInterstitial() override {
        if (preloaded) wob_ads_break(screen().c_str());
    }

private:
    bool preloaded = false;
};

// WebAudio one-shots. The browser side hands out a new channel id for every playback and never reuses
// one, so a stale handle stops nothing.
class WebSound : public Sound {
public:
    bool open = false;
    Channel play(const std::string& asset) override {
        if (!open) return {};
        return {uint64_t(wob_sound_play(asset.c_str()))};
    }
    void stop(Channel ch) override {
        if (open && !ch.empty()) wob_sound_stop(double(ch.id));
    }
    void stopAll() override {
        if (open) wob_sound_stop_all();
    }
};

// The app's files, read from IndexedDB before start and written through on every write.
class WebStorage : public Storage {
public:
    bool exists(const std::string& name) override { return validName(name) && wob_store_size(name.c_str()) >= 0; }
    std::optional<std::string> read(const std::string& name, std::string* error) override {
        if (!validName(name)) {
            if (error) *error = "not a file name";
            return std::nullopt;
        }
        int n = wob_store_size(name.c_str());
        if (n < 0) {
            if (error) *error = "no such file";
            return std::nullopt;
        }
        std::string bytes(std::min(size_t(n), kReadLimit), '\0');
        if (!bytes.empty()) wob_store_read(name.c_str(), reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size()));
        return bytes;
    }
    StorageResult writeAtomic(const std::string& name, const std::string& bytes) override { return write(name, bytes, false); }
    // Never over what another tab of the game put in the store meanwhile.
    StorageResult createDefault(const std::string& name, const std::string& bytes) override {
        if (exists(name)) return {};
        return write(name, bytes, true);
    }

private:
    StorageResult write(const std::string& name, const std::string& bytes, bool onlyIfMissing) {
        if (!validName(name)) return {false, "not a file name"};
        if (!wob_store_write(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), onlyIfMissing))
            return {false, "no IndexedDB in this browser: kept for this visit only"};
        return {};
    }
    static bool validName(const std::string& n) {
        return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
    }
};

class WebApp : public App {
public:
    bool quitRequested = false;
    void quit() override {
        if (quitRequested) return;
        quitRequested = true;
        wob_quit();
    }
    void keepAwake(bool on) override { wob_keep_awake(on ? 1 : 0); }
};

}  // namespace

using Act = PointerTracker::Act;

// The browser's side of the frame driver: the stage's draws handed to the canvas.
struct WebPlatform::Impl : FrameOutput {
    explicit Impl(WebPlatform& s) : self(s), random(SeededRandom::systemSeed()) {}
    WebPlatform& self;
    BrowserClock clock;
    SeededRandom random;
    ConsoleLog log;
    WebSound sound;
    WebStorage storage;
    WebApp app;
    WebAds networkAds;
    ChildDirectedAds ads{networkAds, log};
    Platform platform;

    Stage* stage = nullptr;
    std::unique_ptr<FrameDriver> driver;
    bool looping = false;
    PointerTracker pointer;
    Stats stats;

    // A screen awaited (its pictures on their way): the input held meanwhile, in order.
    std::string awaited;
    struct Held {
        Act act;
        Point p;
    };
    std::vector<Held> held;

    // An interstitial covers the game: no tick, no input, until the network gives the page back.
    bool adPaused = false;
    int bannerW = 0;  // the banner's width in stage pixels, once it is over the canvas

    // The canvas, in device pixels, and the page's CSS pixels per canvas pixel.
    int canvasW = 0, canvasH = 0;
    double cssPerPx = 1;
    Letterbox fit;

    struct Tex {
        double lastUsed = 0;
    };
    std::unordered_map<uint64_t, Tex> textures;
    std::vector<uint64_t> transient;  // this frame's images without an id
    uint64_t nextTransient = uint64_t(1) << 52;
    std::vector<DrawCmd> cmds;
    std::vector<DrawnItem> drawn;               // this frame's draws
    std::vector<DrawnItem> onCanvas;            // what the canvas shows (under the carried layer)
    std::vector<const DrawCmd*> drawnCmd;       // the command each of this frame's draws comes from
    std::vector<int> rects;                     // the canvas areas drawn again: x, y, w, h each
    std::vector<double> packed, packedLayer;
    // What a finger carries, on a canvas of its own over the game's (platform/common/carried_layer.h):
    // drawn once, then only moved, so the browser draws nothing under or around it in each frame.
    CarriedLayer carried;
    bool layerShown = false;
    PixelRect layerBox;  // where the layer was put when made, in canvas pixels
    std::vector<uint8_t> scratch;
    TextureKeep keep;

    // ---- the loop ----

    void wake() {
        if (looping || adPaused || app.quitRequested || !stage) return;
        looping = true;
        emscripten_request_animation_frame_loop(&Impl::onAnimationFrame, this);
    }

    static EM_BOOL onAnimationFrame(double, void* self) { return static_cast<Impl*>(self)->animationFrame(); }

    // The ring shows over the control pressed (at stage point `at`), or amid the page without one.
    void await(const std::string& label, std::optional<Point> at = std::nullopt) {
        awaited = label;
        Point page = at ? toPage(*at) : Point{-1, -1};
        wob_wait_begin(label.c_str(), page.x, page.y);
    }

    // The awaited screen came: what was held goes to the stage, a press left without its release
    // (the finger lifted over the ring) as a whole tap.
    void arrived() {
        awaited.clear();
        wob_wait_end();
        std::vector<Held> h;
        h.swap(held);
        bool down = false;
        Point last{};
        for (const Held& e : h) {
            deliver(e.act, e.p);
            down = e.act == Act::Down || (down && e.act == Act::Move);
            last = e.p;
        }
        if (down) {
            pointer.cancel();
            deliver(Act::Up, last);
        }
        // The wait stopped the clock of the game, not the world's: the schedule starts again now.
        driver->restart();
    }

    // The child left the wait (Back, or a press elsewhere): what was held is dropped, the game goes on
    // where it stood.
    void leaveWait() {
        awaited.clear();
        held.clear();
        wob_wait_end();
        driver->restart();
        wake();
    }

    // Called at the display's own rate; the driver takes its 60 Hz slots from it (a tick in the first
    // animation frame at, or just before, each slot) and says when nothing more is due.
    EM_BOOL animationFrame() {
        if (app.quitRequested || adPaused) {
            looping = false;
            return EM_FALSE;
        }
        if (!awaited.empty()) {
            if (!self.ready || self.ready(awaited)) arrived();
            else return EM_TRUE;  // the ring shows; the game stands still until the pictures come
        }
        if (self.awaitedByTick && stage->busy()) {
            std::string label = self.awaitedByTick();
            if (!label.empty()) {
                await(label);
                return EM_TRUE;
            }
        }
        FrameInfo f;
        if (driver->runDue(&f)) {
            if (f.ticked) {
                stats.frames++;
                stats.slowestFrameMs = std::max(stats.slowestFrameMs, f.logic * 1000);
                if (self.afterFrame) self.afterFrame();
            }
            if (f.presented) {
                stats.draws++;
                stats.slowestDrawMs = std::max(stats.slowestDrawMs, (f.seconds - f.logic) * 1000);
            }
        }
        if (driver->nextDue() == std::numeric_limits<double>::infinity()) {
            looping = false;  // nothing is due: sleep until the browser tells of something
            return EM_FALSE;
        }
        return EM_TRUE;
    }

    // ---- drawing ----

    void resize() {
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
    void placeBanner() {
        if (bannerW <= 0) return;
        const double css = cssPerPx, left = fit.offX + (Stage::kWidth - bannerW) / 2.0 * fit.scale;
        wob_ads_place(left * css, fit.offY * css, fit.scale * css, fit.upright ? 0 : 1);
    }

    // Between an ad's start and its end the game stands still: the finger's gesture is cancelled, input
    // is dropped, and no frame runs; afterwards the schedule starts again from now.
    void pauseForAd(bool on) {
        if (on == adPaused) return;
        if (on) {
            cancelPointer();
            adPaused = true;
            return;
        }
        adPaused = false;
        if (driver) {
            driver->restart();
            driver->redrawWhole();
        }
        wake();
    }

    double textureId(const Image& img, double now) {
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
    Result draw(Stage&, bool whole, double, bool) override {
        Result r;
        r.pixels = drawCanvas(clock.now(), whole);
        r.drawn = r.pixels || layerShown ? Drawn::Yes : Drawn::Unchanged;  // or the carried layer moved
        return r;
    }

    // The least number of canvas pixels from `n` up that is a whole number of CSS pixels (n itself
    // where none is near).
    int wholeInCss(int n) const {
        for (int k = n; k < n + 64; ++k)
            if (std::abs(k * cssPerPx - std::round(k * cssPerPx)) < 1e-6) return k;
        return n;
    }

    // Draw i of this frame as the page draws it: image id, the affine to canvas pixels, alpha.
    void pack(std::vector<double>& out, size_t i, double now) {
        const DrawCmd& c = *drawnCmd[i];
        const Affine& m = drawn[i].m;
        out.insert(out.end(), {textureId(*c.img, now), m.a, m.b, m.c, m.d, m.tx, m.ty, std::clamp(c.alpha, 0.0, 1.0)});
    }

    size_t drawCanvas(double now, bool whole) {
        cmds.clear();
        packed.clear();
        collectFrame(*stage, fit.view, cmds);
        const PixelRect canvasRect{0, 0, canvasW, canvasH};
        // Drawn within what shows the game: the visible area (the scene around the stage covers the
        // ground there), or the whole canvas while upright.
        const Rect shown = fit.toOutput(stage->upright() ? fit.view : stage->visibleArea());
        const PixelRect stageRect = pixelsOf(shown).intersect(canvasRect);
        drawnItems(cmds, fit, stageRect, drawn, drawnCmd);
        const CarriedLayer::Frame f = carried.next(drawn, stage->pointerHeld(), whole, stageRect);
        if (f.layer) {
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
        std::vector<DrawnItem> below(drawn.begin(), drawn.begin() + long(f.below));
        std::vector<PixelRect> areas = whole ? std::vector<PixelRect>{canvasRect} : changedAreas(onCanvas, below);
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
            if (i >= f.below ||
                std::none_of(areas.begin(), areas.end(), [&](const PixelRect& a) { return a.touches(d.box); }))
                continue;
            pack(packed, i, now);
        }
        if (!areas.empty())
            wob_draw(packed.data(), int(packed.size() / 8), shown.x, shown.y, shown.w, shown.h, rects.data(),
                     int(areas.size()));
        // In the same task as the canvas's drawing, so no frame shows the piece twice or not at all.
        if (!f.layer && layerShown) wob_layer_hide();
        layerShown = f.layer;
        onCanvas.swap(below);
        cmds.clear();
        for (uint64_t id : transient) wob_texture_release(double(id));
        transient.clear();
        // After the draw, so what this frame shows is never let go. Images keep their pixels in the
        // browser, so a bitmap can always be made again; one whose image ended goes once idle (only
        // its id is known here).
        if (keep.idleSweep(now)) {
            for (auto it = textures.begin(); it != textures.end();) {
                if (TextureKeep::goes(false, true, it->second.lastUsed, now, [] { return true; })) {
                    wob_texture_release(double(it->first));
                    it = textures.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return pixels;
    }

    // ---- input ----

    Point toStage(double cssX, double cssY) const { return fit.toStage(cssX / cssPerPx, cssY / cssPerPx); }
    Point toPage(Point p) const { return {(fit.offX + p.x * fit.scale) * cssPerPx, (fit.offY + p.y * fit.scale) * cssPerPx}; }

    void apply(Act act, double cssX, double cssY) {
        if (act == Act::None || !stage || adPaused) return;
        Point p = toStage(cssX, cssY);
        if (!awaited.empty()) {
            if (act == Act::Down) {
                std::string other = self.awaitedByPress ? self.awaitedByPress(p) : "";
                if (!other.empty() && other != awaited) {
                    held.clear();
                    await(other, p);  // the ring moves over the control tapped now
                } else if (other.empty() && self.pressLeadsAway && self.pressLeadsAway(p)) {
                    leaveWait();
                    deliver(act, p);
                    return;
                }
            }
            held.push_back({act, p});
            return;
        }
        if (act == Act::Down && self.awaitedByPress) {
            std::string label = self.awaitedByPress(p);
            if (!label.empty()) {
                await(label, p);
                held.push_back({act, p});
                wake();
                return;
            }
        }
        deliver(act, p);
    }

    void deliver(Act act, Point p) {
        tellStage(*stage, act, p);
        wake();
    }
    void cancelPointer() { apply(pointer.cancel(), 0, 0); }

    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* self) {
        auto& m = *static_cast<Impl*>(self);
        switch (type) {
            case EMSCRIPTEN_EVENT_MOUSEDOWN:
                if (e->button != 0) return EM_FALSE;
                m.apply(m.pointer.mouseDown(), e->targetX, e->targetY);
                return EM_TRUE;
            case EMSCRIPTEN_EVENT_MOUSEMOVE: m.apply(m.pointer.mouseMove(), e->targetX, e->targetY); return EM_FALSE;
            case EMSCRIPTEN_EVENT_MOUSEUP:
                if (e->button != 0) return EM_FALSE;
                m.apply(m.pointer.mouseUp(), e->targetX, e->targetY);
                return EM_TRUE;
            case EMSCRIPTEN_EVENT_MOUSELEAVE: m.cancelPointer(); return EM_FALSE;
            default: return EM_FALSE;
        }
    }

    // Only the finger that owns the pointer counts; the page never scrolls or zooms under it.
    static EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* self) {
        auto& m = *static_cast<Impl*>(self);
        if (type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
            // Ordinary on a phone (the system took the touch). It cannot be cancelled, and a handler
            // that asks the browser to (EM_TRUE) has it write an error line to the console.
            m.cancelPointer();
            return EM_FALSE;
        }
        for (int i = 0; i < e->numTouches; ++i) {
            const EmscriptenTouchPoint& t = e->touches[i];
            if (!t.isChanged) continue;
            Act act = type == EMSCRIPTEN_EVENT_TOUCHSTART ? m.pointer.fingerDown(t.identifier)
                      : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? m.pointer.fingerMove(t.identifier)
                                                           : m.pointer.fingerUp(t.identifier);
            m.apply(act, t.targetX, t.targetY);
        }
        return EM_TRUE;
    }

    static EM_BOOL onKey(int, const EmscriptenKeyboardEvent* e, void* self) {
        auto& m = *static_cast<Impl*>(self);
        std::string k = e->key;
        Key key = Key::Other;
        if (k == "Escape" || k == "Backspace" || k == "BrowserBack" || k == "GoBack") key = Key::Back;
        else if (k == "ContextMenu") key = Key::Menu;
        if (e->repeat) return key != Key::Other;
        if (!m.stage) return EM_FALSE;
        if (key == Key::Back && !m.awaited.empty()) m.leaveWait();
        m.stage->keyDown(key, int(e->keyCode));
        m.wake();
        return key != Key::Other;  // the browser does nothing of its own with Back and Menu
    }

    static EM_BOOL onResize(int, const EmscriptenUiEvent*, void* self) {
        static_cast<Impl*>(self)->resize();
        return EM_FALSE;
    }

    static EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self) {
        auto& m = *static_cast<Impl*>(self);
        if (e->hidden) {
            m.cancelPointer();
        } else {
            if (m.driver) m.driver->redrawWhole();
            m.wake();
        }
        return EM_FALSE;
    }

    static EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void* self) {
        static_cast<Impl*>(self)->cancelPointer();
        return EM_FALSE;
    }

    void listen() {
        emscripten_set_mousedown_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
        emscripten_set_mousemove_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
        emscripten_set_mouseup_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
        emscripten_set_mouseleave_callback(kCanvas, this, EM_TRUE, &Impl::onMouse);
        emscripten_set_touchstart_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
        emscripten_set_touchmove_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
        emscripten_set_touchend_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
        emscripten_set_touchcancel_callback(kCanvas, this, EM_TRUE, &Impl::onTouch);
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_TRUE, &Impl::onKey);
        emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, &Impl::onResize);
        emscripten_set_visibilitychange_callback(this, EM_FALSE, &Impl::onVisibility);
        emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, EM_FALSE, &Impl::onBlur);
    }
};

namespace {
std::function<void(bool)> pausedForAd;  // the page's one platform
}  // namespace

// The ad client's page says when an ad starts covering the game (1) and when it is gone (0).
extern "C" EMSCRIPTEN_KEEPALIVE void wob_ads_paused(int on) {
    if (pausedForAd) pausedForAd(on != 0);
}

WebPlatform::WebPlatform() : impl_(std::make_unique<Impl>(*this)) {
    Impl& m = *impl_;
    pausedForAd = [&m](bool on) { m.pauseForAd(on); };
    m.networkAds.screen = [this] { return screenShown ? screenShown() : std::string(); };
    m.networkAds.bannerAdded = [&m](int w) {
        m.bannerW = w;
        m.placeBanner();
    };
    m.platform = {&m.clock, &m.random, &m.sound, &m.storage, &m.app, &m.log, &m.ads};
    wob_canvas_init();
    m.sound.open = wob_audio_init() != 0;
    if (!m.sound.open) m.log.debug("no WebAudio in this browser: sound is off");
}

WebPlatform::~WebPlatform() { pausedForAd = nullptr; }

Platform& WebPlatform::platform() { return impl_->platform; }

void WebPlatform::loadSound(const std::string& asset, const std::string& wavPath) {
    if (impl_->sound.open) wob_sound_load(asset.c_str(), wavPath.c_str());
}

void WebPlatform::run(Stage& stage) {
    Impl& m = *impl_;
    m.stage = &stage;
    // Back would leave the app on a phone; a web page has nowhere to go, so no key has a default.
    stage.setDefaultKeyAction([](const KeyEvent&) {});
    m.driver = std::make_unique<FrameDriver>(stage, m.clock, &m);
    m.listen();
    m.resize();
    m.wake();
}

const WebPlatform::Stats& WebPlatform::stats() const { return impl_->stats; }

void WebPlatform::drawWhole() {
    if (impl_->stage) impl_->drawCanvas(impl_->clock.now(), true);
}

Point WebPlatform::pageToStage(double x, double y) const { return impl_->toStage(x, y); }

Point WebPlatform::stageToPage(double x, double y) const {
    return impl_->toPage({x, y});
}

}  // namespace wob
