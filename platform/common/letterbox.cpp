#include "platform/common/letterbox.h"

#include <algorithm>
#include <cmath>

#include "engine/stage.h"

namespace wob {

Letterbox fitStage(int outW, int outH, double stageW, double stageH) {
    double w = std::max(outW, 1), h = std::max(outH, 1);
    Letterbox lb;
    lb.stageW = stageW;
    lb.stageH = stageH;
    lb.scale = std::min(w / stageW, h / stageH);
    // Whole-pixel offsets keep the stage's edges (and axis-aligned art) on the pixel grid.
    lb.offX = std::floor((w - stageW * lb.scale) / 2 + 0.5);
    lb.offY = std::floor((h - stageH * lb.scale) / 2 + 0.5);
    lb.view = {-lb.offX / lb.scale, -lb.offY / lb.scale, w / lb.scale, h / lb.scale};
    const Rect scene{-kSceneMarginX, -kSceneMarginY, stageW + 2 * kSceneMarginX, stageH + 2 * kSceneMarginY};
    lb.visible = lb.view.intersect(scene);
    // The stage always lies inside the view; rounding must not cut a hair off it.
    lb.visible = lb.visible.unite({0, 0, stageW, stageH});
    lb.upright = h > w;
    return lb;
}

Point windowToStage(const Letterbox& lb, double wx, double wy, int winW, int winH, int outW, int outH) {
    double px = winW > 0 && outW > 0 ? double(outW) / winW : 1;
    double py = winH > 0 && outH > 0 ? double(outH) / winH : 1;
    return lb.toStage(wx * px, wy * py);
}

void showFit(Stage& stage, const Letterbox& lb) {
    stage.setVisibleArea(lb.visible);
    stage.setUpright(lb.upright);
}

}  // namespace wob
