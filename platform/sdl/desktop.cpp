// The desktop window: its platform services, its loop, what the window and the system say, and how
// it is drawn (the input it hands the stage: window_input.h).
#include "platform/sdl/desktop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <ctime>

#include "engine/image.h"
#include "engine/text.h"
#include "platform/common/folder_storage.h"
#include "platform/common/frame_stats.h"
#include "platform/common/no_ads.h"
#include "platform/common/seeded_random.h"
#include "platform/sdl/mixer_sound.h"
#include "platform/sdl/painter.h"
#include "platform/sdl/renderer_painter.h"
#include "platform/sdl/software_painter.h"
#include "platform/sdl/window_identity.h"
#include "platform/sdl/window_input.h"

namespace wob {

namespace {

constexpr int kIdleWaitMs = 1000;          // longest sleep while idle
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

// The processor time this thread has had, in seconds: what a pass's own work took, without the time
// other programs held the core meanwhile (the wall clock counts both).
double threadSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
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
// at open; and what the window and the system say.
struct Desktop::Impl : FrameOutput {
    explicit Impl(Desktop& d, DesktopOptions o)
        : self(d), opt(std::move(o)), random(SeededRandom::systemSeed()), sound(log),
          software(std::make_unique<SoftwarePainter>(log, d.overlay)), input(fit) {
        log.verbose = opt.verbose;
    }

    Desktop& self;
    DesktopOptions opt;
    PerfClock clock;
    SeededRandom random;
    StderrLog log;
    MixerSound sound;
    DesktopApp app;
    NoAds noAds;
    std::unique_ptr<Storage> storage;
    std::string dataError;  // the folder asked for cannot be used: open() refuses with this
    Platform platform;

    bool sdlInit = false;
    SDL_Window* win = nullptr;
    Uint32 wakeEvent = 0;
    // The engine's painter is there from the start, so that images decoded before the window opens
    // get their copies at its scale; SDL's accelerated one only if the window opens with one.
    std::unique_ptr<SoftwarePainter> software;
    std::unique_ptr<RendererPainter> accelerated;
    Painter* painter = nullptr;  // one of them, from open() on
    DrawList drawList;
    WindowFit fit;
    PointerInput input;

    Stage* stage = nullptr;  // the stage the driver runs
    std::unique_ptr<FrameDriver> driver;
    bool closeRequested = false;
    std::atomic<bool> redrawRequested{false};
    FrameStats stats;
    double passWork = 0;  // threadSeconds() as the pass under way began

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
    Result draw(Stage& s, bool whole, double passStart, bool mayWait) override;

