#pragma once
// The desktop platform: one resizable window showing the stage scaled to fit (black bars around it),
// mouse and touch as the stage's one pointer, sound through SDL2_mixer (mixer_sound.h), the app's
// folder for storage, and the engine's frame driver as its loop, which sleeps while nothing is due.
// The picture is drawn by one of two painters chosen when the window opens (painter.h).
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/frame_driver.h"
#include "engine/geometry.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "platform/common/letterbox.h"
#include "platform/sdl/desktop_options.h"

namespace wob {

class Desktop {
public:
    explicit Desktop(DesktopOptions o);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The window, the renderer and the audio. Audio may fail (no device): the game is then silent.
    // False, and why, when the data folder asked for cannot be used.
    bool open(std::string* error);
    // SDL's video started ahead of open() (it connects to the display, which takes a while), on the
    // main thread, so that other start-up work can run beside it. open() does it when not done. False,
    // and why in one line, without a display: SDL found only a video driver that shows nothing (its
    // dummy or offscreen one) and SDL_VIDEODRIVER did not ask for it by name.
    static bool startVideo(std::string* error);
    // Clock, random, sound, storage, app and log; ads is a client that reports unsupported until
    // setAds() replaces it. Usable before open(): sound is silent until then.
    Platform& platform();
    void setAds(AdClient* ads);
    // Loads a WAV for the asset name, kept for the run. Before open() the file is remembered and loaded
    // when the audio opens; without audio it is ignored.
    void loadSound(const std::string& asset, const std::string& wavPath);
    // The loop, until the app quits or the window closes.
    void run(Stage& stage);
    // One pass of the loop's work, now: the stage's frame if it is busy, and the drawing if anything
    // changed (run() calls it on its schedule; benchmarks call it directly).
    FrameInfo frame(Stage& stage);

    // Hook for overlays drawn above the game (the demo ad client uses it), called after the stage is
    // drawn with the letterbox (output pixels per stage pixel, and the output pixel of the stage's
    // origin); returns true while it shows something that must take all input instead of the game.
    // While it returns true the window is redrawn every frame.
    std::function<bool(SDL_Renderer*, float scale, float offX, float offY)> overlay;
    // Offered every mouse, touch and key event first; true: the event was taken by the overlay.
    std::function<bool(const SDL_Event&)> overlayInput;

    // Asks for a redraw (the overlay changed while the game is idle). Safe from any thread.
    void requestRedraw();

    // Called at the start of every pass of the loop with the clock's time; returns when it wants to be
    // called next (infinity: only when something else wakes the loop). Scripted play and measurements
    // feed input through it without keeping an idle game awake.
    std::function<double(double now)> pump;
    // Told after every pass of the loop that did work.
    std::function<void(const FrameInfo&)> onFrame;

    SDL_Window* window() const;
    SDL_Renderer* renderer() const;
    bool audioOpen() const;
    // The fit of the stage in the window as it is now, and a window point (mouse coordinates) mapped
    // into the stage through it.
    Letterbox letterbox() const;
    Point windowToStagePoint(double wx, double wy) const;
    // Textures (or scaled copies) kept for the images drawn lately, and the bytes they take.
    size_t textureCount() const;
    size_t textureBytes() const;
    // Makes what drawing an image will need ahead of its first draw (drawing in software: its copy at
    // the window's scale, after which the image's own pixels go unless others are composed from it).
    // Safe from any thread, for an image nothing else uses yet.
    void readyAhead(const ImagePtr& img);
    // True when the engine draws the window itself (no graphics processor in use).
    bool softwareDrawing() const;
    // The name of the way the window is drawn ("software", or SDL's renderer name).
    std::string rendererName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wob
