#pragma once
// The window drawn through an SDL renderer: a texture for each image (kept while the image lives and,
// for an image that could make it again, while it is drawn now and then), and the window's picture
// kept in a texture of its own, so that a frame draws again only where something changed.
#include <SDL.h>

#include <deque>
#include <memory>
#include <unordered_map>

#include "engine/platform.h"
#include "platform/sdl/painter.h"

namespace wob {

// Whether the machine has a graphics device for an accelerated renderer to use. Without one, an OpenGL
// renderer is a software rasteriser that costs tens of megabytes and much of the processor.
bool haveGraphicsDevice();

// SDL's renderer for the window: any renderer with `anyRenderer` (its own software one on a machine
// without a graphics device), else an accelerated one that is no software rasteriser. Null (and the
// reason in the log) when there is none: the engine then draws the window itself.
SDL_Renderer* openRenderer(SDL_Window* win, bool anyRenderer, Log& log);

class RendererPainter : public Painter {
public:
    // Takes `ren` over.
    RendererPainter(SDL_Window* win, SDL_Renderer* ren, Log& log, const Overlay& overlay);
    ~RendererPainter() override;

    void outputSize(int& w, int& h) const override;
    bool paint(const DrawList& list, const Letterbox& lb, bool whole, double now) override;
    void sweep(double now) override;
    void deviceLost() override;
    void pointerReleased() override { dropUnder(); }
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
    SDL_Texture* makeScaled(const Image& img, int w, int h);
    void planScaled(const DrawList& list, double now);
    void keepScaled(const DrawList& list, size_t from);
    void dropScaled();
    void drawArea(const DrawList& list, const PixelRect& area, double now, size_t from, size_t to);
    void drawItemAt(const DrawList& list, size_t i, double now);
    size_t underFor(const DrawList& list, const PixelRect& all, bool whole, double now);
    void dropUnder();
    void dropPicture();
    Uint32 pictureFormat() const;
    bool pictureReady(int w, int h, bool& fresh);

    SDL_Window* win_;
    SDL_Renderer* ren_;
    Log& log_;
    const Overlay& overlay_;
    SDL_BlendMode premulBlend_ = SDL_BLENDMODE_INVALID;
    bool premulChecked_ = false, premulOk_ = false;  // software renderers lack custom blend modes
    std::unordered_map<uint64_t, Tex> textures_;
    std::deque<Tex> transient_;  // this frame's textures of images nothing shares
    double lastSweep_ = 0;

    // SDL's own software renderer blends a texture in the window's byte order with its quick blitter
    // (a pixel at a time, the clear ones skipped, the opaque ones copied) and any other through its
    // general one; and it scales a scaled draw into a scratch surface every time it is drawn. Under it,
    // the images' textures are in the window's byte order (`swapped_`), and an image drawn at the same
    // size and unturned two frames running is kept scaled to that size: made once, as SDL scales it
    // (the same pixels), then drawn pixel for pixel, which also clips it exactly (keepScaled says for
    // which draws).
    bool swapped_ = false;
    struct Scaled {
        SDL_Texture* tex = nullptr;  // made once the size held two frames running
        std::weak_ptr<const Image> img;
        uint64_t seen = 0;           // the last paint that drew the image at this size
        double lastUsed = 0;
        size_t bytes = 0;
        bool steady = false;         // drawn at this size in the frame before too
    };
    struct ScaledKey {
        uint64_t image;
        int w, h;
        bool operator==(const ScaledKey&) const = default;
    };
    struct ScaledHash {
        size_t operator()(const ScaledKey& k) const {
            return std::hash<uint64_t>()(k.image * 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(k.w)) << 32 | uint32_t(k.h)));
        }
    };
    std::unordered_map<ScaledKey, Scaled, ScaledHash> scaled_;
    using ScaledEntry = std::pair<const ScaledKey, Scaled>;
    std::vector<ScaledEntry*> scaledAt_;  // each of this frame's draws' size, if a copy could serve it
    uint64_t paints_ = 0;
    void drawItem(const Image& img, const DrawnItem& c, double now, const ScaledEntry* kept = nullptr);

    // The window's picture is kept in a texture of the renderer's (a render target), so that a frame
    // draws again only where something changed (a carried piece, a pop-in) and then shows the whole
    // picture with one opaque copy: on a small tablet's graphics chip that is a fraction of the pixels
    // a whole redraw blends, and on a machine without one (SDL's own software renderer) the difference
    // between a few hundred microseconds and several milliseconds a frame. A renderer without targets
    // draws every changed frame whole.
    SDL_Texture* picture_ = nullptr;
    int pictureW_ = 0, pictureH_ = 0;
    bool roughClipping_ = false;   // the renderer is SDL's software one
    bool pictureCurrent_ = false;  // the picture texture holds the frame shown
    bool noTargets_ = false;

    // What lies under the draws that change from frame to frame, drawn once (underFor).
    SDL_Texture* under_ = nullptr;
    std::vector<DrawnItem> underItems_;  // the draws it holds: the frame's first ones
    PixelRect underAll_, underShown_, underGround_;  // the window, the shown area and the ground it was drawn for
    LayerHead layerHead_;
};

}  // namespace wob
