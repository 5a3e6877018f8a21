#include "platform/sdl/desktop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/image.h"
#include "engine/text.h"
#include "platform/common/folder_storage.h"
#include "platform/common/pointer_tracker.h"
#include "platform/common/seeded_random.h"
#include "platform/sdl/display_wait.h"
#include "platform/sdl/frame_stats.h"
#include "platform/sdl/mixer_sound.h"
#include "platform/sdl/painter.h"
#include "platform/sdl/renderer_painter.h"
#include "platform/sdl/scaled_copies.h"
#include "platform/sdl/software_painter.h"
#include "platform/sdl/window_identity.h"

namespace wob {

namespace {

constexpr int kIdleWaitMs = 1000;          // longest sleep while idle
constexpr double kPumpAtLeast = 0.25;      // seconds between reads of the display at the least
constexpr double kDrawLaterAfter = 0.004;  // a pass this long before drawing draws at the next one

class PerfClock : public Clock {
public:
    PerfClock() : start_(SDL_GetPerformanceCounter()), freq_(double(SDL_GetPerformanceFrequency())) {}
    double now() const override { return double(SDL_GetPerformanceCounter() - start_) / freq_; }

private:
    Uint64 start_;
    double freq_;
};

// Log lines carry outside text (paths, SDL's own messages): nothing of it reaches the terminal raw.
// Debug lines are shown only when asked for (--verbose); a notice always.
class StderrLog : public Log {
public:
    bool verbose = false;
    void debug(const std::string& line) override {
        if (verbose) std::fprintf(stderr, "[debug] %s\n", escapedText(line).c_str());
    }
    void notice(const std::string& line) { std::fprintf(stderr, "wobble-puzzles: %s\n", escapedText(line).c_str()); }
};

class UnsupportedAds : public AdClient {
public:
    bool isSupported() override { return false; }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override {
        return {childDirected, nonPersonalized};
    }
    void showBanner(const std::string&, int, int, BannerPosition, const AdRequest&) override {}
    void loadInterstitial(const std::string&, const AdRequest&) override {}
    void showInterstitial() override {}
};

class DesktopApp : public App {
public:
    void quit() override { quitRequested = true; }
    void keepAwake(bool on) override {
        awake = on;
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
        if (on) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
    }
    // Back leaves the app, as on a phone; other keys have no default action.
    void defaultKeyAction(int key) override {
        if (key != int(Key::Back)) return;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    bool quitRequested = false;
    bool awake = true;
};

bool isInput(Uint32 type) {
    switch (type) {
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEMOTION: case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN: case SDL_FINGERUP: case SDL_FINGERMOTION:
        case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT:
            return true;
        default:
            return false;
    }
}

int64_t fingerKey(const SDL_TouchFingerEvent& f) {
    return int64_t(uint64_t(f.fingerId) ^ (uint64_t(f.touchId) * 0x9E3779B97F4A7C15ull));
}

// Milliseconds to wait from `now` for `until`, rounded up (waking late by under a millisecond rather
// than spinning), capped by `cap`.
int waitMs(double now, double until, int cap) {
    double t = until - now;
    if (t <= 0) return 0;
    return int(std::min<double>(cap, std::ceil(t * 1000)));
}

}  // namespace

// The window's side of the frame driver: the stage's draws listed, then painted by the painter chosen
// at open.
struct Desktop::Impl : FrameOutput {
    explicit Impl(Desktop& d, DesktopOptions o) : self(d), opt(std::move(o)), random(SeededRandom::systemSeed()), sound(log) {
        log.verbose = opt.verbose;
    }

    Desktop& self;
    DesktopOptions opt;
    PerfClock clock;
    SeededRandom random;
    StderrLog log;
    MixerSound sound;
    DesktopApp app;
    UnsupportedAds noAds;
    std::unique_ptr<Storage> storage;
    std::string dataError;  // the folder asked for cannot be used: open() refuses with this
    Platform platform;

    bool sdlInit = false;
    SDL_Window* win = nullptr;
    Uint32 wakeEvent = 0;
    // On X11, the display's connection, where the window's input comes in: the loop waits on it itself
    // (elsewhere SDL waits). SDL's own wait hands the events it reads to the queue while it still
    // counts as waiting, and so wakes itself with a message through the display for every one of
    // them: a round trip through the X server for each pointer move.
    DisplayWait display;
    ScaledCopies copies;              // drawing in software: the images at the window's scale
    std::unique_ptr<Painter> painter; // from open() on
    DrawList drawList;

