#pragma once
// The desktop platform: one resizable window showing the stage scaled to fit (black bars around it),
// mouse and touch as the stage's one pointer, sound through SDL2_mixer, the app's folder for storage,
// and the frame loop, which sleeps while nothing moves.
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/geometry.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "platform/sdl/letterbox.h"

namespace wob {

struct DesktopOptions {
    std::string title = "Wobble Puzzles";
    std::string dataDir;  // empty: SDL_GetPrefPath("Wobble", "WobblePuzzles")
    int width = 1280, height = 768;
    bool fullscreen = false;
    bool stats = false;   // print frame-time percentiles and the idle share at quit
    double quitAfter = 0; // > 0: quit by itself after that many seconds (tests, measurements)
};

class Desktop {
public:
    explicit Desktop(DesktopOptions o);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The window, the renderer and the audio. Audio may fail (no device): the game is then silent.
    bool open(std::string* error);
    // Clock, random, sound, storage, app and log; ads is a client that reports unsupported until
    // setAds() replaces it. Usable before open(): sound is silent until then.
    Platform& platform();
    void setAds(AdClient* ads);
    // Loads a WAV for the asset name, kept for the run. Before open() the file is remembered and loaded
    // when the audio opens; without audio it is ignored.
    void loadSound(const std::string& asset, const std::string& wavPath);
    // The loop, until the app quits or the window closes.
    void run(Stage& stage);

    // Hook for overlays drawn above the game (the demo ad client uses it), called after the stage is
    // drawn with the letterbox (output pixels per stage pixel, and the output pixel of the stage's
    // origin); returns true while it shows something that must take all input instead of the game.
    // While it returns true the window is redrawn every frame.
    std::function<bool(SDL_Renderer*, float scale, float offX, float offY)> overlay;
    // Offered every mouse, touch and key event first; true: the event was taken by the overlay.
    std::function<bool(const SDL_Event&)> overlayInput;

    // Asks for a redraw (the overlay changed while the game is idle). Safe from any thread.
    void requestRedraw();

    SDL_Window* window() const;
    SDL_Renderer* renderer() const;
    bool audioOpen() const;
    // The fit of the stage in the window as it is now, and a window point (mouse coordinates) mapped
    // into the stage through it.
    Letterbox letterbox() const;
    Point windowToStagePoint(double wx, double wy) const;
    // Textures kept for the images drawn lately (for diagnostics).
    size_t textureCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wob
