#include "platform/sdl/window_identity.h"

#include <algorithm>
#include <cstdlib>

#include "engine/image.h"

namespace wob {

void nameApplication(const std::string& appId) {
    if (appId.empty()) return;
    setenv("SDL_VIDEO_X11_WMCLASS", appId.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId.c_str(), 0);
}

SurfacePtr iconSurface(const std::string& png, std::string* error) {
    ImagePtr img = decodePng(png, error);
    if (!img) return nullptr;
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, img->w, img->h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!s) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // The engine keeps pixels premultiplied; a window icon is straight alpha.
    for (int y = 0; y < img->h; ++y) {
        const uint8_t* in = img->row(y);
        uint8_t* out = static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
        for (int x = 0; x < img->w * 4; x += 4) {
            const unsigned a = in[x + 3];
            for (int c = 0; c < 3; ++c) out[x + c] = a ? uint8_t(std::min(255u, (in[x + c] * 255u + a / 2) / a)) : 0;
            out[x + 3] = uint8_t(a);
        }
    }
    return s;
}

}  // namespace wob