    bool handleWindow(const SDL_Event& e, Stage& s);
    void handle(const SDL_Event& e, Stage& s);
    void toggleFullscreen();
    bool choosePainter(std::string* error);
    // The scale the window will be drawn at, from the size asked for.
    double initialFactor() const {
        return fitStage(std::max(opt.width, 1), std::max(opt.height, 1)).scale / kContentScale;
    }
};

// ---- the frame output ----

FrameOutput::Result Desktop::Impl::draw(Stage& s, bool whole, double passStart, bool mayWait) {
    Result r;
    if (!painter) return r;
    const double now = clock.now();
    const Letterbox lb = fit.letterbox();
    showFit(s, lb);
    painter->uploads = painter->pixels = 0;
    // Let go, the pointer leaves nothing kept for a carried piece while this frame's new objects are
    // composed (a tap may have built a screen).
    if (!s.pointerHeld()) painter->pointerReleased();
    drawList.list(s, lb);
    painter->readyImages(drawList, lb);
    r.uploads = painter->uploads;
    // A pass that took long already before drawing (a screen just built: its pieces composed, its
    // images scaled) leaves the drawing to the next pass, so that no pass takes much more than a
    // frame's time. Long by its own work: on a loaded machine a pass that merely waited for the core
    // (a carried piece's move) would otherwise show the move before for a frame longer.
    if (mayWait && clock.now() - passStart > kDrawLaterAfter && threadSeconds() - passWork > kDrawLaterAfter) {
        r.drawn = Drawn::Later;
        return r;
    }
    const bool wasShowing = painter->overlayShowing;
    const bool drew = painter->paint(drawList, lb, whole, now);
    if (painter->overlayShowing && !wasShowing) input.cancel(s);  // the overlay takes over
    if (painter->redrawWholeNext) {
        painter->redrawWholeNext = false;
        redrawWhole();
    }
    drawList.shown();
    painter->sweep(now);
    r.drawn = drew ? Drawn::Yes : Drawn::Unchanged;
    r.pixels = painter->pixels;
    r.uploads = painter->uploads;
    return r;
}

// ---- what the window and the system say ----

void Desktop::Impl::toggleFullscreen() {
    bool full = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(win, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        log.debug(std::string("cannot change full screen: ") + SDL_GetError());
    redrawWhole();
}

// The window shown anew, the pointer gone, the renderer's device lost. True when the event was one of
// them.
bool Desktop::Impl::handleWindow(const SDL_Event& e, Stage& s) {
    switch (e.type) {
        case SDL_QUIT: closeRequested = true; return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_LEAVE:
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    input.cancel(s);
                    break;
                case SDL_WINDOWEVENT_CLOSE: closeRequested = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_ENTER: input.windowBack(); break;
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    input.windowBack();
                    showFit(s, fit.letterbox());  // what the window shows bounds the pointer from now on
                    redrawWhole();  // the window shows a fresh frame at its new size
                    break;
                default: break;
            }
            return true;
        case SDL_APP_WILLENTERBACKGROUND: input.cancel(s); return true;
        case SDL_APP_DIDENTERFOREGROUND: redrawWhole(); return true;
        case SDL_RENDER_TARGETS_RESET: redrawWhole(); return true;  // the picture's contents went
        case SDL_RENDER_DEVICE_RESET:
            if (painter) painter->deviceLost();  // the textures went with the device
            drawList.forget();
            redrawWhole();
            return true;
        default: return false;
    }
}

void Desktop::Impl::handle(const SDL_Event& e, Stage& s) {
    if (wakeEvent && e.type == wakeEvent) return;  // requestRedraw(): the flag says the rest
    if (handleWindow(e, s) || !isInput(e.type)) return;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11) {
        if (!e.key.repeat) toggleFullscreen();
        return;
    }
    if (self.overlayInput && self.overlayInput(e)) {
        // The overlay took the release of the game's pointer: the game's press ends there.
        if (e.type == SDL_MOUSEBUTTONUP || e.type == SDL_FINGERUP) input.cancel(s);
        return;
    }
    if (overlayShowing()) return;  // the game gets nothing while the overlay holds the screen
    input.handle(e, s);
}

// ---- how the window is drawn ----

// Chosen once: an accelerated SDL renderer, or the engine itself.
bool Desktop::Impl::choosePainter(std::string* error) {
    if (!software->ahead()) {
        std::string why;
        if (SDL_Renderer* ren = openRenderer(win, why)) {
            accelerated = std::make_unique<RendererPainter>(win, ren, log, self.overlay);
            painter = accelerated.get();
            return true;
        }
        if (opt.renderer == RendererChoice::Sdl) log.notice("--renderer sdl: " + why + ", so the engine draws the window");  // asked for, so always told
        else log.debug(why + ": the engine draws the window");
        // Drawing in software, the window's pixels are X's shared memory (or the like), not a texture
        // of an OpenGL context: no software rasteriser is ever loaded.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        software->expect(true, initialFactor());
    } else {
        log.debug("renderer: software (the engine composes the frame)");
    }
    if (!SDL_GetWindowSurface(win)) {
        if (error) *error = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    software->attach(win);
    painter = software.get();
    return true;
}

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
    m.software->expect(soft, m.initialFactor());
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
    m.painter = nullptr;
    m.accelerated.reset();
    m.software.reset();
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
    // Without a display SDL falls back on a video driver that shows nothing: the game would play on
    // unseen until stopped. Only one asked for by name (tests, benchmarks) is used.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((driver == "dummy" || driver == "offscreen") && !(asked && *asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (error)
            *error = "no display to open the window on; without one, play a script with --headless, or draw the "
                     "screens with --screenshot or --gallery";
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

    if (m.software->ahead()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
    m.fit.win = m.win;
    if (!m.choosePainter(error)) return false;
    m.fit.painter = m.painter;
    m.wakeEvent = SDL_RegisterEvents(1);
    if (m.wakeEvent == Uint32(-1)) m.wakeEvent = 0;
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
Letterbox Desktop::letterbox() const { return impl_->fit.letterbox(); }
Point Desktop::windowToStagePoint(double wx, double wy) const { return impl_->fit.toStage(wx, wy); }
// Before the window opens, the copies made ahead for the engine's drawing.
size_t Desktop::textureCount() const { return (impl_->painter ? impl_->painter : impl_->software.get())->textureCount(); }
size_t Desktop::textureBytes() const { return (impl_->painter ? impl_->painter : impl_->software.get())->textureBytes(); }
bool Desktop::softwareDrawing() const { return impl_->software && impl_->software->ahead(); }
void Desktop::readyAhead(const ImagePtr& img) { impl_->software->copyAhead(img); }
std::string Desktop::rendererName() const { return impl_->painter ? impl_->painter->name() : ""; }

void Desktop::requestRedraw() {
    impl_->redrawRequested = true;
    if (impl_->wakeEvent) {
        SDL_Event e{};
        e.type = impl_->wakeEvent;
        SDL_PushEvent(&e);
    }
}

FrameInfo Desktop::frame(Stage& stage) {
    FrameDriver& driver = impl_->driverFor(stage);
    impl_->passWork = threadSeconds();
    return driver.pass();
}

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
    showFit(stage, m.fit.letterbox());

    const double start = m.clock.now();
    const double deadline = m.opt.quitAfter > 0 ? start + m.opt.quitAfter : std::numeric_limits<double>::infinity();
    SDL_Event e;
    while (true) {
        while (SDL_PollEvent(&e)) m.handle(e, stage);
        const double t = m.clock.now();
        const double wake = pump ? pump(t) : std::numeric_limits<double>::infinity();
        if (m.closeRequested || m.app.quitRequested || t >= deadline) break;
        if (m.redrawRequested.exchange(false)) driver.redrawWhole();
        if (stage.releaseQueued()) m.painter->pointerReleased();
        FrameInfo info;
        m.passWork = threadSeconds();
        if (driver.runDue(&info)) {
            m.stats.addFrame(int64_t(std::llround(info.seconds * 1e6)));
            if (onFrame) onFrame(info);
            continue;
        }
        // Nothing due yet: sleep until the next slot, the script's next step or the deadline (a second
        // at most), or until an event comes.
        const double until = std::min({driver.nextDue(), wake, deadline});
        if (SDL_WaitEventTimeout(&e, std::max(1, waitMs(t, until, kIdleWaitMs)))) m.handle(e, stage);
        m.stats.addIdle(m.clock.now() - t);
    }
    m.input.cancel(stage);
    stage.setDefaultKeyAction(nullptr);
    if (m.opt.stats) {
        std::printf("%s\n", m.stats.json(m.clock.now() - start).c_str());
        std::fflush(stdout);
    }
}

}  // namespace wob
