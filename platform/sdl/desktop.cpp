#include "platform/sdl/desktop.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "engine/compose.h"
#include "engine/image.h"
#include "platform/common/folder_storage.h"
#include "platform/sdl/channel_book.h"
#include "platform/sdl/frame_stats.h"
#include "platform/sdl/pointer_tracker.h"

namespace wob {

namespace {

constexpr int kMixChannels = 32;
constexpr double kTextureKeepSeconds = 3;  // a texture not drawn for this long is let go
constexpr int kIdleWaitMs = 1000;          // longest sleep while idle

class PerfClock : public Clock {
public:
    PerfClock() : start_(SDL_GetPerformanceCounter()), freq_(double(SDL_GetPerformanceFrequency())) {}
    double now() const override { return double(SDL_GetPerformanceCounter() - start_) / freq_; }

private:
    Uint64 start_;
    double freq_;
};

class DeviceRandom : public Random {
public:
    DeviceRandom() : gen_(std::random_device{}()) {}
    double next() override { return double(gen_() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::mt19937_64 gen_;
};

class StderrLog : public Log {
public:
    void debug(const std::string& line) override { std::fprintf(stderr, "[debug] %s\n", line.c_str()); }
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

// One-shot sounds on the mixer's channels. Silent (and harmless) while the audio is not open.
class MixerSound : public Sound {
public:
    explicit MixerSound(Log& log) : log_(log) {}
    ~MixerSound() override { closeAudio(); }

    bool openAudio() {
        if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
            log_.debug(std::string("audio unavailable, sound is off: ") + Mix_GetError());
            return false;
        }
        open_ = true;
        book_.resize(Mix_AllocateChannels(kMixChannels));
        for (auto& [asset, path] : pending_) load(asset, path);
        pending_.clear();
        return true;
    }
    void closeAudio() {
        if (!open_) return;
        Mix_HaltChannel(-1);
        for (auto& [asset, chunk] : chunks_) Mix_FreeChunk(chunk);
        chunks_.clear();
        Mix_CloseAudio();
        open_ = false;
    }
    bool isOpen() const { return open_; }

    void load(const std::string& asset, const std::string& path) {
        if (!open_) {
            pending_[asset] = path;
            return;
        }
        Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
        if (!chunk) {
            log_.debug("cannot load sound " + asset + " from " + path + ": " + Mix_GetError());
            return;
        }
        auto it = chunks_.find(asset);
        if (it != chunks_.end()) {
            // The old chunk may still be playing: stop its channels before freeing it.
            for (int i = 0; i < book_.size(); ++i)
                if (Mix_GetChunk(i) == it->second) Mix_HaltChannel(i);
            Mix_FreeChunk(it->second);
        }
        chunks_[asset] = chunk;
    }

    Channel play(const std::string& asset) override {
        if (!open_) return {};
        auto it = chunks_.find(asset);
        if (it == chunks_.end()) return {};
        int mix = Mix_PlayChannel(-1, it->second, 0);
        if (mix < 0) return {};  // every channel busy
        return book_.issue(mix);
    }
    void stop(Channel ch) override {
        if (!open_) return;
        if (auto mix = book_.mixerChannel(ch); mix && Mix_Playing(*mix)) Mix_HaltChannel(*mix);
    }
    void stopAll() override {
        if (open_) Mix_HaltChannel(-1);
    }

private:
    Log& log_;
    bool open_ = false;
    ChannelBook book_;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::map<std::string, std::string> pending_;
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

// The image in straight alpha, for renderers that only blend that way. Fully transparent pixels take
// the colour of their drawn neighbours, so linear filtering does not pull black into the edges.
std::vector<uint8_t> straightAlpha(const Image& img) {
    std::vector<uint8_t> px(img.px);
    const int w = img.w, h = img.h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
            unsigned a = p[3];
            if (a == 255) continue;
            if (a > 0) {
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
                continue;
            }
            unsigned sum[3] = {0, 0, 0}, sumA = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const uint8_t* q = img.px.data() + (size_t(ny) * w + nx) * 4;  // premultiplied
                    for (int c = 0; c < 3; ++c) sum[c] += q[c];
                    sumA += q[3];
                }
            if (sumA == 0) continue;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (sum[c] * 255u + sumA / 2) / sumA));
        }
    return px;
}

std::string prefPath() {
    char* p = SDL_GetPrefPath("Wobble", "WobblePuzzles");
    if (!p) return {};
    std::string s = p;
    SDL_free(p);
    return s;
}

}  // namespace

