#pragma once
// The window's picture of the stage, drawn one of two ways chosen once when the window opens: through an
// accelerated SDL renderer, a texture per image (renderer_painter.h), or by the engine itself into the
// window's own pixels from copies of the images at the window's scale (software_painter.h). Both draw again only
// where this frame's list of draws differs from the last one's (damage.h).
#include <SDL.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/compose.h"
#include "engine/image.h"
#include "engine/stage.h"
#include "platform/common/damage.h"
#include "platform/common/letterbox.h"

namespace wob {

// The stage's draws as output pixels: this frame's, and those of the frame shown before it.
struct DrawList {
    std::vector<DrawnItem> before, now;
    std::vector<const Image*> images;  // this frame's image for each item of `now`
    // Where this frame shows the game (the visible area, or all the output while upright), and where
    // the stage's white ground lies under it (empty while upright), in output pixels.
    PixelRect shownBox, groundBox;
    bool held = false;  // a finger (or the mouse's button) holds the pointer down

    // This frame's draws through the letterbox (composing first what a screen just built needs
    // composed, on a few threads).
    void list(Stage& stage, const Letterbox& lb);
    void shown() { std::swap(before, now); }
    void forget() { before.clear(); }

private:
    std::vector<DrawCmd> cmds_;
    std::vector<const DrawCmd*> from_;
};

// The stage's rectangle in whole output pixels.
PixelRect stagePixels(const Letterbox& lb);
// A rectangle of stage coordinates in whole output pixels.
PixelRect outputPixels(const Letterbox& lb, const Rect& r);

// The backdrop: what lies under the draws that change from frame to frame while a finger carries a
// piece (the piece, its shadow and what is above them), composed once into a layer, from which each
// frame copies its changed areas before drawing only the changing draws over them. This is which of
// a frame's draws, from the bottom, a backdrop may hold: those the frame has in common with the one
// before, two frames running. Both painters keep a backdrop (in tiles, or in a texture) and decide
// about it alike.
class BackdropRule {
public:
    // Once a frame: the draws it has in common with the last one, from the bottom.
    size_t stillBelow(const DrawList& list, bool whole);
    // A backdrop of the first `held` draws stays, unless more of them have stayed the same below the
    // changes (the backdrop of a pop-in on the screen, and now a piece is carried over it).
    bool keeps(const DrawList& list, size_t held) const {
        return !(still_ == last_ && still_ > held && still_ < list.now.size());
    }
    // A backdrop of the first `stillBelow` draws is made only while the pointer is held (a screen's
    // own animations pass, and the screen may soon go), for changes that keep to the same draws two
    // frames running (a finger carrying a piece), not for a frame of its own (a screen entered, a
    // tap); the scene around the stage lies wholly in the backdrop or not at all.
    bool makes(const DrawList& list, bool whole) const {
        return list.held && !whole && still_ != 0 && still_ == last_ && still_ < list.now.size() && !list.now[still_].around;
    }

private:
    size_t still_ = 0;     // this frame's draws in common with the last one, from the bottom
    size_t last_ = 0;      // the last frame's (none after a whole frame)
    size_t recorded_ = 0;  // what the next frame takes for `last_`
};

// Most of the window changed: drawing it whole costs less than finding its parts.
void wholeIfMost(std::vector<PixelRect>& areas, const PixelRect& all);

// Drawn over the game after the stage (the demonstration ads), with the letterbox's output pixels per
// stage pixel and the output pixel of the stage's origin; true while it shows something that must take
// all input instead of the game.
using Overlay = std::function<bool(SDL_Renderer*, float scale, float offX, float offY)>;

class Painter {
public:
    virtual ~Painter() = default;
    virtual void outputSize(int& w, int& h) const = 0;
    // Makes the images this frame's draws need ready ahead of drawing (it may take a while: the pass
    // may then leave the drawing to the next one).
    virtual void readyImages(const DrawList& /*list*/, const Letterbox& /*lb*/) {}
    // Draws where `list.now` differs from `list.before` (all of it when `whole`), then the overlay, and
    // shows the picture; false when the picture shown is this one already.
    virtual bool paint(const DrawList& list, const Letterbox& lb, bool whole, double now) = 0;
    // Lets go of what was not drawn lately, and at once of what belonged to images that ended.
    virtual void sweep(double /*now*/) {}
    // The renderer's device went, and all it held.
    virtual void deviceLost() {}
    // The pointer was let go: what was kept for a carried piece's frames goes now, before the release
    // is played (it may lead to a new screen, built meanwhile).
    virtual void pointerReleased() {}
    // What the painter keeps for drawing images (textures), and the bytes of it.
    virtual size_t textureCount() const { return 0; }
    virtual size_t textureBytes() const { return 0; }
    virtual std::string name() const = 0;
    // Where the overlay draws.
    virtual SDL_Renderer* overlayRenderer() const = 0;

    // Of the last paint: images made ready for drawing, output pixels drawn anew.
    size_t uploads = 0, pixels = 0;
    bool overlayShowing = false;  // the overlay holds the screen
    bool redrawWholeNext = false; // the next picture must be drawn whole (the overlay came or went)
};

}  // namespace wob
