#pragma once
// Where the 800 x 480 stage stands in the window, and what the window shows around it: the stage is
// scaled to fit and centred, and the rest of the window shows the scene drawn around the stage (160
// stage pixels more on the left and right, 60 above and below), so that every shape from 4:3 to 21:9
// is filled. One mapping for every platform: the window, the browser and headless screenshots.
#include "engine/geometry.h"

namespace wob {

class Stage;

// How far the scene around the stage reaches past each of its edges, in stage pixels.
constexpr double kSceneMarginX = 160, kSceneMarginY = 60;

struct Letterbox {
    double scale = 1;           // output pixels per stage pixel
    double offX = 0, offY = 0;  // output pixel where the stage's (0, 0) lands (whole pixels)
    double stageW = 800, stageH = 480;
    Rect view{0, 0, 800, 480};     // the whole output, in stage coordinates
    Rect visible{0, 0, 800, 480};  // the part of it that shows the game: the view within the scene
    bool upright = false;          // taller than wide: the picture asking to turn the device is shown
    // The stage's rectangle in output pixels.
    Rect stageRect() const { return {offX, offY, stageW * scale, stageH * scale}; }
    // A rectangle of stage coordinates in output pixels.
    Rect toOutput(const Rect& r) const { return {offX + r.x * scale, offY + r.y * scale, r.w * scale, r.h * scale}; }
    // Stage point -> output pixel and back. Points outside the stage map too.
    Point toOutput(double sx, double sy) const { return {offX + sx * scale, offY + sy * scale}; }
    Point toStage(double ox, double oy) const { return {(ox - offX) / scale, (oy - offY) / scale}; }
};

// The fit of a stage in a renderer output of outW x outH pixels. A degenerate output (a minimised
// window reports 0 x 0) still gives a usable, positive scale.
Letterbox fitStage(int outW, int outH, double stageW = 800, double stageH = 480);

// A point in window coordinates (what mouse events report) to the stage. On HiDPI screens the window
// is winW x winH points but the output is outW x outH pixels.
Point windowToStage(const Letterbox& lb, double wx, double wy, int winW, int winH, int outW, int outH);

// Tells the stage what the output shows: the area that bounds its pointer, and whether it is upright.
void showFit(Stage& stage, const Letterbox& lb);

}  // namespace wob
