#include "platform/sdl/desktop.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/compose.h"
#include "engine/image.h"
#include "engine/parallel.h"
#include "engine/text.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "platform/common/folder_storage.h"
#include "platform/sdl/channel_book.h"
#include "platform/sdl/damage.h"
#include "platform/sdl/frame_stats.h"
#include "platform/sdl/window_identity.h"
#include "platform/common/pointer_tracker.h"

namespace wob {

namespace {

constexpr int kMixChannels = 32;
constexpr double kTextureKeepSeconds = 3;  // a texture not drawn for this long is let go
constexpr int kIdleWaitMs = 1000;          // longest sleep while idle
constexpr int kBandPixels = 64 * 1024;     // drawing in software: pixels composed at a time
constexpr size_t kParallelPixels = 256 * 1024;  // drawing in software: so much changed is shared out
constexpr double kDrawLaterAfter = 0.004;  // a pass this long before drawing draws at the next one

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

// Log lines carry outside text (paths, SDL's own messages): nothing of it reaches the terminal raw.
class StderrLog : public Log {
public:
    void debug(const std::string& line) override { std::fprintf(stderr, "[debug] %s\n", escapedText(line).c_str()); }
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

// One-shot sounds on the mixer's channels. Silent (and harmless) while the audio is not open. The audio
// is opened on a thread of its own; until it is open the game's calls do nothing, and once it is they
// all come from the game's thread.
class MixerSound : public Sound {
public:
    explicit MixerSound(Log& log) : log_(log) {}
    ~MixerSound() override { closeAudio(); }

    void openInBackground() {
        if (opener_.joinable() || open_) return;
        opener_ = std::thread([this] {
            openAudio();
            SDL_TLSCleanup();  // what SDL kept for this thread (its error messages) goes with it
        });
    }
    bool openAudio() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log_.debug(std::string("no audio, sound is off: ") + SDL_GetError());
            return false;
        }
        if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
            log_.debug(std::string("audio unavailable, sound is off: ") + Mix_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);  // nothing to play on: no device watcher either
            return false;
        }
        std::lock_guard lk(mu_);
        book_.resize(Mix_AllocateChannels(kMixChannels));
        for (auto& [asset, path] : pending_) loadNow(asset, path);
        pending_.clear();
        open_ = true;
        return true;
    }
    void closeAudio() {
        if (opener_.joinable()) opener_.join();
        if (!open_) return;
        Mix_HaltChannel(-1);
        for (auto& [asset, chunk] : chunks_) Mix_FreeChunk(chunk);
        chunks_.clear();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open_ = false;
    }
    bool isOpen() const { return open_; }

