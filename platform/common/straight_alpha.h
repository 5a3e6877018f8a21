#pragma once
// The engine keeps pixels premultiplied by their alpha; a window icon, a browser's canvas and a renderer
// without premultiplied blending take them straight. One conversion for all of them.
#include <cstdint>
#include <vector>

#include "engine/image.h"

namespace wob {

enum class Edges {
    Clear,  // a fully transparent pixel stays colourless
    // A fully transparent pixel takes the colour of its drawn neighbours, so that linear filtering
    // does not pull black into the edges of what is drawn.
    Bleed,
};

// The image's pixels, r, g, b, a, with straight alpha, into `out` (resized to fit).
void straightAlpha(const Image& img, std::vector<uint8_t>& out, Edges edges = Edges::Clear);

}  // namespace wob
