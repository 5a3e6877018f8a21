#pragma once
// Drawing: the list of images a frame draws and the software compositor (engine/draw.cpp), the inner
// bevel (engine/bevel.cpp), and the composition of masked and bevelled objects into cached images
// (engine/compose.cpp).
#include <vector>

#include "engine/display.h"
#include "engine/image.h"
#include "engine/stage.h"

namespace wob {

struct DrawCmd {
    const Image* img = nullptr;
    Affine toStage;  // image pixel coordinates -> stage logical pixels
    double alpha = 1;
    bool around = false;  // the scene around the stage: what it draws on the stage is covered there
};

// Everything visible under `root`, bottom to top. Masks are not drawn; masked and filtered objects
// come as their composed image.
void collectDrawList(const DisplayObject& root, std::vector<DrawCmd>& out);

// Everything a frame of the stage shows, bottom to top, on an output that shows `view` (stage
// coordinates). Upright: the turn picture alone, scaled to cover the view and centred on it.
// Otherwise the scene around the stage where the visible area goes past the stage (marked `around`;
// only then is it made), then the stage's tree.
void collectFrame(Stage& stage, const Rect& view, std::vector<DrawCmd>& out);

// Draws `src` onto `dst` through `srcToDst` (src pixels -> dst pixels), source-over, premultiplied.
// Axis-aligned draws at the image's own resolution take a fast row path.
void drawImage(Image& dst, const Image& src, const Affine& srcToDst, double alpha);

// Renders the tree into `target` (which is `scale` device pixels per logical pixel), after filling it
// with `clearRgba`.
void renderTree(const DisplayObject& root, Image& target, double scale, uint32_t clearRgba = 0xffffffff);

// Renders a frame of the stage (collectFrame) into `target`, the stage's (0, 0) at output pixel
// (offX, offY) and `scale` output pixels a stage pixel: black where nothing is drawn, the stage's
// ground white, everything clipped to the visible area.
void renderFrame(Stage& stage, Image& target, double scale, double offX, double offY);

// The inner bevel over an image's own alpha, `scale` image pixels per logical pixel.
void applyBevel(Image& img, const BevelFilter& f, double scale);
// The same bevel worked out the plain way (a float blur, every pixel sampled). applyBevel agrees with
// it to a level or two of rounding, and falls back on it for settings its integer path leaves out:
// boxes over 255 pixels, samples over 64 pixels away, strengths over 16, colour alphas outside 0..1.
void applyBevelReference(Image& img, const BevelFilter& f, double scale);

// Composes a masked or filtered object into an image in its parent's space (used by the cache).
DisplayObject::Cache composeObject(const DisplayObject& obj);

}  // namespace wob
