/*
 * Hands SDL the application id through environment variables, and turns PNG bytes into an icon
 * surface that the caller owns.
 */
#include "platform/sdl/window_identity.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/image.h"
#include "platform/common/straight_alpha.h"

namespace wob {

void nameApplication(const std::string& appId) {
    if (appId.empty()) return;
    setenv("SDL_VIDEO_X11_WMCLASS", appId.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId.c_str(), 0);
}

SurfacePtr iconSurface(const std::string& png, std::string* error) {
    ImagePtr img = decodePng(png, error);
    if (!img) return nullptr;
    // RGBA32 fixes the byte order in memory on any endianness, so the pixels can be copied as
    // plain bytes.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, img->w, img->h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!s) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // The engine keeps pixels premultiplied; a window icon is straight alpha.
    std::vector<uint8_t> px;
    straightAlpha(*img, px);
    // Row by row, since SDL may pad a row: pitch can exceed the w * 4 bytes each takes in px.
    for (int y = 0; y < img->h; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch), px.data() + size_t(y) * size_t(img->w) * 4,
                    size_t(img->w) * 4);
    return s;
}

}  // namespace wob