    Stage* stage = nullptr;              // the stage the driver runs
    std::unique_ptr<FrameDriver> driver;
    PointerTracker pointer;
    bool closeRequested = false;
    std::atomic<bool> redrawRequested{false};
    FrameStats stats;

    FrameDriver& driverFor(Stage& s) {
        // What was kept for a carried piece goes before its release is played (a tap may build the
        // next screen).
        if (painter && s.releaseQueued()) painter->pointerReleased();
        if (!driver || stage != &s) {
            stage = &s;
            driver = std::make_unique<FrameDriver>(s, clock, this);
        }
        if (redrawRequested.exchange(false)) driver->redrawWhole();
        return *driver;
    }
    void redrawWhole() {
        if (driver) driver->redrawWhole();
    }

    bool overlayShowing() const { return painter && painter->overlayShowing; }
    bool drawsEverySlot() const override { return overlayShowing(); }

    Result draw(Stage& s, bool whole, double passStart, bool mayWait) override {
        Result r;
        if (!painter) return r;
        const double now = clock.now();
        const Letterbox lb = letterbox();
        showFit(s, lb);
        painter->uploads = painter->pixels = 0;
        // Let go, the pointer leaves nothing kept for a carried piece while this frame's new objects
        // are composed (a tap may have built a screen).
        if (!s.pointerHeld()) painter->pointerReleased();
        drawList.list(s, lb);
        painter->prepare(drawList, lb);
        r.uploads = painter->uploads;
        // A pass that took long already before drawing (a screen just built: its pieces composed, its
        // images scaled) leaves the drawing to the next pass, so that no pass takes much more than a
        // frame's time.
        if (mayWait && clock.now() - passStart > kDrawLaterAfter) {
            r.drawn = Drawn::Later;
            return r;
        }
        const bool wasShowing = painter->overlayShowing;
        const bool drew = painter->paint(drawList, lb, whole, now);
        if (painter->overlayShowing && !wasShowing) cancelPointer(s);  // the overlay takes over
        if (painter->wholeNext) {
            painter->wholeNext = false;
            redrawWhole();
        }
        drawList.shown();
        painter->sweep(now);
        r.drawn = drew ? Drawn::Yes : Drawn::Unchanged;
        r.pixels = painter->pixels;
        r.uploads = painter->uploads;
        return r;
    }

    void deviceLost() {
        if (painter) painter->deviceLost();
        copies.clear();
        drawList.forget();
    }

    void outputSize(int& w, int& h) const {
        w = h = 0;
        if (painter) painter->outputSize(w, h);
    }
    Letterbox letterbox() const {
        int w, h;
        outputSize(w, h);
        return fitStage(w, h, Stage::kWidth, Stage::kHeight);
    }
    Point toStage(double wx, double wy) const {
        int ww = 0, wh = 0, ow, oh;
        if (win) SDL_GetWindowSize(win, &ww, &wh);
        outputSize(ow, oh);
        return windowToStage(fitStage(ow, oh, Stage::kWidth, Stage::kHeight), wx, wy, ww, wh, ow, oh);
    }
    Point fingerToStage(float nx, float ny) const {
        int ww = 0, wh = 0;
        if (win) SDL_GetWindowSize(win, &ww, &wh);
        return toStage(double(nx) * ww, double(ny) * wh);
    }

    // ---- input ----

    void apply(PointerTracker::Act act, Stage& s, Point p) {
        switch (act) {
            case PointerTracker::Act::Down: s.pointerDown(p.x, p.y); break;
            case PointerTracker::Act::Move: s.pointerMove(p.x, p.y); break;
            case PointerTracker::Act::Up: s.pointerUp(p.x, p.y); break;
            case PointerTracker::Act::Cancel: s.pointerCancel(); break;
            case PointerTracker::Act::None: break;
        }
    }
    void cancelPointer(Stage& s) { apply(pointer.cancel(), s, {}); }

