/*
 * Turns SDL mouse, touch and key events into calls on the stage. Positions go through fit_ into
 * stage coordinates, and pointer_ decides what each press, move or release means before tellStage
 * passes it on. Keys go straight to the stage.
 */
#include "platform/sdl/window_input.h"

#include <utility>

namespace wob {

namespace {

// Two touch devices may use the same finger id, so the device id is mixed in: with an odd
// multiplier, different devices give one finger id different keys. Unsigned arithmetic lets the
// product wrap without undefined behaviour.
int64_t fingerKey(const SDL_TouchFingerEvent& f) {
    return int64_t(uint64_t(f.fingerId) ^ (uint64_t(f.touchId) * 0x9E3779B97F4A7C15ull));
}

}  // namespace

void PointerInput::handle(const SDL_Event& e, Stage& s) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // SDL also reports touches as mouse events; the finger cases below handle those, so
            // taking them here would count one touch twice.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
            tellStage(s, pointer_.mouseDown(), fit_.toStage(e.button.x, e.button.y));
            return;
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
            // The exchange clears the flag even when a press is already held, so a later release
            // cannot add another press.
            const Point p = fit_.toStage(e.button.x, e.button.y);
            // The release of a press SDL dropped: the press was here, or on the way here.
            if (std::exchange(staleButton_, false) && !pointer_.held()) tellStage(s, pointer_.mouseDown(), p);
            tellStage(s, pointer_.mouseUp(), p);
            return;
        }
        case SDL_MOUSEMOTION: {
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            const Point p = fit_.toStage(e.motion.x, e.motion.y);
            if (staleButton_ && (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) {
                staleButton_ = false;  // the press SDL dropped, now moving
                tellStage(s, pointer_.mouseDown(), p);
            }
            tellStage(s, pointer_.mouseMove(), p);
            return;
        }
        case SDL_FINGERDOWN:
            // The reverse case: a touch SDL made from the mouse, already handled as mouse input.
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
            tellStage(s, pointer_.fingerDown(fingerKey(e.tfinger)), fit_.fingerToStage(e.tfinger.x, e.tfinger.y));
            return;
        case SDL_FINGERMOTION:
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
            tellStage(s, pointer_.fingerMove(fingerKey(e.tfinger)), fit_.fingerToStage(e.tfinger.x, e.tfinger.y));
            return;
        case SDL_FINGERUP:
            if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) return;
            tellStage(s, pointer_.fingerUp(fingerKey(e.tfinger)), fit_.fingerToStage(e.tfinger.x, e.tfinger.y));
            return;
        case SDL_KEYDOWN: {
            if (e.key.repeat) return;
            SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) s.keyDown(Key::Back, int(k));
            else if (k == SDLK_MENU || k == SDLK_APPLICATION) s.keyDown(Key::Menu, int(k));
            else s.keyDown(Key::Other, int(k));
            return;
        }
        default: return;
    }
}

}  // namespace wob
