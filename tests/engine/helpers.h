#pragma once
// Small builders for engine tests: solid images and shapes drawn from a predicate.
#include <functional>
#include <memory>

#include "engine/display.h"
#include "engine/image.h"

namespace wob::test {

// An image of w x h logical pixels (at content scale) filled where `inside(lx, ly)` holds.
inline ImagePtr shapeImage(int w, int h, uint32_t rgba, std::function<bool(double, double)> inside = nullptr) {
    int W = int(w * kContentScale), H = int(h * kContentScale);
    auto img = std::make_shared<Image>(W, H);
    uint8_t a = uint8_t(rgba & 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double lx = (x + 0.5) / kContentScale, ly = (y + 0.5) / kContentScale;
            if (inside && !inside(lx, ly)) continue;
            uint8_t* p = img->row(y) + x * 4;
            p[0] = uint8_t(((rgba >> 24) & 255) * a / 255);
            p[1] = uint8_t(((rgba >> 16) & 255) * a / 255);
            p[2] = uint8_t(((rgba >> 8) & 255) * a / 255);
            p[3] = a;
        }
    img->updateOpaque();
    return img;
}

inline std::shared_ptr<Bitmap> bitmap(int w, int h, uint32_t rgba, double regX = 0, double regY = 0,
                                      std::function<bool(double, double)> inside = nullptr) {
    return std::make_shared<Bitmap>(shapeImage(w, h, rgba, std::move(inside)), regX, regY);
}

}  // namespace wob::test