    void toggleFullscreen() {
        bool full = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(win, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            log.debug(std::string("cannot change full screen: ") + SDL_GetError());
        redrawWhole();
    }

    // What the window and the system say: the window shown anew, the pointer gone, the renderer's
    // device lost. True when the event was one of them.
    bool handleWindow(const SDL_Event& e, Stage& s) {
        switch (e.type) {
            case SDL_QUIT: closeRequested = true; return true;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_LEAVE:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        cancelPointer(s);
                        break;
                    case SDL_WINDOWEVENT_CLOSE: closeRequested = true; break;
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        showFit(s, letterbox());  // what the window shows bounds the pointer from now on
                        redrawWhole();  // the window shows a fresh frame at its new size
                        break;
                    default: break;
                }
                return true;
            case SDL_APP_WILLENTERBACKGROUND: cancelPointer(s); return true;
            case SDL_APP_DIDENTERFOREGROUND: redrawWhole(); return true;
            case SDL_RENDER_TARGETS_RESET: redrawWhole(); return true;  // the picture's contents went
            case SDL_RENDER_DEVICE_RESET:
                deviceLost();  // the textures went with the device
                redrawWhole();
                return true;
            default: return false;
        }
    }

    // The mouse's left button, the first finger and the keys, as the stage's pointer and keys.
    void handleInput(const SDL_Event& e, Stage& s) {
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
                apply(pointer.mouseDown(), s, toStage(e.button.x, e.button.y));
                return;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
                apply(pointer.mouseUp(), s, toStage(e.button.x, e.button.y));
                return;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) return;
                apply(pointer.mouseMove(), s, toStage(e.motion.x, e.motion.y));
                return;
            case SDL_FINGERDOWN:
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
                apply(pointer.fingerDown(fingerKey(e.tfinger)), s, fingerToStage(e.tfinger.x, e.tfinger.y));
                return;
            case SDL_FINGERMOTION:
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
                apply(pointer.fingerMove(fingerKey(e.tfinger)), s, fingerToStage(e.tfinger.x, e.tfinger.y));
                return;
            case SDL_FINGERUP:
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
                apply(pointer.fingerUp(fingerKey(e.tfinger)), s, fingerToStage(e.tfinger.x, e.tfinger.y));
                return;
            case SDL_KEYDOWN: {
                if (e.key.repeat) return;
                SDL_Keycode k = e.key.keysym.sym;
                if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) s.keyDown(Key::Back, int(k));
                else if (k == SDLK_MENU || k == SDLK_APPLICATION) s.keyDown(Key::Menu, int(k));
                else s.keyDown(Key::Other, int(k));
                return;
            }
            default: return;
        }
    }

    void handle(const SDL_Event& e, Stage& s) {
        if (wakeEvent && e.type == wakeEvent) return;  // requestRedraw(): the flag says the rest
        if (handleWindow(e, s) || !isInput(e.type)) return;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11) {
            if (!e.key.repeat) toggleFullscreen();
            return;
        }
        if (self.overlayInput && self.overlayInput(e)) {
            // The overlay took the release of the game's pointer: the game's press ends there.
            if (e.type == SDL_MOUSEBUTTONUP || e.type == SDL_FINGERUP) cancelPointer(s);
            return;
        }
        if (overlayShowing()) return;  // the game gets nothing while the overlay holds the screen
        handleInput(e, s);
    }

    // Chooses how the window is drawn, once: SDL's renderer, or the engine itself.
    bool choosePainter(std::string* error) {
        bool soft = copies.ahead();
        SDL_Renderer* ren = nullptr;
        if (!soft) {
            ren = openRenderer(win, opt.renderer == RendererChoice::Sdl, log);
            if (!ren) {
                // Drawing in software, the window's pixels are X's shared memory (or the like), not a
                // texture of an OpenGL context: no software rasteriser is ever loaded.
                SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
                soft = true;
                copies.expect(true, initialFactor());
            }
        }
        if (!soft) {
            painter = std::make_unique<RendererPainter>(win, ren, log, self.overlay);
            return true;
        }
        if (!SDL_GetWindowSurface(win)) {
            if (error) *error = std::string("cannot draw into the window: ") + SDL_GetError();
            return false;
        }
        log.debug("renderer: software (the engine composes the frame)");
        painter = std::make_unique<SoftwarePainter>(win, copies, log, self.overlay);
        return true;
    }
    // The scale the window will be drawn at, from the size asked for.
    double initialFactor() const {
        return fitStage(std::max(opt.width, 1), std::max(opt.height, 1)).scale / kContentScale;
    }
};

