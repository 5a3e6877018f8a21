#pragma once
// What the window is opened with: the program's command line fills it, and the window takes it whole.
// Free of SDL, so that a build without the window reads its command line alike.
#include <string>

namespace wob {

// How the window is drawn. With a graphics device: an accelerated SDL renderer, a texture per image
// and the window's picture kept in one, drawn again only where something changed. Without one (a
// software rasteriser would stand in for it, at a high price in memory and time): the engine composes
// the changed areas itself into the window's own pixels, from copies of the images made at the
// window's scale.
enum class RendererChoice { Auto, Sdl, Software };

struct DesktopOptions {
    std::string title = "Wobble Puzzles";
    // Where progress is kept, made when missing (one that cannot be used makes open() fail). Empty:
    // the user's data folder for the app (userDataFolder("Wobble", "WobblePuzzles"), where SDL's own
    // would be), or none: progress then lasts for this run only.
    std::string dataDir;
    int width = 1280, height = 768;
    bool fullscreen = false;
    bool stats = false;   // print frame-time percentiles and the idle share at quit
    double quitAfter = 0; // > 0: quit by itself after that many seconds (tests, measurements)
    // Auto: an accelerated SDL renderer with a graphics device, Software without one. Sdl: an
    // accelerated SDL renderer whether or not a device shows; where there is none (or only a software
    // rasteriser, unless SDL_RENDER_DRIVER names one on purpose), one line says so and the engine draws.
    RendererChoice renderer = RendererChoice::Auto;
    std::string iconPng;  // the window's icon as PNG bytes; empty: none
    bool verbose = false; // the log's debug lines on standard error
    bool mute = false;    // no audio is opened: the game plays silent
};

}  // namespace wob