    void load(const std::string& asset, const std::string& path) {
        std::lock_guard lk(mu_);
        if (!open_) {
            pending_[asset] = path;
            return;
        }
        loadNow(asset, path);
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
    void loadNow(const std::string& asset, const std::string& path) {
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

    Log& log_;
    std::thread opener_;
    std::mutex mu_;  // the chunks and the pending sounds while the audio opens
    std::atomic<bool> open_{false};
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

// Whether the machine has a graphics device for the accelerated renderer to use. Without one, an
// OpenGL renderer is a software rasteriser that costs tens of megabytes and much of the processor.
bool haveGraphicsDevice() {
    if (const char* v = SDL_getenv("LIBGL_ALWAYS_SOFTWARE"); v && *v && std::string(v) != "0") return false;
#if defined(__linux__)
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
        if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
    return false;
#else
    return true;
#endif
}

// The renderer's OpenGL implementation is a software one (llvmpipe, softpipe, swrast).
bool softwareOpenGl(SDL_Renderer* ren) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(ren, &info) != 0 || std::string(info.name).rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get ? get(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    std::string r(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (r.find(soft) != std::string::npos) return true;
    return false;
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
    std::unique_ptr<Storage> storage;
    std::string dataError;  // the folder asked for cannot be used: open() refuses with this
    Platform platform;

    bool sdlInit = false;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    SDL_BlendMode premulBlend = SDL_BLENDMODE_INVALID;
    bool premulChecked = false, premulOk = false;  // software renderers lack custom blend modes
    Uint32 wakeEvent = 0;

    bool soft = false;                 // the engine draws the window itself
    SDL_Renderer* overlayRen = nullptr;  // software: a renderer onto the window's pixels, for the overlay
    SDL_Surface* surface = nullptr;      // software: the window's pixels, as last seen

    // Accelerated drawing: a texture per image, kept while the image lives (and, for an image that
    // still has its pixels to make it again, while it is drawn now and then).
    struct Tex {
        SDL_Texture* tex = nullptr;
        std::weak_ptr<const Image> img;
        double lastUsed = 0;
        SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
        size_t bytes = 0;
    };
    std::unordered_map<uint64_t, Tex> textures;
    std::deque<Tex> transient;  // this frame's textures of images nothing shares
    // Software drawing: each image at the window's scale, kept while the image lives.
    struct Scaled {
        std::weak_ptr<const Image> img;
        std::shared_ptr<const Image> copy;  // null: the image itself is at the window's scale
        double factor = 0;
    };
    std::unordered_map<uint64_t, Scaled> scaled;
    // Copies made ahead on other threads (prepare()), taken over at the image's first draw.
    std::mutex preparedMu;
    std::unordered_map<uint64_t, Scaled> prepared;
    std::atomic<double> drawFactor{0};  // the window's scale as last drawn: what copies are made for
    std::atomic<bool> preparing{false};  // copies are made ahead (drawing in software)
    // The copies' bytes are b, g, r, a, as the window's pixels: composed, they go to the window as
    // they are. (At the images' own scale the images are drawn, r, g, b, a, and turned on the way.)
    static constexpr bool copiesSwapped = SDL_BYTEORDER == SDL_LIL_ENDIAN;
    double lastSweep = 0;
    std::vector<DrawCmd> cmds;
    std::vector<DrawnItem> drawnBefore, drawnNow;
    std::vector<const Image*> drawnImages;  // this frame's image for each item of drawnNow
    std::vector<Image> scratches;           // software: a band of a changed area composed, one a thread
    std::vector<const Image*> sources;      // software: each drawn item's image at the window's scale
    size_t uploads = 0;                     // images made ready this frame
    size_t pixelsDrawn = 0;
    bool presented = false;

    PointerTracker pointer;
    bool closeRequested = false;
    bool redraw = true;
    bool overlayShowing = false;
    std::atomic<bool> redrawRequested{false};
    FrameStats stats;

    void destroyTextures() {
        dropPicture();
        for (auto& [id, t] : textures)
            if (t.tex) SDL_DestroyTexture(t.tex);
        textures.clear();
        scaled.clear();
        drawnBefore.clear();
    }

    void outputSize(int& w, int& h) const {
        w = h = 0;
        if (soft) {
            if (win) SDL_GetWindowSizeInPixels(win, &w, &h);
        } else if (ren) {
            SDL_GetRendererOutputSize(ren, &w, &h);
        }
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

    // The draw list of the stage as output pixels: what this frame shows, for comparing with the last.
    void listDraws(Stage& stage, const Letterbox& lb) {
        cmds.clear();
        // A screen just built has many composed objects to make (a board's pieces): several at once.
        if (stage.root()) DisplayObject::composeStale(*stage.root(), workThreads());
        if (stage.root()) collectDrawList(*stage.root(), cmds);
        drawnNow.clear();
        drawnImages.clear();
        const PixelRect stageBox = stagePixels(lb);
        const Affine toOut{lb.scale, 0, 0, lb.scale, lb.offX, lb.offY};
        for (const DrawCmd& c : cmds) {
            if (!c.img || c.img->w <= 0 || c.img->h <= 0) continue;
            int a8 = int(std::lround(std::clamp(c.alpha, 0.0, 1.0) * 255));
            if (a8 == 0) continue;
            DrawnItem d;
            d.image = c.img->id;
            d.m = toOut * c.toStage;
            d.alpha = a8;
            // A pixel around the image, for filtering and rounding to whole pixels.
            Rect r = d.m.mapRect({0, 0, double(c.img->w), double(c.img->h)});
            d.box = pixelsOf({r.x - 1, r.y - 1, r.w + 2, r.h + 2}).intersect(stageBox);
            if (d.box.empty()) continue;
            drawnNow.push_back(d);
            drawnImages.push_back(c.img);
        }
        cmds.clear();
    }

    static PixelRect stagePixels(const Letterbox& lb) {
        Rect r = lb.stageRect();
        return {int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.w)), int(std::lround(r.h))};
    }

    // Draws the frame when it differs from the one shown (or a redraw is due). A pass that took long
    // already before drawing (a screen just built: its pieces composed, its images scaled) may leave
    // the drawing to the next pass (`mayWait`), so that no pass takes much more than a frame's time.
    enum class Drew { Yes, No, Later };
    Drew draw(Stage& stage, bool force, double passStart, bool mayWait) {
        double now = clock.now();
        Letterbox lb = letterbox();
        uploads = 0;
        pixelsDrawn = 0;
        listDraws(stage, lb);
        if (soft) makeCopies(lb.scale / kContentScale);
        if (mayWait && clock.now() - passStart > kDrawLaterAfter) return Drew::Later;
        bool drew = soft ? drawSoftware(stage, lb, force, now) : drawAccelerated(stage, lb, force, now);
        std::swap(drawnBefore, drawnNow);
        sweepTextures(now);
        return drew ? Drew::Yes : Drew::No;
    }
    bool drewLater = false;  // the last pass left its drawing to this one

    // ---- accelerated: SDL's renderer, a texture per image, the whole frame ----

    Tex* texture(const Image& img, double now) {
        if (img.id == 0 || img.weak_from_this().expired()) {
            // An image nothing shares cannot be recognised next frame: a texture for this frame only.
            transient.push_back({});
            Tex& t = transient.back();
            t.tex = makeTexture(img);
            return &t;
        }
        auto it = textures.find(img.id);
        if (it != textures.end() && !it->second.img.expired()) {
            it->second.lastUsed = now;
            return &it->second;
        }
        if (it != textures.end() && it->second.tex) SDL_DestroyTexture(it->second.tex);
        Tex& t = textures[img.id];
        t = Tex{};
        t.img = img.weak_from_this();
        t.lastUsed = now;
        t.tex = makeTexture(img);
        t.bytes = size_t(img.w) * size_t(img.h) * 4;
        return &t;
    }

    SDL_Texture* makeTexture(const Image& img) {
        if (!img.hasPixels()) return nullptr;
        ++uploads;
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
        // Every frame: what belonged to images that have ended goes at once.
        for (auto it = textures.begin(); it != textures.end();) {
            bool gone = it->second.img.expired();
            // An image that can be drawn again from its pixels need not keep an idle texture.
            if (!gone && now - lastSweep >= 1 && now - it->second.lastUsed > kTextureKeepSeconds) {
                auto img = it->second.img.lock();
                gone = img && img->hasPixels();
            }
            if (gone) {
                if (it->second.tex) SDL_DestroyTexture(it->second.tex);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(scaled, [](auto& e) { return e.second.img.expired(); });
        if (now - lastSweep >= 1) {
            std::lock_guard lk(preparedMu);
            std::erase_if(prepared, [](auto& e) { return e.second.img.expired(); });
        }
        if (now - lastSweep >= 1) lastSweep = now;
    }

    void drawCmd(const Image& img, const DrawnItem& c, double now) {
        Uint8 a8 = Uint8(c.alpha);
        Tex* t = texture(img, now);
        if (!t || !t->tex) return;
        const Affine& m = c.m;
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

    // The window's picture is kept in a texture of the renderer's (a render target), so that a frame
    // draws again only where something changed (a carried piece, a pop-in) and then shows the whole
    // picture with one opaque copy: on a small tablet's graphics chip that is a fraction of the pixels
    // a whole redraw blends, and on a machine without one (SDL's own software renderer) the difference
    // between a few hundred microseconds and several milliseconds a frame. A renderer without targets
    // draws every changed frame whole.
    SDL_Texture* picture = nullptr;
    int pictureW = 0, pictureH = 0;
    bool roughClipping = false;  // the renderer is SDL's software one
    bool pictureCurrent = false;  // the picture texture holds the frame shown
    bool noTargets = false;

    void dropPicture() {
        if (picture) SDL_DestroyTexture(picture);
        picture = nullptr;
        pictureW = pictureH = 0;
    }
    // The window's own pixel format where the renderer has it for textures (showing the picture is then
    // a plain copy), else the commonest one.
    Uint32 pictureFormat() const {
        const Uint32 mine = SDL_GetWindowPixelFormat(win);
        SDL_RendererInfo info;
        if (mine != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(mine) == 4 && SDL_GetRendererInfo(ren, &info) == 0)
            for (Uint32 i = 0; i < info.num_texture_formats; ++i)
                if (info.texture_formats[i] == mine) return mine;
        return SDL_PIXELFORMAT_ARGB8888;
    }
    // The picture texture at the window's size, made when missing or the size changed; false when the
    // renderer cannot draw into textures.
    bool pictureReady(int w, int h, bool& fresh) {
        if (noTargets) return false;
        if (picture && pictureW == w && pictureH == h) return true;
        dropPicture();
        if (SDL_RenderTargetSupported(ren))
            picture = SDL_CreateTexture(ren, pictureFormat(), SDL_TEXTUREACCESS_TARGET, w, h);
        if (!picture) {
            noTargets = true;
            log.debug("renderer without target textures: every changed frame is drawn whole");
            return false;
        }
        SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
        pictureW = w;
        pictureH = h;
        fresh = true;
        return true;
    }

    // The bars, the stage's white ground and every item meeting `area` (window pixels), clipped to it.
    void drawArea(const PixelRect& area, const PixelRect& stageBox, double now) {
        SDL_Rect clip{area.x, area.y, area.w, area.h};
        SDL_RenderSetClipRect(ren, &clip);
        SDL_SetRenderDrawBlendMode(ren, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderFillRect(ren, &clip);
        const PixelRect inStage = area.intersect(stageBox);
        if (inStage.empty()) return;
        SDL_Rect ground{inStage.x, inStage.y, inStage.w, inStage.h};
        SDL_RenderSetClipRect(ren, &ground);
        SDL_SetRenderDrawColor(ren, 255, 255, 255, 255);  // the stage's own ground, as the headless renderer
        SDL_RenderFillRect(ren, &ground);
        for (size_t i = 0; i < drawnNow.size(); ++i)
            if (!drawnNow[i].box.intersect(inStage).empty()) drawCmd(*drawnImages[i], drawnNow[i], now);
    }

    bool drawAccelerated(Stage& stage, const Letterbox& lb, bool force, double now) {
        std::vector<PixelRect> areas;
        if (!force) {
            areas = changedAreas(drawnBefore, drawnNow);
            if (areas.empty()) return false;  // the frame shown is this one
        }
        int w, h;
        outputSize(w, h);
        const PixelRect all{0, 0, w, h}, stageBox = stagePixels(lb);
        // SDL's software renderer draws into the window's own pixels, which stay from frame to frame:
        // there the changed areas are drawn in place, unless the overlay is up (drawn afresh over each
        // frame, it must not stay in them). Elsewhere what is shown after a present is undefined, and
        // the picture texture holds the frame.
        const bool direct = roughClipping && !overlayShowing;
        bool fresh = false;
        const bool retained = !direct && pictureReady(w, h, fresh);
        if (retained && !pictureCurrent) fresh = true;  // frames were drawn in place meanwhile
        pictureCurrent = retained;
        if (force || fresh || (!retained && !direct)) areas = {all};
        // SDL's own software renderer cuts a scaled or turned image's clipped source to whole pixels,
        // so such an image drawn in part differs from its part of the whole: an area takes it whole.
        if (roughClipping)
            areas = growOverWhole(std::move(areas), drawnNow, [](const DrawnItem& d) {
                return d.m.b != 0 || d.m.c != 0 || std::abs(d.m.a - 1) > 1e-9 || std::abs(d.m.d - 1) > 1e-9;
            });
        long long changed = 0;
        for (auto& a : areas) changed += a.area();
        if (changed * 10 > all.area() * 7) areas = {all};
        if (retained) SDL_SetRenderTarget(ren, picture);
        pixelsDrawn = 0;
        for (auto& a : areas) {
            const PixelRect r = a.intersect(all);
            if (r.empty()) continue;
            drawArea(r, stageBox, now);
            pixelsDrawn += size_t(r.area());
        }
        SDL_RenderSetClipRect(ren, nullptr);
        if (retained) {
            SDL_SetRenderTarget(ren, nullptr);
            SDL_RenderSetClipRect(ren, nullptr);
            SDL_RenderCopy(ren, picture, nullptr, nullptr);
        }
        bool showing = self.overlay && self.overlay(ren, float(lb.scale), float(lb.offX), float(lb.offY));
        if (showing && !overlayShowing) cancelPointer(stage);  // the overlay takes over
        if (showing != overlayShowing && roughClipping) redraw = true;  // shown or gone: all of it next time
        overlayShowing = showing;
        SDL_RenderPresent(ren);
        for (Tex& t : transient)
            if (t.tex) SDL_DestroyTexture(t.tex);
        transient.clear();
        return true;
    }

    // ---- software: the engine composes the changed areas into the window's own pixels ----

    // The image as drawn at `factor` output pixels an image pixel: a copy at that scale, made once
    // (the image's own pixels go when a copy stands in for them and nothing composes from them), or
    // the image itself at a factor of 1.
    const Image* atScale(const Image& img, double factor) {
        if (std::abs(factor - 1) < 1e-9) return &img;
        if (img.id == 0) {  // nothing to know it by next time: a copy for this frame
            transientCopies.push_back(resizeImage(img, std::max(1, int(std::lround(img.w * factor))),
                                                  std::max(1, int(std::lround(img.h * factor))), copiesSwapped));
            return transientCopies.back().get();
        }
        auto it = scaled.find(img.id);
        if (it != scaled.end() && !it->second.img.expired() && it->second.factor == factor && it->second.copy)
            return it->second.copy.get();
        {
            std::lock_guard lk(preparedMu);
            auto p = prepared.find(img.id);
            if (p != prepared.end() && p->second.factor == factor && !p->second.img.expired()) {
                // Made ahead: the image gave up its pixels then, unless others are composed from it.
                Scaled sc = std::move(p->second);
                prepared.erase(p);
                return (scaled[img.id] = std::move(sc)).copy.get();
            }
        }
        if (!img.hasPixels() && !img.restorePixels()) {
            // Its pixels went to a copy at another scale and cannot be had again: that copy will do.
            return it != scaled.end() && it->second.copy ? it->second.copy.get() : nullptr;
        }
        ++uploads;
        int w = std::max(1, int(std::lround(img.w * factor))), h = std::max(1, int(std::lround(img.h * factor)));
        Scaled sc;
        sc.img = img.weak_from_this();
        sc.copy = resizeImage(img, w, h, copiesSwapped);
        sc.factor = factor;
        if (sc.img.expired()) {
            transientCopies.push_back(sc.copy);
            return sc.copy.get();
        }
        img.handOverPixels();
        return (scaled[img.id] = std::move(sc)).copy.get();
    }
    std::vector<std::shared_ptr<const Image>> transientCopies;

    // The copies this frame's draws need and nothing made ahead, several at once.
    void makeCopies(double factor) {
        if (std::abs(factor - 1) < 1e-9) return;
        std::vector<const Image*> need;
        {
            std::lock_guard lk(preparedMu);
            for (const Image* img : drawnImages) {
                if (img->id == 0 || img->weak_from_this().expired() || !img->hasPixels()) continue;
                auto it = scaled.find(img->id);
                if (it != scaled.end() && it->second.factor == factor && it->second.copy) continue;
                auto p = prepared.find(img->id);
                if (p != prepared.end() && p->second.factor == factor) continue;
                if (std::find(need.begin(), need.end(), img) == need.end()) need.push_back(img);
            }
        }
        if (need.size() < 2) return;  // one is made where it is drawn
        std::vector<std::shared_ptr<Image>> copies(need.size());
        std::vector<std::vector<uint64_t>> coverage(need.size());
        parallelFor(need.size(), workThreads(), [&](size_t i) {
            const Image& img = *need[i];
            copies[i] = resizeImage(img, std::max(1, int(std::lround(img.w * factor))),
                                    std::max(1, int(std::lround(img.h * factor))), copiesSwapped);
            if (!img.composeSource()) coverage[i] = Image::coverageOf(img);
        });
        for (size_t i = 0; i < need.size(); ++i) {
            ++uploads;
            Scaled sc;
            sc.img = need[i]->weak_from_this();
            sc.copy = std::move(copies[i]);
            sc.factor = factor;
            need[i]->handOverPixels(std::move(coverage[i]));
            scaled[need[i]->id] = std::move(sc);
        }
    }

    // Composes one area of the frame into the window's pixels.
    // One band of a changed area composed in `scratch` and put into the window's pixels. Reads only
    // what the frame has settled (the draw list, `sources`), so bands can be composed side by side.
    void composeArea(const PixelRect& area, const Letterbox& lb, Image& scratch) {
        const double factor = lb.scale / kContentScale;
        if (scratch.w != area.w || scratch.h != area.h) {
            scratch.w = area.w;
            scratch.h = area.h;
            scratch.px.resize(size_t(area.w) * size_t(area.h) * 4);
        }
        // The stage's ground is white, unless an opaque picture drawn first covers the whole area (a
        // background) and leaves nothing of it to see.
        size_t firstDraw = 0;
        while (firstDraw < drawnNow.size() && drawnNow[firstDraw].box.intersect(area).empty()) ++firstDraw;
        bool covered = false;
        if (firstDraw < drawnNow.size()) {
            const DrawnItem& d = drawnNow[firstDraw];
            const Image& img = *drawnImages[firstDraw];
            const Image* src = img.opaque && d.alpha == 255 && d.m.axisAligned() ? sources[firstDraw] : nullptr;
            if (src && src->opaque && std::abs(d.m.a / (double(src->w) / img.w) - 1) < 2e-3 &&
                std::abs(d.m.d / (double(src->h) / img.h) - 1) < 2e-3) {
                const int x0 = int(std::round(d.m.tx)), y0 = int(std::round(d.m.ty));
                covered = x0 <= area.x && y0 <= area.y && x0 + src->w >= area.x + area.w && y0 + src->h >= area.y + area.h;
            }
        }
        if (!covered) std::fill(scratch.px.begin(), scratch.px.end(), uint8_t(255));
        scratch.opaque = true;
        for (size_t i = 0; i < drawnNow.size(); ++i) {
            const DrawnItem& d = drawnNow[i];
            if (d.box.intersect(area).empty()) continue;
            const Image& img = *drawnImages[i];
            const Affine& m = d.m;
            // At the scale its copy was made for and neither turned nor mirrored: a copy of whole
            // pixels, placed on a whole pixel. Otherwise sampled through its transform.
            const Image* src = sources[i];
            if (!src) continue;
            Affine toArea;
            const double ux = m.a / (double(src->w) / img.w), uy = m.d / (double(src->h) / img.h);
            if (m.axisAligned() && std::abs(ux - 1) < 2e-3 && std::abs(uy - 1) < 2e-3) {
                toArea = Affine::translate(std::round(m.tx) - area.x, std::round(m.ty) - area.y);
            } else {
                toArea = Affine::translate(-area.x, -area.y) * m *
                         Affine::scale(double(img.w) / src->w, double(img.h) / src->h);
            }
            drawImage(scratch, *src, toArea, d.alpha / 255.0);
        }
        // Into the window's pixels, in the window's own format.
        SDL_Surface* s = surface;
        const uint8_t* from = scratch.px.data();
        uint8_t* to = static_cast<uint8_t*>(s->pixels) + size_t(area.y) * size_t(s->pitch) + size_t(area.x) * 4;
        const Uint32 f = s->format->format;
        const bool swapped = copiesSwapped && std::abs(factor - 1) >= 1e-9;  // composed from copies
        const bool xrgb = f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
        if (xrgb && swapped) {
            for (int y = 0; y < area.h; ++y, to += s->pitch)
                std::memcpy(to, from + size_t(y) * size_t(area.w) * 4, size_t(area.w) * 4);
        } else if (xrgb && SDL_BYTEORDER == SDL_LIL_ENDIAN) {
            for (int y = 0; y < area.h; ++y, to += s->pitch) toXrgb(from + size_t(y) * size_t(area.w) * 4, to, area.w);
        } else {
            const Uint32 composed = swapped ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
            SDL_ConvertPixels(area.w, area.h, composed, from, area.w * 4, f, to, s->pitch);
        }
    }

    // Bytes r, g, b, a to the 32-bit words 0xffRRGGBB of the window (little-endian: b, g, r, ff).
    static void toXrgb(const uint8_t* p, uint8_t* q, int n) {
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

    bool drawSoftware(Stage& stage, const Letterbox& lb, bool force, double now) {
        (void)now;
        if (drawFactor != lb.scale / kContentScale) {
            drawFactor = lb.scale / kContentScale;
            std::lock_guard lk(preparedMu);
            prepared.clear();  // made for another size of the window
        }
        SDL_Surface* s = SDL_GetWindowSurface(win);
        if (!s) return false;
        if (s != surface) {
            // A new surface (the window was resized): the overlay's renderer is made again onto it.
            surface = s;
            force = true;
            if (overlayRen) SDL_DestroyRenderer(overlayRen);
            overlayRen = nullptr;
        }
        if (s->format->BytesPerPixel != 4) {
            log.debug("window pixels are not 32-bit: cannot draw");
            return false;
        }
        if (overlayShowing) force = true;  // the overlay is drawn over a fresh frame each time
        const PixelRect stageBox = stagePixels(lb);
        std::vector<PixelRect> areas;
        if (force) {
            areas = {stageBox};
        } else {
            areas = changedAreas(drawnBefore, drawnNow);
            long long changed = 0;
            for (auto& a : areas) changed += a.area();
            if (changed * 10 > stageBox.area() * 7) areas = {stageBox};
        }
        if (areas.empty()) return false;
        SDL_LockSurface(s);
        if (force) {
            // The bars around the stage.
            SDL_Rect all{0, 0, s->w, s->h};
            SDL_FillRect(s, &all, SDL_MapRGB(s->format, 0, 0, 0));
        }
        // In bands, so that each scratch image stays small however much changed.
        std::vector<PixelRect> bands;
        for (auto& a : areas) {
            PixelRect r = a.intersect(stageBox).intersect({0, 0, s->w, s->h});
            const int band = std::max(16, int(kBandPixels / std::max(1, r.w)));
            for (int y = r.y; y < r.y + r.h; y += band) bands.push_back({r.x, y, r.w, std::min(band, r.y + r.h - y)});
        }
        // Each item's image at the window's scale, found once here (finding it may make a copy).
        const double factor = lb.scale / kContentScale, k = std::abs(factor - 1) < 1e-9 ? 1.0 : factor;
        sources.assign(drawnNow.size(), nullptr);
        size_t total = 0;
        for (auto& b : bands) {
            total += size_t(b.area());
            for (size_t i = 0; i < drawnNow.size(); ++i)
                if (!sources[i] && !drawnNow[i].box.intersect(b).empty()) sources[i] = atScale(*drawnImages[i], k);
        }
        pixelsDrawn += total;
        // A whole screen (one just entered) is composed on a few threads, a band each at a time; what
        // a finger moves, on this one.
        const unsigned threads = total >= kParallelPixels ? std::min<unsigned>(workThreads(), unsigned(bands.size())) : 1;
        if (scratches.size() < std::max(1u, threads)) scratches.resize(std::max(1u, threads));
        std::atomic<size_t> next{0};
        auto work = [&](Image& scratch) {
            for (size_t b; (b = next.fetch_add(1)) < bands.size();) composeArea(bands[b], lb, scratch);
        };
        std::vector<std::thread> helpers;
        try {
            for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, std::ref(scratches[t]));
        } catch (const std::system_error&) {
            // No more threads: the ones made and this one share the bands.
        }
        work(scratches[0]);
        for (auto& h : helpers) h.join();
        SDL_UnlockSurface(s);
        transientCopies.clear();
        if (self.overlay) {
            if (!overlayRen) overlayRen = SDL_CreateSoftwareRenderer(s);
            if (overlayRen) {
                bool showing = self.overlay(overlayRen, float(lb.scale), float(lb.offX), float(lb.offY));
                SDL_RenderFlush(overlayRen);
                if (showing && !overlayShowing) cancelPointer(stage);
                if (showing != overlayShowing) redraw = true;  // shown or gone: the whole window next time
                overlayShowing = showing;
            }
        }
        if (force) {
            SDL_UpdateWindowSurface(win);
        } else {
            std::vector<SDL_Rect> rects;
            for (auto& a : areas) rects.push_back({a.x, a.y, a.w, a.h});
            SDL_UpdateWindowSurfaceRects(win, rects.data(), int(rects.size()));
        }
        return true;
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
            case SDL_RENDER_TARGETS_RESET: redraw = true; return;  // the picture's contents went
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
            m.log.debug("no folder for the game's data (" + (dir.empty() ? std::string("no home folder") : dir + ": " + why) +
                        "): progress is kept for this run only");
    }
    if (!m.storage) m.storage = std::make_unique<MemoryStorage>();
    // Whether the window will be drawn in software is known before it opens, and the scale it will be
    // drawn at from the size asked for: images decoded meanwhile can be made ready for it.
    m.soft = m.opt.renderer == RendererChoice::Software ||
             (m.opt.renderer == RendererChoice::Auto && !haveGraphicsDevice());
    m.preparing = m.soft;
    m.drawFactor = fitStage(std::max(m.opt.width, 1), std::max(m.opt.height, 1)).scale / kContentScale;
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
    if (m.overlayRen) SDL_DestroyRenderer(m.overlayRen);
    if (m.ren) SDL_DestroyRenderer(m.ren);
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
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return false;
    };
    if (!startVideo(error)) return false;
    m.sdlInit = true;

    // Drawing in software, the window's pixels are X's shared memory (or the like), not a texture of
    // an OpenGL context: no software rasteriser is ever loaded.
    if (m.soft) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (m.opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    m.win = SDL_CreateWindow(m.opt.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(m.opt.width, 1), std::max(m.opt.height, 1), flags);
    if (!m.win) return fail("cannot open the window");
    if (!m.opt.iconPng.empty()) {
        std::string why;
        if (SurfacePtr icon = iconSurface(m.opt.iconPng, &why)) SDL_SetWindowIcon(m.win, icon.get());
        else m.log.debug("no window icon: " + why);
    }
    SDL_SetWindowMinimumSize(m.win, 200, 120);
    if (!m.soft) {
        m.ren = SDL_CreateRenderer(m.win, -1, m.opt.renderer == RendererChoice::Sdl ? 0 : SDL_RENDERER_ACCELERATED);
        if (!m.ren) {
            m.log.debug(std::string("no accelerated renderer (") + SDL_GetError() + "), drawing in software");
        } else if (m.opt.renderer == RendererChoice::Auto && softwareOpenGl(m.ren)) {
            m.log.debug("the accelerated renderer is a software rasteriser: drawing in software");
            SDL_DestroyRenderer(m.ren);
            m.ren = nullptr;
        }
        if (!m.ren) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            m.soft = true;
            m.preparing = true;
        }
    }
    if (m.soft) {
        if (!SDL_GetWindowSurface(m.win)) return fail("cannot draw into the window");
        m.log.debug("renderer: software (the engine composes the frame)");
    } else {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(m.ren, &info) == 0) {
            m.log.debug(std::string("renderer: ") + info.name);
            m.roughClipping = std::string(info.name) == "software";
        }
    }
    m.premulBlend = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                               SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                               SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    m.wakeEvent = SDL_RegisterEvents(1);
    if (m.wakeEvent == Uint32(-1)) m.wakeEvent = 0;
    m.app.keepAwake(m.app.awake);

    // The audio opens on a thread of its own (finding no device can take a tenth of a second): the
    // game is silent until it is open.
    m.sound.openInBackground();
    m.redraw = true;
    return true;
}

Platform& Desktop::platform() { return impl_->platform; }

void Desktop::setAds(AdClient* ads) { impl_->platform.ads = ads ? ads : &impl_->noAds; }

void Desktop::loadSound(const std::string& asset, const std::string& wavPath) {
    impl_->sound.load(asset, wavPath);
}

SDL_Window* Desktop::window() const { return impl_->win; }
SDL_Renderer* Desktop::renderer() const { return impl_->soft ? impl_->overlayRen : impl_->ren; }
bool Desktop::audioOpen() const { return impl_->sound.isOpen(); }
Letterbox Desktop::letterbox() const { return impl_->letterbox(); }
Point Desktop::windowToStagePoint(double wx, double wy) const { return impl_->toStage(wx, wy); }
size_t Desktop::textureCount() const { return impl_->textures.size() + impl_->scaled.size(); }
size_t Desktop::textureBytes() const {
    size_t n = 0;
    for (auto& [id, t] : impl_->textures) n += t.bytes;
    for (auto& [id, c] : impl_->scaled)
        if (c.copy) n += c.copy->px.size();
    std::lock_guard lk(impl_->preparedMu);
    for (auto& [id, c] : impl_->prepared)
        if (c.copy) n += c.copy->px.size();
    return n;
}
bool Desktop::softwareDrawing() const { return impl_->soft; }

void Desktop::prepare(const ImagePtr& img, bool keep) {
    Impl& m = *impl_;
    const double f = m.drawFactor;
    if (!m.preparing || !img || !img->hasPixels() || img->id == 0 || f <= 0 || std::abs(f - 1) < 1e-9) return;
    Impl::Scaled sc;
    sc.img = img;
    sc.factor = f;
    sc.copy = resizeImage(*img, std::max(1, int(std::lround(img->w * f))), std::max(1, int(std::lround(img->h * f))),
                          m.copiesSwapped);
    if (!keep) img->handOverPixels(Image::coverageOf(*img));
    std::lock_guard lk(m.preparedMu);
    m.prepared[img->id] = std::move(sc);
}
std::string Desktop::rendererName() const {
    if (impl_->soft) return "software";
    SDL_RendererInfo info{};
    if (impl_->ren && SDL_GetRendererInfo(impl_->ren, &info) == 0) return info.name;
    return "";
}

void Desktop::requestRedraw() {
    impl_->redrawRequested = true;
    if (impl_->wakeEvent) {
        SDL_Event e{};
        e.type = impl_->wakeEvent;
        SDL_PushEvent(&e);
    }
}

FrameInfo Desktop::frame(Stage& stage) {
    Impl& m = *impl_;
    FrameInfo info;
    double f0 = info.start = m.clock.now();
    if (m.redrawRequested.exchange(false)) m.redraw = true;
    if (stage.busy()) {
        stage.frame(f0);
        info.ticked = true;
        info.logic = m.clock.now() - f0;
    }
    if (stage.dirty() || m.redraw || m.overlayShowing) {
        bool force = m.redraw;
        m.redraw = false;
        auto drew = m.draw(stage, force, f0, !m.drewLater);
        m.drewLater = drew == Impl::Drew::Later;
        if (m.drewLater) m.redraw = force;  // still due, and the stage still dirty
        else stage.clearDirty();
        info.presented = drew == Impl::Drew::Yes;
        info.pixels = m.pixelsDrawn;
        info.uploads = m.uploads;
    }
    info.seconds = m.clock.now() - f0;
    return info;
}

void Desktop::run(Stage& stage) {
    Impl& m = *impl_;
    if (!m.ren && !m.soft) {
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
        double wake = pump ? pump(t) : std::numeric_limits<double>::infinity();
        if (m.closeRequested || m.app.quitRequested || t >= deadline) break;
        if (m.redrawRequested.exchange(false)) m.redraw = true;
        bool drawDue = stage.dirty() || m.redraw || m.overlayShowing;
        if (!stage.busy() && !drawDue) {
            // Idle: sleep until something happens.
            if (SDL_WaitEventTimeout(&e, std::max(1, Impl::waitMs(t, std::min(wake, deadline), deadline, kIdleWaitMs))))
                m.handle(e, stage);
            m.stats.addIdle(m.clock.now() - t);
            continue;
        }
        if (t < next) {
            // Work to do, but not before the next slot: wait for it (events still come in).
            if (SDL_WaitEventTimeout(&e, std::max(1, Impl::waitMs(t, std::min(next, wake), deadline, kIdleWaitMs))))
                m.handle(e, stage);
            m.stats.addIdle(m.clock.now() - t);
            continue;
        }
        next += period;
        if (next <= t) next = t + period;  // after a sleep or a slow frame the schedule starts again now
        FrameInfo info = frame(stage);
        m.stats.addFrame(int64_t(std::llround(info.seconds * 1e6)));
        if (onFrame) onFrame(info);
    }
    m.cancelPointer(stage);
    stage.setDefaultKeyAction(nullptr);
    if (m.opt.stats) {
        std::printf("%s\n", m.stats.json(m.clock.now() - start).c_str());
        std::fflush(stdout);
    }
}

}  // namespace wob
