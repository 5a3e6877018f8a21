#include "platform/sdl/renderer_painter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/common/straight_alpha.h"

namespace wob {

namespace {

// Where an image of `w` x `h` pixels lands through `m`: the rectangle it fills before turning, the
// turn in degrees, whether it is mirrored; false when it is drawn too small to show.
bool placement(const Affine& m, int w, int h, SDL_FRect& dst, double& deg, bool& mirror) {
    // m = rotation * scale, possibly mirrored; the engine never skews. A mirrored one is drawn as a
    // horizontal flip of the unmirrored rotation and scale.
    const double det = m.a * m.d - m.b * m.c;
    const double sx = std::hypot(m.a, m.b);
    if (sx < 1e-9 || std::abs(det) < 1e-12) return false;
    mirror = det < 0;
    const double angle = mirror ? std::atan2(-m.b, -m.a) : std::atan2(m.b, m.a);
    const double sy = std::abs(det) / sx;
    const double W = sx * w, H = sy * h;
    const Point ctr = m.apply(w / 2.0, h / 2.0);
    dst = SDL_FRect{float(ctr.x - W / 2), float(ctr.y - H / 2), float(W), float(H)};
    deg = angle * 180.0 / M_PI;
    return true;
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

SDL_Renderer* openRenderer(SDL_Window* win, std::string& why) {
    SDL_Renderer* ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
    if (!ren) {
        why = std::string("no accelerated renderer (") + SDL_GetError() + ")";
        return nullptr;
    }
    SDL_RendererInfo info{};
    const bool named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (SDL_GetRendererInfo(ren, &info) == 0 && std::string(info.name) == "software") {
        // SDL's own, named by SDL_RENDER_DRIVER: the engine draws better into the same pixels.
        why = "SDL's renderer is its software one";
    } else if (!named && softwareOpenGl(ren)) {
        why = "the accelerated renderer is a software rasteriser";
    } else {
        return ren;
    }
    SDL_DestroyRenderer(ren);
    return nullptr;
}

RendererPainter::RendererPainter(SDL_Window* win, SDL_Renderer* ren, Log& log, const Overlay& overlay)
    : win_(win), ren_(ren), log_(log), overlay_(overlay) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(ren_, &info) == 0) log_.debug(std::string("renderer: ") + info.name);
    premulBlend_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                              SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                              SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
}

RendererPainter::~RendererPainter() {
    deviceLost();
    dropBackdrop();
    if (ren_) SDL_DestroyRenderer(ren_);
}

void RendererPainter::outputSize(int& w, int& h) const {
    w = h = 0;
    SDL_GetRendererOutputSize(ren_, &w, &h);
}

std::string RendererPainter::name() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(ren_, &info) == 0) return info.name;
    return "";
}

size_t RendererPainter::textureCount() const { return textures_.size(); }

size_t RendererPainter::textureBytes() const {
    size_t n = 0;
    for (auto& [id, t] : textures_) n += t.bytes;
    if (backdrop_) n += size_t(backdropAll_.w) * size_t(backdropAll_.h) * 4;
    return n;
}

void RendererPainter::deviceLost() {
    dropPicture();
    dropBackdrop();
    for (auto& [id, t] : textures_)
        if (t.tex) SDL_DestroyTexture(t.tex);
    textures_.clear();
}

RendererPainter::Tex* RendererPainter::texture(const Image& img, double now) {
    if (img.id == 0 || img.weak_from_this().expired()) {
        // An image nothing shares cannot be recognised next frame: a texture for this frame only.
        transient_.push_back({});
        Tex& t = transient_.back();
        t.tex = makeTexture(img);
        return &t;
    }
    auto it = textures_.find(img.id);
    if (it != textures_.end() && !it->second.img.expired()) {
        it->second.lastUsed = now;
        return &it->second;
    }
    if (it != textures_.end() && it->second.tex) SDL_DestroyTexture(it->second.tex);
    Tex& t = textures_[img.id];
    t = Tex{};
    t.img = img.weak_from_this();
    t.lastUsed = now;
    t.tex = makeTexture(img);
    t.bytes = size_t(img.w) * size_t(img.h) * 4;
    return &t;
}

Uint32 RendererPainter::textureFormat() const {
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    return SDL_PIXELFORMAT_ABGR8888;  // bytes r, g, b, a
#else
    return SDL_PIXELFORMAT_RGBA8888;
#endif
}

// The image's pixels as its texture holds them: premultiplied, or straight for a renderer without
// premultiplied blending.
const uint8_t* RendererPainter::texturePixels(const Image& img, std::vector<uint8_t>& px) const {
    if (premulOk_) return img.px.data();
    straightAlpha(img, px, Edges::Bleed);
    return px.data();
}

