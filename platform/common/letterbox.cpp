#include "platform/common/letterbox.h"

#include <algorithm>
#include <cmath>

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
    return lb;
}

Point windowToStage(const Letterbox& lb, double wx, double wy, int winW, int winH, int outW, int outH) {
    double px = winW > 0 && outW > 0 ? double(outW) / winW : 1;
    double py = winH > 0 && outH > 0 ? double(outH) / winH : 1;
    return lb.toStage(wx * px, wy * py);
}

}  // namespace wob
