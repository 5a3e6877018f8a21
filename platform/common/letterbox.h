#pragma once
// Where the 800 x 480 stage stands in the window: scaled to fit, centred, black bars around it.
#include "engine/geometry.h"

namespace wob {

struct Letterbox {
    double scale = 1;           // output pixels per stage pixel
    double offX = 0, offY = 0;  // output pixel where the stage's (0, 0) lands (whole pixels)
    double stageW = 800, stageH = 480;
    // The stage's rectangle in output pixels.
    Rect stageRect() const { return {offX, offY, stageW * scale, stageH * scale}; }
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

}  // namespace wob
