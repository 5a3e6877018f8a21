#pragma once
// The window drawn by the engine itself, for machines without a graphics device (where an OpenGL
// renderer would be a software rasteriser, at a high price in memory and time): only the areas that
// changed are composed, in bands on a few threads when much changed, straight into the window's own
// pixels, from copies of the images made at the window's scale (scaled_copies.h).
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/platform.h"
#include "platform/sdl/painter.h"
#include "platform/sdl/scaled_copies.h"

namespace wob {

class SoftwarePainter : public Painter {
public:
    SoftwarePainter(Log& log, const Overlay& overlay) : log_(log), overlay_(overlay) {}
    ~SoftwarePainter() override;
    // The window it draws, from when it opens.
    void attach(SDL_Window* win) { win_ = win; }

    // The images' copies: whether they are made ahead, for which scale (the window's, from the size
    // asked for), and an image's made ahead of its first draw (safe from any thread).
    void expect(bool ahead, double factor) { copies_.expect(ahead, factor); }
    bool ahead() const { return copies_.ahead(); }
    void copyAhead(const ImagePtr& img) { copies_.copyAhead(img); }

    void outputSize(int& w, int& h) const override;
    void readyImages(const DrawList& list, const Letterbox& lb) override;
    bool paint(const DrawList& list, const Letterbox& lb, bool whole, double now) override;
    void sweep(double now) override { copies_.sweep(now); }
    void deviceLost() override { copies_.clear(); }
    void pointerReleased() override { backdrop_ = TiledBackdrop{}; }
    // The copies, and the backdrop under a carried piece.
    size_t textureCount() const override { return copies_.count(); }
    size_t textureBytes() const override {
        return copies_.bytes() +
               size_t(std::count(backdrop_.made.begin(), backdrop_.made.end(), true)) * TiledBackdrop::kTileBytes;
    }
    std::string name() const override { return "software"; }
    SDL_Renderer* overlayRenderer() const override { return overlayRen_; }

private:
    // The backdrop (painter.h): what lies under the draws that change from frame to frame (a carried
    // piece and its shadow, and what is above them), composed once: while it holds, a frame copies its
    // changed areas from it and blends only the draws from `items.size()` on over them. It is kept in
    // tiles, each composed the first time a frame needs it, so that it holds only where the changes
    // have gone (the path of a carried piece), not the whole window.
    struct TiledBackdrop {
        static constexpr int kTile = 64;  // window pixels a side
        static constexpr size_t kTileBytes = size_t(kTile) * kTile * 4;
        std::vector<DrawnItem> items;  // the draws it holds, bottom to top: the frame's first ones
        PixelRect box;                 // where it lies in the window
        PixelRect ground;              // the stage's white ground it is composed on
        int cols = 0, rows = 0;
        // The tiles row by row, each kTile rows of kTile pixels as the window takes them, in pages of
        // their own that take memory only once a tile is composed into them, and give it back when the
        // backdrop goes.
        std::shared_ptr<uint8_t> px;
        std::vector<bool> made;
        bool holds(const DrawList& list, const PixelRect& within) const;
        PixelRect tileBox(int col, int row) const;
        uint8_t* tile(int col, int row) const { return px.get() + (size_t(row) * size_t(cols) + size_t(col)) * kTileBytes; }
        // The pixel at window column x of row y, in its tile; the column its tile's row ends before.
        const uint8_t* at(int x, int y) const {
            const int ux = x - box.x, uy = y - box.y;
            return tile(ux / kTile, uy / kTile) + (size_t(uy % kTile) * kTile + size_t(ux % kTile)) * 4;
        }
        int tileEnd(int x) const { return box.x + ((x - box.x) / kTile + 1) * kTile; }
    };

    void backdropRow(int y, int x, int n, uint8_t* out) const;

    void composeArea(const DrawList& list, const PixelRect& area, Image& scratch,
                     size_t from, size_t to) const;
    void toWindow(const Image& scratch, const PixelRect& area, const Letterbox& lb) const;
    // The backdrop under the changing draws: made when the same draws have stayed below the changes
    // two frames running, let go when they change; the first draw a frame composes itself (0: all).
    size_t backdropFor(const DrawList& list, const PixelRect& within, bool whole);
    void composeBands(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb, size_t from);
    void findSources(const DrawList& list, const std::vector<PixelRect>& bands, size_t from, size_t to,
                     const Letterbox& lb);
    // The backdrop's tiles that `bands` meet, composed where they are not yet.
    void backdropTiles(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb);
    void drawOverlay(const Letterbox& lb);

    SDL_Window* win_ = nullptr;
    ScaledCopies copies_;
    Log& log_;
    const Overlay& overlay_;
    SDL_Surface* surface_ = nullptr;       // the window's pixels, as last seen
    SDL_Renderer* overlayRen_ = nullptr;   // a renderer onto the window's pixels, for the overlay
    std::vector<Image> scratches_;         // a band of a changed area composed, one a thread
    Image tileScratch_;                    // a tile of the backdrop composed
    std::vector<const Image*> sources_;    // each drawn item's image at the window's scale
    TiledBackdrop backdrop_;
    BackdropRule backdropRule_;
};

}  // namespace wob
