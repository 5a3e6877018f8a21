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
    SoftwarePainter(SDL_Window* win, ScaledCopies& copies, Log& log, const Overlay& overlay);
    ~SoftwarePainter() override;

    void outputSize(int& w, int& h) const override;
    void prepare(const DrawList& list, const Letterbox& lb) override;
    bool paint(const DrawList& list, const Letterbox& lb, bool whole, double now) override;
    void sweep(double now) override { copies_.sweep(now); }
    void deviceLost() override { copies_.clear(); }
    void pointerReleased() override {
        under_ = Under{};
        carried_ = Carried{};
    }
    // (The copies are counted by their owner; here the layer under a carried piece, and the piece.)
    size_t textureBytes() const override {
        return size_t(std::count(under_.made.begin(), under_.made.end(), true)) * Under::kTileBytes +
               carried_.img.px.size();
    }
    std::string name() const override { return "software"; }
    SDL_Renderer* overlayRenderer() const override { return overlayRen_; }

private:
    // What lies under the draws that change from frame to frame (a carried piece and its shadow, and
    // what is above them), composed once: while it holds, a frame copies its changed areas from it and
    // blends only the draws from `items.size()` on over them. It is kept in tiles, each composed the
    // first time a frame needs it, so that it holds only where the changes have gone (the path of a
    // carried piece), not the whole window.
    struct Under {
        static constexpr int kTile = 64;  // window pixels a side
        static constexpr size_t kTileBytes = size_t(kTile) * kTile * 4;
        std::vector<DrawnItem> items;  // the draws it holds, bottom to top: the frame's first ones
        PixelRect box;                 // where it lies in the window
        PixelRect ground;              // the stage's white ground it is composed on
        int cols = 0, rows = 0;
        // The tiles row by row, each kTile rows of kTile pixels as the window takes them, in pages of
        // their own that take memory only once a tile is composed into them, and give it back when the
        // layer goes.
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

    // The draws over the layer (a carried piece and its shadow), composed once on a clear ground while
    // they keep to the same images, drawn the same way, and only move together by whole pixels: a
    // frame then puts this one picture over the layer straight into the window's pixels, and leaves
    // alone what neither it nor its last place covers.
    struct Carried {
        // One draw of it: the image, drawn how, and where beside the first one's whole pixel.
        struct Draw {
            uint64_t image = 0;
            int alpha = 255;
            double a = 0, b = 0, c = 0, d = 0, dx = 0, dy = 0;
            bool operator==(const Draw&) const = default;
        };
        std::vector<Draw> draws;
        int x = 0, y = 0;  // the first draw's whole pixel, where `draws` were last seen
        bool seen = false; // the last frame shown had these draws over the layer, at (x, y)
        // Its picture, where it lies from (x, y), in the window's byte order; for each row the
        // columns that are not clear, [first, end), and the row cut into runs that are drawn alike.
        Image img;
        PixelRect box;     // relative to (x, y)
        std::vector<std::pair<int, int>> spans;
        enum class Kind : uint8_t { Clear, Opaque, Mixed };
        struct Run {
            int x = 0, n = 0;  // columns of the picture
            Kind kind = Kind::Mixed;
        };
        std::vector<Run> runs;
        std::vector<uint32_t> rowRuns;  // row r's runs are runs[rowRuns[r] .. rowRuns[r + 1])
        std::vector<Draw> madeOf;  // the draws `img` was composed of (empty: none)
    };
    // The draws over the layer as Carried sees them, and the first one's whole pixel; false when they
    // cannot be carried as one picture (none, or the scene around the stage among them).
    bool carriedDraws(const DrawList& list, size_t from, const Letterbox& lb, std::vector<Carried::Draw>& out,
                      int& x, int& y);
    // The bands drawn from the layer and the carried picture at (x, y); false when it does not lie
    // wholly in the window (the old way draws it then).
    bool drawCarried(const DrawList& list, const std::vector<PixelRect>& bands, const PixelRect& within, size_t from,
                     int x, int y);
    void layerRow(int y, int x, int n, uint8_t* out) const;
    static void cutIntoRuns(const uint8_t* row, int first, int end, std::vector<Carried::Run>& runs);

    void composeArea(const DrawList& list, const PixelRect& area, Image& scratch,
                     size_t from, size_t to, bool clear = false) const;
    void toWindow(const Image& scratch, const PixelRect& area, const Letterbox& lb) const;
    // The layer under the changing draws: made when the same draws have stayed below the changes two
    // frames running, let go when they change; the first draw a frame composes itself (0: all).
    size_t underFor(const DrawList& list, const PixelRect& within, bool whole);
    void composeBands(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb, size_t from);
    void findSources(const DrawList& list, const std::vector<PixelRect>& bands, size_t from, size_t to,
                     const Letterbox& lb);
    // The layer's tiles that `bands` meet, composed where they are not yet.
    void underTiles(const DrawList& list, const std::vector<PixelRect>& bands, const Letterbox& lb);
    void drawOverlay(const Letterbox& lb);

    SDL_Window* win_;
    ScaledCopies& copies_;
    Log& log_;
    const Overlay& overlay_;
    SDL_Surface* surface_ = nullptr;       // the window's pixels, as last seen
    SDL_Renderer* overlayRen_ = nullptr;   // a renderer onto the window's pixels, for the overlay
    std::vector<Image> scratches_;         // a band of a changed area composed, one a thread
    Image tileScratch_;                    // a tile of the layer composed
    std::vector<const Image*> sources_;    // each drawn item's image at the window's scale
    Under under_;
    Carried carried_;
    LayerHead layerHead_;
};

}  // namespace wob
