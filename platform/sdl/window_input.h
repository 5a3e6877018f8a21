#pragma once
// The window's input for the stage: window points and fingers' points mapped into the stage through
// its fit in the window, and the mouse's left button, the first finger and the keys as the stage's one
// pointer and its keys.
#include <SDL.h>

#include "engine/stage.h"
#include "platform/common/pointer_tracker.h"
#include "platform/sdl/painter.h"

namespace wob {

// The fit of the stage in the window's output (the painter's size of it), and window points (mouse
// coordinates) and fingers' points mapped into the stage through it.
struct WindowFit {
    SDL_Window* win = nullptr;
    const Painter* painter = nullptr;

    Letterbox letterbox() const {
        int w = 0, h = 0;
        if (painter) painter->outputSize(w, h);
        return fitStage(w, h, Stage::kWidth, Stage::kHeight);
    }
    Point toStage(double wx, double wy) const {
        int ww = 0, wh = 0, ow = 0, oh = 0;
        if (win) SDL_GetWindowSize(win, &ww, &wh);
        if (painter) painter->outputSize(ow, oh);
        return windowToStage(fitStage(ow, oh, Stage::kWidth, Stage::kHeight), wx, wy, ww, wh, ow, oh);
    }
    Point fingerToStage(float nx, float ny) const {
        int ww = 0, wh = 0;
        if (win) SDL_GetWindowSize(win, &ww, &wh);
        return toStage(double(nx) * ww, double(ny) * wh);
    }
};

// The mouse's left button, the first finger and the keys, as the stage's one pointer and its keys.
class PointerInput {
public:
    explicit PointerInput(const WindowFit& fit) : fit_(fit) {}
    void handle(const SDL_Event& e, Stage& s);
    // The pointer went away (the window did, or the overlay took over).
    void cancel(Stage& s) { tellStage(s, pointer_.cancel(), {}); }
    // SDL keeps its own record of the mouse's buttons and drops a press of one it takes for held: the
    // left button let go while the window was away (minimised, hidden) would cost the first press
    // after it comes back. The display's own state says whether the record is stale; the press then
    // shows as the first move with the button held, or at the latest as its release.
    void windowBack() {
        staleButton_ = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) &&
                       !(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK);
    }

private:
    const WindowFit& fit_;
    PointerTracker pointer_;
    bool staleButton_ = false;
};

}  // namespace wob