Desktop::Desktop(DesktopOptions o) : impl_(std::make_unique<Impl>(*this, std::move(o))) {
    Impl& m = *impl_;
    std::string why;
    if (!m.opt.dataDir.empty()) {
        if (FolderStorage::makeFolder(m.opt.dataDir, &why)) m.storage = std::make_unique<FolderStorage>(m.opt.dataDir);
        else m.dataError = "cannot keep the game's data in " + quotedText(m.opt.dataDir) + ": " + why;
    } else {
        // The user's data folder for the app (where SDL would put it), or none: the game then plays
        // without saving. Never the folder the game was started from.
        std::string dir = userDataFolder("Wobble", "WobblePuzzles");
        if (!dir.empty() && FolderStorage::makeFolder(dir, &why))
            m.storage = std::make_unique<FolderStorage>(dir);
        else
            m.log.notice("no folder for the game's data (" + (dir.empty() ? std::string("no home folder") : dir + ": " + why) +
                        "): progress is kept for this run only");
    }
    if (!m.storage) m.storage = std::make_unique<MemoryStorage>();
    // Whether the window will be drawn in software is known before it opens, and the scale it will be
    // drawn at from the size asked for: images decoded meanwhile can be made ready for it.
    const bool soft = m.opt.renderer == RendererChoice::Software ||
                      (m.opt.renderer == RendererChoice::Auto && !haveGraphicsDevice());
    m.copies.expect(soft, m.initialFactor());
    m.platform.clock = &m.clock;
    m.platform.random = &m.random;
    m.platform.sound = &m.sound;
    m.platform.storage = m.storage.get();
    m.platform.app = &m.app;
    m.platform.log = &m.log;
    m.platform.ads = &m.noAds;
}

Desktop::~Desktop() {
    Impl& m = *impl_;
    m.painter.reset();
    m.copies.clear();
    m.sound.closeAudio();
    if (m.win) SDL_DestroyWindow(m.win);
    if (m.sdlInit) SDL_Quit();
}

bool Desktop::startVideo(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // A press that leaves the window ends there (the pointer is cancelled) rather than being captured.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // The click that brings the window to the front is a tap too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Nothing in the game takes typed text, so X's table of compose sequences, which its input method
    // reads on start-up (a good part of the time to open the window), is left empty. Someone who sets
    // it has their own.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = std::string("cannot start SDL video: ") + SDL_GetError();
        return false;
    }
    return true;
}