struct Desktop::Impl {
    explicit Impl(Desktop& d, DesktopOptions o) : self(d), opt(std::move(o)), sound(log) {}

    Desktop& self;
    DesktopOptions opt;
    PerfClock clock;
    DeviceRandom random;
    StderrLog log;
    MixerSound sound;
    DesktopApp app;
    UnsupportedAds noAds;
    std::unique_ptr<FolderStorage> storage;
    Platform platform;

    bool sdlInit = false;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_BlendMode premulBlend = SDL_BLENDMODE_INVALID;
    bool premulChecked = false, premulOk = false;  // software renderers lack custom blend modes
    Uint32 wakeEvent = 0;

    struct Tex {
        SDL_Texture* tex = nullptr;
        double lastUsed = 0;
        SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
    };
    std::unordered_map<uint64_t, Tex> textures;
    std::deque<Tex> transient;  // this frame's textures of images without an id
    double lastSweep = 0;
    std::vector<DrawCmd> cmds;

    PointerTracker pointer;
    bool closeRequested = false;
    bool redraw = true;
    bool overlayShowing = false;
    std::atomic<bool> redrawRequested{false};
    FrameStats stats;

    void destroyTextures() {
        for (auto& [id, t] : textures)
            if (t.tex) SDL_DestroyTexture(t.tex);
        textures.clear();
    }

