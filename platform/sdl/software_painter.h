#pragma once
// The window drawn by the engine itself, for machines without a graphics device (where an OpenGL
// renderer would be a software rasteriser, at a high price in memory and time): only the areas that
// changed are composed, in bands on a few threads when much changed, straight into the window's own
// pixels, from copies of the images made at the window's scale (scaled_copies.h).
#include <vector>

#include "engine/platform.h"
#include "platform/sdl/painter.h"
#include "platform/sdl/scaled_copies.h"

namespace wob {

class SoftwarePainter : public Painter {
public:
    SoftwarePainter(SDL_Window* win, ScaledCopies& copies, Log& log, const Overlay& overlay);
    ~SoftwarePainter() override;

    void outputSize(int& w, int& h) const override;
    void prepare(const DrawList& list, const Letterbox& lb) override;
    bool paint(const DrawList& list, const Letterbox& lb, bool whole, double now) override;
    void sweep(double now) override { copies_.sweep(now); }
    void deviceLost() override { copies_.clear(); }
    std::string name() const override { return "software"; }
    SDL_Renderer* overlayRenderer() const override { return overlayRen_; }

private:
    void composeArea(const DrawList& list, const PixelRect& area, const Letterbox& lb, Image& scratch) const;
    void drawOverlay(const Letterbox& lb);

    SDL_Window* win_;
    ScaledCopies& copies_;
    Log& log_;
    const Overlay& overlay_;
    SDL_Surface* surface_ = nullptr;       // the window's pixels, as last seen
    SDL_Renderer* overlayRen_ = nullptr;   // a renderer onto the window's pixels, for the overlay
    std::vector<Image> scratches_;         // a band of a changed area composed, one a thread
    std::vector<const Image*> sources_;    // each drawn item's image at the window's scale
};

}  // namespace wob
