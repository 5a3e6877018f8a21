#pragma once
// Mouse and touch as the stage's one pointer. The mouse's left button or the first finger down owns the
// pointer; everything else (other fingers, the mouse while a finger holds it, hover moves) is ignored
// until the owner lets go.
#include <cstdint>

#include "engine/geometry.h"

namespace wob {

class Stage;

class PointerTracker {
public:
    enum class Act { None, Down, Move, Up, Cancel };  // what the stage should be told

    Act mouseDown();
    Act mouseMove();
    Act mouseUp();
    Act fingerDown(int64_t finger);
    Act fingerMove(int64_t finger);
    Act fingerUp(int64_t finger);
    // The pointer went away (it left the window, the window lost focus, the app was paused).
    Act cancel();

    bool held() const { return owner_ != Owner::None; }

private:
    enum class Owner { None, Mouse, Finger };
    Owner owner_ = Owner::None;
    int64_t finger_ = 0;
};

// Tells the stage what the tracker said, at stage point `p`: a press, a move, a release, the pointer
// gone (nothing for None). The window and the browser hand their pointer to the stage so.
void tellStage(Stage& stage, PointerTracker::Act act, Point p);

}  // namespace wob