    void outputSize(int& w, int& h) const {
        w = h = 0;
        if (ren) SDL_GetRendererOutputSize(ren, &w, &h);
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

    // ---- drawing ----

    Tex* texture(const Image& img, double now) {
        if (img.id == 0) {
            // An image without an id cannot be recognised next frame: a texture for this frame only.
            transient.push_back({});
            Tex& t = transient.back();
            t.tex = makeTexture(img);
            return &t;
        }
        auto it = textures.find(img.id);
        if (it != textures.end()) {
            it->second.lastUsed = now;
            return &it->second;
        }
        Tex& t = textures[img.id];
        t.lastUsed = now;
        t.tex = makeTexture(img);
        return &t;
    }

    SDL_Texture* makeTexture(const Image& img) {
        if (img.w <= 0 || img.h <= 0 || img.px.size() < size_t(img.w) * size_t(img.h) * 4) return nullptr;
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
        const Uint32 fmt = SDL_PIXELFORMAT_ABGR8888;  // bytes r, g, b, a
#else
        const Uint32 fmt = SDL_PIXELFORMAT_RGBA8888;
#endif
        SDL_Texture* tex = SDL_CreateTexture(ren, fmt, SDL_TEXTUREACCESS_STATIC, img.w, img.h);
        if (!tex) {
            log.debug("cannot make a " + std::to_string(img.w) + "x" + std::to_string(img.h) +
                      " texture: " + SDL_GetError());
            return nullptr;
        }
        if (!premulChecked) {
            premulChecked = true;
            premulOk = SDL_SetTextureBlendMode(tex, premulBlend) == 0;
            if (!premulOk) log.debug("renderer without premultiplied blending: converting images");
        }
        if (premulOk) {
            SDL_UpdateTexture(tex, nullptr, img.px.data(), img.w * 4);
        } else {
            std::vector<uint8_t> px = straightAlpha(img);
            SDL_UpdateTexture(tex, nullptr, px.data(), img.w * 4);
        }
        return tex;
    }

    void sweepTextures(double now) {
        if (now - lastSweep < 1) return;
        lastSweep = now;
        for (auto it = textures.begin(); it != textures.end();) {
            if (now - it->second.lastUsed > kTextureKeepSeconds) {
                if (it->second.tex) SDL_DestroyTexture(it->second.tex);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    void drawCmd(const DrawCmd& c, const Letterbox& lb, double now) {
        double alpha = std::clamp(c.alpha, 0.0, 1.0);
        Uint8 a8 = Uint8(std::lround(alpha * 255));
        if (a8 == 0 || !c.img) return;
        Tex* t = texture(*c.img, now);
        if (!t || !t->tex) return;
        const Image& img = *c.img;
        Affine m = Affine{lb.scale, 0, 0, lb.scale, lb.offX, lb.offY} * c.toStage;
        // m = rotation * scale, possibly mirrored; the engine never skews. A mirrored one is drawn as
        // a horizontal flip of the unmirrored rotation and scale.
        double det = m.a * m.d - m.b * m.c;
        double sx = std::hypot(m.a, m.b);
        if (sx < 1e-9 || std::abs(det) < 1e-12) return;
        bool mirror = det < 0;
        double angle = mirror ? std::atan2(-m.b, -m.a) : std::atan2(m.b, m.a);
        double sy = std::abs(det) / sx;
        double W = sx * img.w, H = sy * img.h;
        Point ctr = m.apply(img.w / 2.0, img.h / 2.0);
        SDL_FRect dst{float(ctr.x - W / 2), float(ctr.y - H / 2), float(W), float(H)};

        SDL_BlendMode mode = img.opaque && a8 == 255 ? SDL_BLENDMODE_NONE
                             : premulOk             ? premulBlend
                                                    : SDL_BLENDMODE_BLEND;
        if (mode != t->mode) {
            SDL_SetTextureBlendMode(t->tex, mode);
            t->mode = mode;
        }
        SDL_SetTextureAlphaMod(t->tex, a8);
        Uint8 cm = premulOk ? a8 : 255;  // premultiplied colour fades with its alpha
        SDL_SetTextureColorMod(t->tex, cm, cm, cm);

        double deg = angle * 180.0 / M_PI;
        if (std::abs(deg) < 1e-6 && !mirror) {
            SDL_RenderCopyF(ren, t->tex, nullptr, &dst);
        } else {
            SDL_RenderCopyExF(ren, t->tex, nullptr, &dst, deg, nullptr,
                              mirror ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        }
    }

    void draw(Stage& stage) {
        double now = clock.now();
        Letterbox lb = letterbox();
        SDL_RenderSetClipRect(ren, nullptr);
        SDL_SetRenderDrawBlendMode(ren, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        Rect r = lb.stageRect();
        SDL_Rect stageRect{int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.w)),
                           int(std::lround(r.h))};
        SDL_RenderSetClipRect(ren, &stageRect);
        SDL_SetRenderDrawColor(ren, 255, 255, 255, 255);  // the stage's own ground, as the headless renderer
        SDL_RenderFillRect(ren, &stageRect);
        cmds.clear();
        if (stage.root()) collectDrawList(*stage.root(), cmds);
        for (const DrawCmd& c : cmds) drawCmd(c, lb, now);
        cmds.clear();
        SDL_RenderSetClipRect(ren, nullptr);
        bool showing = self.overlay && self.overlay(ren, float(lb.scale), float(lb.offX), float(lb.offY));
        if (showing && !overlayShowing) cancelPointer(stage);  // the overlay takes over
        overlayShowing = showing;
        SDL_RenderPresent(ren);
        for (Tex& t : transient)
            if (t.tex) SDL_DestroyTexture(t.tex);
        transient.clear();
        sweepTextures(now);
    }

    // ---- input ----

    void apply(PointerTracker::Act act, Stage& stage, Point p) {
        switch (act) {
            case PointerTracker::Act::Down: stage.pointerDown(p.x, p.y); break;
            case PointerTracker::Act::Move: stage.pointerMove(p.x, p.y); break;
            case PointerTracker::Act::Up: stage.pointerUp(p.x, p.y); break;
            case PointerTracker::Act::Cancel: stage.pointerCancel(); break;
            case PointerTracker::Act::None: break;
        }
    }
    void cancelPointer(Stage& stage) { apply(pointer.cancel(), stage, {}); }

    static int64_t fingerKey(const SDL_TouchFingerEvent& f) {
        return int64_t(uint64_t(f.fingerId) ^ (uint64_t(f.touchId) * 0x9E3779B97F4A7C15ull));
    }

    static bool isInput(Uint32 type) {
        switch (type) {
            case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEMOTION: case SDL_MOUSEWHEEL:
            case SDL_FINGERDOWN: case SDL_FINGERUP: case SDL_FINGERMOTION:
            case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT:
                return true;
            default:
                return false;
        }
    }

    void toggleFullscreen() {
        bool full = (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(win, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            log.debug(std::string("cannot change full screen: ") + SDL_GetError());
        redraw = true;
    }

    void handle(const SDL_Event& e, Stage& stage) {
        if (wakeEvent && e.type == wakeEvent) return;  // requestRedraw(): the flag says the rest
        switch (e.type) {
            case SDL_QUIT: closeRequested = true; return;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_LEAVE:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        cancelPointer(stage);
                        break;
                    case SDL_WINDOWEVENT_CLOSE: closeRequested = true; break;
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_MAXIMIZED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        redraw = true;  // the window shows a fresh frame at its new size
                        break;
                    default: break;
                }
                return;
            case SDL_APP_WILLENTERBACKGROUND: cancelPointer(stage); return;
            case SDL_APP_DIDENTERFOREGROUND: redraw = true; return;
            case SDL_RENDER_TARGETS_RESET: redraw = true; return;
            case SDL_RENDER_DEVICE_RESET:
                destroyTextures();  // the textures went with the device
                redraw = true;
                return;
            default: break;
        }
        if (!isInput(e.type)) return;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11) {
            if (!e.key.repeat) toggleFullscreen();
            return;
        }
        if (self.overlayInput && self.overlayInput(e)) {
            // The overlay took the release of the game's pointer: the game's press ends there.
            if (e.type == SDL_MOUSEBUTTONUP || e.type == SDL_FINGERUP) cancelPointer(stage);
            return;
        }
        if (overlayShowing) return;  // the game gets nothing while the overlay holds the screen
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
                apply(pointer.mouseDown(), stage, toStage(e.button.x, e.button.y));
                return;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
                apply(pointer.mouseUp(), stage, toStage(e.button.x, e.button.y));
                return;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) return;
                apply(pointer.mouseMove(), stage, toStage(e.motion.x, e.motion.y));
                return;
            case SDL_FINGERDOWN:
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
                apply(pointer.fingerDown(fingerKey(e.tfinger)), stage, fingerToStage(e.tfinger.x, e.tfinger.y));
                return;
            case SDL_FINGERMOTION:
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
                apply(pointer.fingerMove(fingerKey(e.tfinger)), stage, fingerToStage(e.tfinger.x, e.tfinger.y));
                return;
            case SDL_FINGERUP:
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
                apply(pointer.fingerUp(fingerKey(e.tfinger)), stage, fingerToStage(e.tfinger.x, e.tfinger.y));
                return;
            case SDL_KEYDOWN: {
                if (e.key.repeat) return;
                SDL_Keycode k = e.key.keysym.sym;
                if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) stage.keyDown(Key::Back, int(k));
                else if (k == SDLK_MENU || k == SDLK_APPLICATION) stage.keyDown(Key::Menu, int(k));
                else stage.keyDown(Key::Other, int(k));
                return;
            }
            default: return;
        }
    }

    // Milliseconds to wait from `now` for `until`, rounded up (waking late by under a millisecond
    // rather than spinning), capped by the quit deadline and `cap`.
    static int waitMs(double now, double until, double deadline, int cap) {
        double t = std::min(until, deadline) - now;
        if (t <= 0) return 0;
        return int(std::min<double>(cap, std::ceil(t * 1000)));
    }
};

Desktop::Desktop(DesktopOptions o) : impl_(std::make_unique<Impl>(*this, std::move(o))) {
    Impl& m = *impl_;
    std::string dir = m.opt.dataDir.empty() ? prefPath() : m.opt.dataDir;
    if (dir.empty()) {
        m.log.debug(std::string("no folder for the app's data, using the current one: ") + SDL_GetError());
        dir = ".";
    } else {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) m.log.debug("cannot create " + dir + ": " + ec.message());
    }
    m.storage = std::make_unique<FolderStorage>(dir);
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
    m.destroyTextures();
    m.sound.closeAudio();
    if (m.ren) SDL_DestroyRenderer(m.ren);
    if (m.win) SDL_DestroyWindow(m.win);
    if (m.sdlInit) SDL_Quit();
}