bool Desktop::open(std::string* error) {
    Impl& m = *impl_;
    if (m.win) return true;
    if (!m.dataError.empty()) {
        if (error) *error = m.dataError;
        return false;
    }
    if (!startVideo(error)) return false;
    m.sdlInit = true;

    if (m.copies.ahead()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (m.opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    m.win = SDL_CreateWindow(m.opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(m.opt.width, 1), std::max(m.opt.height, 1), flags);
    if (!m.win) {
        if (error) *error = std::string("cannot open the window: ") + SDL_GetError();
        return false;
    }
    if (!m.opt.iconPng.empty()) {
        std::string why;
        if (SurfacePtr icon = iconSurface(m.opt.iconPng, &why)) SDL_SetWindowIcon(m.win, icon.get());
        else m.log.debug("no window icon: " + why);
    }
    SDL_SetWindowMinimumSize(m.win, 200, 120);
    if (!m.choosePainter(error)) return false;
    m.wakeEvent = SDL_RegisterEvents(1);
    if (m.wakeEvent == Uint32(-1)) m.wakeEvent = 0;
    m.display = DisplayWait(m.win);
    m.app.keepAwake(m.app.awake);

    // The audio opens on a thread of its own (finding no device can take a tenth of a second): the
    // game is silent until it is open.
    if (!m.opt.mute) m.sound.openInBackground();
    m.redrawWhole();
    return true;
}

Platform& Desktop::platform() { return impl_->platform; }

void Desktop::setAds(AdClient* ads) { impl_->platform.ads = ads ? ads : &impl_->noAds; }

void Desktop::loadSound(const std::string& asset, const std::string& wavPath) { impl_->sound.load(asset, wavPath); }

SDL_Window* Desktop::window() const { return impl_->win; }
SDL_Renderer* Desktop::renderer() const { return impl_->painter ? impl_->painter->overlayRenderer() : nullptr; }
bool Desktop::audioOpen() const { return impl_->sound.isOpen(); }
Letterbox Desktop::letterbox() const { return impl_->letterbox(); }
Point Desktop::windowToStagePoint(double wx, double wy) const { return impl_->toStage(wx, wy); }
size_t Desktop::textureCount() const {
    return (impl_->painter ? impl_->painter->textureCount() : 0) + impl_->copies.count();
}
size_t Desktop::textureBytes() const {
    return (impl_->painter ? impl_->painter->textureBytes() : 0) + impl_->copies.bytes();
}
bool Desktop::softwareDrawing() const { return impl_->copies.ahead(); }
void Desktop::prepare(const ImagePtr& img, bool keep) { impl_->copies.prepare(img, keep); }
std::string Desktop::rendererName() const { return impl_->painter ? impl_->painter->name() : ""; }

void Desktop::requestRedraw() {
    impl_->redrawRequested = true;
    if (impl_->wakeEvent) {
        SDL_Event e{};
        e.type = impl_->wakeEvent;
        SDL_PushEvent(&e);
    }
}

FrameInfo Desktop::frame(Stage& stage) { return impl_->driverFor(stage).pass(); }

void Desktop::run(Stage& stage) {
    Impl& m = *impl_;
    if (!m.painter) {
        m.log.debug("run() before a successful open()");
        return;
    }
    stage.setDefaultKeyAction([&m](const KeyEvent& ev) { m.app.defaultKeyAction(int(ev.key)); });
    m.closeRequested = false;
    m.app.quitRequested = false;
    m.stats = FrameStats{};
    FrameDriver& driver = m.driverFor(stage);
    driver.restart();
    showFit(stage, m.letterbox());

    const double start = m.clock.now();
    const double deadline = m.opt.quitAfter > 0 ? start + m.opt.quitAfter : std::numeric_limits<double>::infinity();
    SDL_Event e;
    // The events: the display is read when it has something (the wait said so, or Xlib holds events
    // read with a reply), and a few times a second whatever it says (SDL's own upkeep: the screen saver
    // held off while the game keeps the screen awake); then what SDL's queue holds.
    bool readable = true;
    double lastPump = -1;
    auto takeEvents = [&] {
        const double now = m.clock.now();
        if (readable || !m.display.usable() || m.display.queued() || now - lastPump >= kPumpAtLeast) {
            SDL_PumpEvents();
            lastPump = now;
            readable = false;
        }
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) m.handle(e, stage);
    };
    while (true) {
        takeEvents();
        const double t = m.clock.now();
        const double wake = pump ? pump(t) : std::numeric_limits<double>::infinity();
        if (m.closeRequested || m.app.quitRequested || t >= deadline) break;
        if (m.redrawRequested.exchange(false)) driver.redrawWhole();
        if (stage.releaseQueued()) m.painter->pointerReleased();
        FrameInfo info;
        if (driver.runDue(&info)) {
            m.stats.addFrame(int64_t(std::llround(info.seconds * 1e6)));
            if (onFrame) onFrame(info);
            continue;
        }
        // Nothing due yet: sleep until the next slot, the script's next step or the deadline (a second
        // at most), or until an event comes.
        const double until = std::min({driver.nextDue(), wake, deadline});
        const int ms = std::max(1, waitMs(t, until, kIdleWaitMs));
        if (!m.display.usable()) {
            if (SDL_WaitEventTimeout(&e, ms)) m.handle(e, stage);
        } else if (!m.display.queued() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) {
            // Nothing read and not taken yet (the drawing may have read events off the connection
            // with a reply it waited for): the connection says when more comes.
            readable = m.display.wait(ms);
        }
        m.stats.addIdle(m.clock.now() - t);
    }
    m.cancelPointer(stage);
    stage.setDefaultKeyAction(nullptr);
    if (m.opt.stats) {
        std::printf("%s\n", m.stats.json(m.clock.now() - start).c_str());
        std::fflush(stdout);
    }
}

}  // namespace wob
