#pragma once
// While a finger carries a piece, what moves with it (the piece, its shadow, anything drawn with it
// above them) is the top of each frame's list of draws, the same draws moved alike. A painter may draw
// them once into a layer of its own and each frame only move that layer, with the rest of the frame
// drawn below it as before. This is the one decision about such a layer: when it is made, what it
// holds, where it has moved to, and when the frame must be drawn whole again (the pointer let go, the
// picture above or inside the layer changed, a frame drawn whole).
#include <cstddef>
#include <vector>

#include "platform/common/damage.h"

namespace wob {

class CarriedLayer {
public:
    struct Frame {
        size_t below = 0;    // the draws under the layer (all of them when there is none)
        bool layer = false;  // the draws from `below` up are shown by the layer
        bool made = false;   // ... made this frame from them (else moved, by dx, dy since it was made)
        double dx = 0, dy = 0;
    };

    // Once a frame, with its draws (bottom to top), whether the pointer is held, whether the frame is
    // drawn whole, and the output pixels that show the game (a layer never reaches their edge, where
    // the frame's own drawing is cut off).
    Frame next(const std::vector<DrawnItem>& now, bool held, bool whole, const PixelRect& shown);

    bool active() const { return active_; }
    // The layer's draws as they were when it was made, and the output pixels they cover.
    const std::vector<DrawnItem>& carried() const { return layer_; }
    PixelRect box() const;
    // Forgets the layer and the last frame (the painter lost what it had drawn).
    void reset();

private:
    std::vector<DrawnItem> before_;  // the last frame's draws
    std::vector<DrawnItem> layer_;   // what the layer holds, as drawn when made
    bool active_ = false;
};

}  // namespace wob