bool Desktop::open(std::string* error) {
    Impl& m = *impl_;
    if (m.win) return true;
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return false;
    };
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // A press that leaves the window ends there (the pointer is cancelled) rather than being captured.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // The click that brings the window to the front is a tap too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("cannot start SDL video");
    m.sdlInit = true;

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (m.opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    m.win = SDL_CreateWindow(m.opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(m.opt.width, 1), std::max(m.opt.height, 1), flags);
    if (!m.win) return fail("cannot open the window");
    SDL_SetWindowMinimumSize(m.win, 200, 120);
    m.ren = SDL_CreateRenderer(m.win, -1, SDL_RENDERER_ACCELERATED);
    if (!m.ren) {
        m.log.debug(std::string("no accelerated renderer (") + SDL_GetError() + "), drawing in software");
        m.ren = SDL_CreateRenderer(m.win, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!m.ren) return fail("cannot make a renderer");
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(m.ren, &info) == 0) m.log.debug(std::string("renderer: ") + info.name);
    m.premulBlend = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                               SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                               SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    m.wakeEvent = SDL_RegisterEvents(1);
    if (m.wakeEvent == Uint32(-1)) m.wakeEvent = 0;
    m.app.keepAwake(m.app.awake);

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        m.log.debug(std::string("no audio, sound is off: ") + SDL_GetError());
    else if (!m.sound.openAudio())
        SDL_QuitSubSystem(SDL_INIT_AUDIO);  // nothing to play on: no device watcher either
    m.redraw = true;
    return true;
}

