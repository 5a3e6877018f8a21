#pragma once
// The window drawn through an accelerated SDL renderer (a graphics device's): a texture for each image
// (kept while the image lives and, for an image that could make it again, while it is drawn now and
// then), and the window's picture kept in a texture of its own, so that a frame draws again only where
// something changed.
#include <SDL.h>

#include <deque>
#include <memory>
#include <unordered_map>

#include "engine/platform.h"
#include "platform/common/texture_keep.h"
#include "platform/sdl/painter.h"

namespace wob {

// Whether the machine has a graphics device for an accelerated renderer to use. Without one, an OpenGL
// renderer is a software rasteriser that costs tens of megabytes and much of the processor.
bool haveGraphicsDevice();

// An accelerated SDL renderer for the window: not SDL's own software one, nor OpenGL on a software
// rasteriser unless SDL_RENDER_DRIVER names a renderer on purpose (tests on a virtual display do).
// Null, and the reason in `why`, when there is none: the engine then draws the window itself.
SDL_Renderer* openRenderer(SDL_Window* win, std::string& why);

class RendererPainter : public Painter {
public:
    // Takes `ren` over.
    RendererPainter(SDL_Window* win, SDL_Renderer* ren, Log& log, const Overlay& overlay);
    ~RendererPainter() override;

    void outputSize(int& w, int& h) const override;
    bool paint(const DrawList& list, const Letterbox& lb, bool whole, double now) override;
    void sweep(double now) override;
    void deviceLost() override;
    void pointerReleased() override { dropBackdrop(); }
    size_t textureCount() const override;
    size_t textureBytes() const override;
    std::string name() const override;
    SDL_Renderer* overlayRenderer() const override { return ren_; }

private:
    struct Tex {
        SDL_Texture* tex = nullptr;
        std::weak_ptr<const Image> img;
        double lastUsed = 0;
        SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
        size_t bytes = 0;
    };
    Tex* texture(const Image& img, double now);
    SDL_Texture* makeTexture(const Image& img);
    Uint32 textureFormat() const;
    const uint8_t* texturePixels(const Image& img, std::vector<uint8_t>& px) const;
    void drawArea(const DrawList& list, const PixelRect& area, double now, size_t from, size_t to);
    size_t backdropFor(const DrawList& list, const PixelRect& all, bool whole, double now);
    void dropBackdrop();
    void dropPicture();
    Uint32 pictureFormat() const;
    bool pictureReady(int w, int h, bool& fresh);

    SDL_Window* win_;
    SDL_Renderer* ren_;
    Log& log_;
    const Overlay& overlay_;
    SDL_BlendMode premulBlend_ = SDL_BLENDMODE_INVALID;
    bool premulChecked_ = false, premulOk_ = false;  // without custom blend modes: straight alpha
    std::unordered_map<uint64_t, Tex> textures_;
    std::deque<Tex> transient_;  // this frame's textures of images nothing shares
    TextureKeep keep_;

    void drawItem(const Image& img, const DrawnItem& c, double now);

    // The window's picture is kept in a texture of the renderer's (a render target), so that a frame
    // draws again only where something changed (a carried piece, a pop-in) and then shows the whole
    // picture with one opaque copy: on a small tablet's graphics chip that is a fraction of the pixels
    // a whole redraw blends. A renderer without targets draws every changed frame whole.
    SDL_Texture* picture_ = nullptr;
    int pictureW_ = 0, pictureH_ = 0;
    bool noTargets_ = false;

    // The backdrop (painter.h): what lies under the draws that change from frame to frame, drawn once
    // (backdropFor).
    SDL_Texture* backdrop_ = nullptr;
    std::vector<DrawnItem> backdropItems_;  // the draws it holds: the frame's first ones
    PixelRect backdropAll_, backdropShown_, backdropGround_;  // the window, the shown area and the ground it was drawn for
    BackdropRule backdropRule_;
};

}  // namespace wob
