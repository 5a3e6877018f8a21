#pragma once
// What the web platform holds, and the browser's side of the frame driver: the loop and the waits for
// screens whose pictures are on their way (web_loop.cpp), the stage's draws handed to the canvas
// (web_canvas.cpp), the page's input handed to the stage (web_input.cpp), and the platform put
// together (web_platform.cpp).
#include <emscripten/html5.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/frame_driver.h"
#include "platform/common/carried_layer.h"
#include "platform/common/child_directed_ads.h"
#include "platform/common/drawn_items.h"
#include "platform/common/letterbox.h"
#include "platform/common/pointer_tracker.h"
#include "platform/common/seeded_random.h"
#include "platform/common/texture_keep.h"
#include "platform/web/browser_services.h"
#include "platform/web/web_platform.h"

namespace wob {

inline constexpr const char* kCanvas = "#canvas";

struct WebPlatform::Impl : FrameOutput {
    using Act = PointerTracker::Act;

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

    // ---- the loop (web_loop.cpp) ----

    void wake();
    static EM_BOOL onAnimationFrame(double, void* self);
    // The ring shows over the control pressed (at stage point `at`), or amid the page without one.
    void await(const std::string& label, std::optional<Point> at = std::nullopt);
    void arrived();
    void leaveWait();
    EM_BOOL animationFrame();
    void pauseForAd(bool on);

    // ---- drawing (web_canvas.cpp) ----

    void resize();
    void placeBanner();
    double textureId(const Image& img, double now);
    Result draw(Stage&, bool whole, double, bool) override;
    int wholeInCss(int n) const;
    void pack(std::vector<double>& out, size_t i, double now);
    size_t drawCanvas(double now, bool whole);
    Rect collectDraws(const PixelRect& canvasRect);
    void showCarried(const CarriedLayer::Frame& f, double now);
    size_t drawAreas(const std::vector<PixelRect>& areas, size_t below, const Rect& shown, double now);
    void releaseTextures(double now);

    // ---- input (web_input.cpp) ----

    Point toStage(double cssX, double cssY) const { return fit.toStage(cssX / cssPerPx, cssY / cssPerPx); }
    Point toPage(Point p) const { return {(fit.offX + p.x * fit.scale) * cssPerPx, (fit.offY + p.y * fit.scale) * cssPerPx}; }
    void apply(Act act, double cssX, double cssY);
    void deliver(Act act, Point p);
    void cancelPointer() { apply(pointer.cancel(), 0, 0); }
    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* self);
    static EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* self);
    static EM_BOOL onKey(int, const EmscriptenKeyboardEvent* e, void* self);
    static EM_BOOL onResize(int, const EmscriptenUiEvent*, void* self);
    static EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* self);
    static EM_BOOL onBlur(int, const EmscriptenFocusEvent*, void* self);
    void listen();
};

}  // namespace wob