Platform& Desktop::platform() { return impl_->platform; }

void Desktop::setAds(AdClient* ads) { impl_->platform.ads = ads ? ads : &impl_->noAds; }

void Desktop::loadSound(const std::string& asset, const std::string& wavPath) {
    impl_->sound.load(asset, wavPath);
}

SDL_Window* Desktop::window() const { return impl_->win; }
SDL_Renderer* Desktop::renderer() const { return impl_->ren; }
bool Desktop::audioOpen() const { return impl_->sound.isOpen(); }
Letterbox Desktop::letterbox() const { return impl_->letterbox(); }
Point Desktop::windowToStagePoint(double wx, double wy) const { return impl_->toStage(wx, wy); }
size_t Desktop::textureCount() const { return impl_->textures.size(); }

void Desktop::requestRedraw() {
    impl_->redrawRequested = true;
    if (impl_->wakeEvent) {
        SDL_Event e{};
        e.type = impl_->wakeEvent;
        SDL_PushEvent(&e);
    }
}

void Desktop::run(Stage& stage) {
    Impl& m = *impl_;
    if (!m.ren) {
        m.log.debug("run() before a successful open()");
        return;
    }
    stage.setDefaultKeyAction([&m](const KeyEvent& ev) { m.app.defaultKeyAction(int(ev.key)); });
    m.closeRequested = false;
    m.app.quitRequested = false;
    m.redraw = true;
    m.stats = FrameStats{};

    const double period = 1.0 / Stage::kTickRate;
    const double start = m.clock.now();
    const double deadline =
        m.opt.quitAfter > 0 ? start + m.opt.quitAfter : std::numeric_limits<double>::infinity();
    double next = start;  // the next slot of the fixed frame schedule
    SDL_Event e;
    while (true) {
        while (SDL_PollEvent(&e)) m.handle(e, stage);
        double t = m.clock.now();
        if (m.closeRequested || m.app.quitRequested || t >= deadline) break;
        if (m.redrawRequested.exchange(false)) m.redraw = true;
        bool drawDue = stage.dirty() || m.redraw || m.overlayShowing;
        if (!stage.busy() && !drawDue) {
            // Idle: sleep until something happens.
            if (SDL_WaitEventTimeout(&e, std::max(1, Impl::waitMs(t, deadline, deadline, kIdleWaitMs))))
                m.handle(e, stage);
            m.stats.addIdle(m.clock.now() - t);
            continue;
        }
        if (t < next) {
            // Work to do, but not before the next slot: wait for it (events still come in).
            if (SDL_WaitEventTimeout(&e, std::max(1, Impl::waitMs(t, next, deadline, kIdleWaitMs))))
                m.handle(e, stage);
            m.stats.addIdle(m.clock.now() - t);
            continue;
        }
        next += period;
        if (next <= t) next = t + period;  // after a sleep or a slow frame the schedule starts again now
        double f0 = m.clock.now();
        if (stage.busy()) stage.frame(f0);
        if (stage.dirty() || m.redraw || m.overlayShowing) {
            m.draw(stage);
            stage.clearDirty();
            m.redraw = false;
        }
        m.stats.addFrame(int64_t(std::llround((m.clock.now() - f0) * 1e6)));
    }
    m.cancelPointer(stage);
    stage.setDefaultKeyAction(nullptr);
    if (m.opt.stats) {
        std::printf("%s\n", m.stats.json(m.clock.now() - start).c_str());
        std::fflush(stdout);
    }
}

}  // namespace wob