SDL_Texture* RendererPainter::makeTexture(const Image& img) {
    if (!img.hasPixels()) return nullptr;
    ++uploads;
    const Uint32 fmt = textureFormat();
    SDL_Texture* tex = SDL_CreateTexture(ren_, fmt, SDL_TEXTUREACCESS_STATIC, img.w, img.h);
    if (!tex) {
        log_.debug("cannot make a " + std::to_string(img.w) + "x" + std::to_string(img.h) + " texture: " + SDL_GetError());
        return nullptr;
    }
    if (!premulChecked_) {
        premulChecked_ = true;
        premulOk_ = SDL_SetTextureBlendMode(tex, premulBlend_) == 0;
        if (!premulOk_) log_.debug("renderer without premultiplied blending: converting images");
    }
    std::vector<uint8_t> px;
    SDL_UpdateTexture(tex, nullptr, texturePixels(img, px), img.w * 4);
    return tex;
}

void RendererPainter::sweep(double now) {
    const bool idle = keep_.idleSweep(now);
    for (auto it = textures_.begin(); it != textures_.end();) {
        Tex& t = it->second;
        if (TextureKeep::goes(t.img.expired(), idle, t.lastUsed, now, [&] {
                auto img = t.img.lock();
                return img && img->hasPixels();
            })) {
            if (t.tex) SDL_DestroyTexture(t.tex);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

void RendererPainter::drawItem(const Image& img, const DrawnItem& c, double now) {
    const Uint8 a8 = Uint8(c.alpha);
    SDL_FRect dst{};
    double deg = 0;
    bool mirror = false;
    if (!placement(c.m, img.w, img.h, dst, deg, mirror)) return;
    const SDL_BlendMode mode = img.opaque && a8 == 255 ? SDL_BLENDMODE_NONE
                               : premulOk_            ? premulBlend_
                                                      : SDL_BLENDMODE_BLEND;
    const Uint8 cm = premulOk_ ? a8 : 255;  // premultiplied colour fades with its alpha
    Tex* t = texture(img, now);
    if (!t || !t->tex) return;
    if (mode != t->mode) {
        SDL_SetTextureBlendMode(t->tex, mode);
        t->mode = mode;
    }
    SDL_SetTextureAlphaMod(t->tex, a8);
    SDL_SetTextureColorMod(t->tex, cm, cm, cm);
    if (std::abs(deg) < 1e-6 && !mirror) {
        SDL_RenderCopyF(ren_, t->tex, nullptr, &dst);
    } else {
        SDL_RenderCopyExF(ren_, t->tex, nullptr, &dst, deg, nullptr, mirror ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    }
}

void RendererPainter::dropPicture() {
    if (picture_) SDL_DestroyTexture(picture_);
    picture_ = nullptr;
    pictureW_ = pictureH_ = 0;
}

// The window's own pixel format where the renderer has it for textures (showing the picture is then a
// plain copy), else the commonest one.
Uint32 RendererPainter::pictureFormat() const {
    const Uint32 mine = SDL_GetWindowPixelFormat(win_);
    SDL_RendererInfo info;
    if (mine != SDL_PIXELFORMAT_UNKNOWN && SDL_BYTESPERPIXEL(mine) == 4 && SDL_GetRendererInfo(ren_, &info) == 0)
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == mine) return mine;
    return SDL_PIXELFORMAT_ARGB8888;
}

// The picture texture at the window's size, made when missing or the size changed; false when the
// renderer cannot draw into textures.
bool RendererPainter::pictureReady(int w, int h, bool& fresh) {
    if (noTargets_) return false;
    if (picture_ && pictureW_ == w && pictureH_ == h) return true;
    dropPicture();
    if (SDL_RenderTargetSupported(ren_)) picture_ = SDL_CreateTexture(ren_, pictureFormat(), SDL_TEXTUREACCESS_TARGET, w, h);
    if (!picture_) {
        noTargets_ = true;
        log_.debug("renderer without target textures: every changed frame is drawn whole");
        return false;
    }
    SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
    pictureW_ = w;
    pictureH_ = h;
    fresh = true;
    return true;
}

// The bars, the scene around the stage, the stage's white ground and every item from `from` to `to`
// meeting `area` (window pixels), clipped to it; from `from` > 0 on, over the backdrop under the
// changing draws instead (which holds the scene around the stage whole).
void RendererPainter::drawArea(const DrawList& list, const PixelRect& area, double now, size_t from, size_t to) {
    SDL_Rect clip{area.x, area.y, area.w, area.h};
    SDL_RenderSetClipRect(ren_, &clip);
    to = std::min(to, list.now.size());
    if (from > 0) {
        SDL_RenderCopy(ren_, backdrop_, &clip, &clip);
    } else {
        SDL_SetRenderDrawBlendMode(ren_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(ren_, 0, 0, 0, 255);
        SDL_RenderFillRect(ren_, &clip);
    }
    const PixelRect shown = area.intersect(list.shownBox);
    if (shown.empty()) return;
    SDL_Rect inShown{shown.x, shown.y, shown.w, shown.h};
    SDL_RenderSetClipRect(ren_, &inShown);
    size_t i = from;
    if (from == 0) {
        // The scene around the stage is covered by the stage's own background within it.
        const bool outside = shown.intersect(list.groundBox) != shown;
        for (; i < to && list.now[i].around; ++i)
            if (outside && !list.now[i].box.intersect(shown).empty()) drawItem(*list.images[i], list.now[i], now);
        if (const PixelRect g = shown.intersect(list.groundBox); !g.empty()) {
            SDL_Rect ground{g.x, g.y, g.w, g.h};
            SDL_RenderSetClipRect(ren_, &ground);
            SDL_SetRenderDrawBlendMode(ren_, SDL_BLENDMODE_NONE);
            SDL_SetRenderDrawColor(ren_, 255, 255, 255, 255);  // the stage's own ground, as the headless renderer
            SDL_RenderFillRect(ren_, &ground);
            SDL_RenderSetClipRect(ren_, &inShown);
        }
    }
    for (; i < to; ++i)
        if (!list.now[i].box.intersect(shown).empty()) drawItem(*list.images[i], list.now[i], now);
}

void RendererPainter::dropBackdrop() {
    if (backdrop_) SDL_DestroyTexture(backdrop_);
    backdrop_ = nullptr;
    backdropItems_.clear();
}

// The backdrop: what lies under the draws that change from frame to frame (a carried piece and its
// shadow, and what is above them), drawn once into a texture of the window's size when the same draws
// have stayed below the changes two frames running; while it holds, a frame copies its changed areas
// from it and draws only the rest over them. The first draw the frame draws itself (0: all of them).
size_t RendererPainter::backdropFor(const DrawList& list, const PixelRect& all, bool whole, double now) {
    const size_t still = backdropRule_.stillBelow(list, whole);
    // A whole frame may follow a loss of the targets' contents: the backdrop is drawn again.
    if (!whole && list.held && backdrop_ && backdropAll_ == all && backdropShown_ == list.shownBox &&
        backdropGround_ == list.groundBox && list.now.size() >= backdropItems_.size() &&
        std::equal(backdropItems_.begin(), backdropItems_.end(), list.now.begin()) &&
        backdropRule_.keeps(list, backdropItems_.size()))
        return backdropItems_.size();
    dropBackdrop();
    if (noTargets_ || !backdropRule_.makes(list, whole)) return 0;
    if (!SDL_RenderTargetSupported(ren_)) return 0;
    backdrop_ = SDL_CreateTexture(ren_, pictureFormat(), SDL_TEXTUREACCESS_TARGET, all.w, all.h);
    if (!backdrop_) return 0;
    SDL_SetTextureBlendMode(backdrop_, SDL_BLENDMODE_NONE);
    SDL_Texture* target = SDL_GetRenderTarget(ren_);
    SDL_SetRenderTarget(ren_, backdrop_);
    drawArea(list, all, now, 0, still);
    SDL_RenderSetClipRect(ren_, nullptr);
    SDL_SetRenderTarget(ren_, target);
    backdropItems_.assign(list.now.begin(), list.now.begin() + long(still));
    backdropAll_ = all;
    backdropShown_ = list.shownBox;
    backdropGround_ = list.groundBox;
    return still;
}

bool RendererPainter::paint(const DrawList& list, const Letterbox& lb, bool whole, double now) {
    std::vector<PixelRect> areas;
    if (!whole) {
        areas = changedAreas(list.before, list.now);
        // The frame shown is this one, unless the overlay over it moves by itself.
        if (areas.empty() && !overlayShowing) return false;
    }
    int w, h;
    outputSize(w, h);
    const PixelRect all{0, 0, w, h};
    pixels = 0;
    // What is shown after a present is undefined: the picture texture holds the frame.
    bool fresh = false;
    const bool retained = pictureReady(w, h, fresh);
    if (whole || fresh || !retained) areas = {all};
    const size_t from = backdropFor(list, all, whole || fresh || !retained, now);
    wholeIfMost(areas, all);
    if (retained) SDL_SetRenderTarget(ren_, picture_);
    for (auto& a : areas) {
        const PixelRect r = a.intersect(all);
        if (r.empty()) continue;
        drawArea(list, r, now, from, list.now.size());
        pixels += size_t(r.area());
    }
    SDL_RenderSetClipRect(ren_, nullptr);
    if (retained) {
        SDL_SetRenderTarget(ren_, nullptr);
        SDL_RenderSetClipRect(ren_, nullptr);
        SDL_RenderCopy(ren_, picture_, nullptr, nullptr);
    }
    overlayShowing = overlay_ && overlay_(ren_, float(lb.scale), float(lb.offX), float(lb.offY));
    SDL_RenderPresent(ren_);
    for (Tex& t : transient_)
        if (t.tex) SDL_DestroyTexture(t.tex);
    transient_.clear();
    return true;
}

}  // namespace wob
