#pragma once
// How the desktop tells the game's window from others: its application id and its icon.
#include <SDL.h>

#include <memory>
#include <string>

namespace wob {

// The application id (the name of the installed desktop entry) as X11's window class and Wayland's
// app id, so the desktop shows the window under the entry's name and icon. Before the video starts; a
// class the environment already names is kept.
void nameApplication(const std::string& appId);

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A PNG as a surface of straight-alpha RGBA, as SDL takes a window icon. Null (and a reason) when the
// bytes are no PNG.
SurfacePtr iconSurface(const std::string& png, std::string* error);

}  // namespace wob
