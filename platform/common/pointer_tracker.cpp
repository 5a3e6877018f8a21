/*
 * Lets one pointer at a time, the mouse or a single finger, act on the stage. The first press
 * takes ownership, and events from any other pointer come back as Act::None until the owner lifts
 * or cancel ends the press. tellStage then turns the resulting act into the matching stage call.
 */
#include "platform/common/pointer_tracker.h"

#include "engine/stage.h"

namespace wob {

using Act = PointerTracker::Act;

Act PointerTracker::mouseDown() {
    if (owner_ != Owner::None) return Act::None;
    owner_ = Owner::Mouse;
    return Act::Down;
}

Act PointerTracker::mouseMove() { return owner_ == Owner::Mouse ? Act::Move : Act::None; }

Act PointerTracker::mouseUp() {
    if (owner_ != Owner::Mouse) return Act::None;
    owner_ = Owner::None;
    return Act::Up;
}

Act PointerTracker::fingerDown(int64_t finger) {
    if (owner_ != Owner::None) return Act::None;
    owner_ = Owner::Finger;
    finger_ = finger;
    return Act::Down;
}

Act PointerTracker::fingerMove(int64_t finger) {
    return owner_ == Owner::Finger && finger_ == finger ? Act::Move : Act::None;
}

Act PointerTracker::fingerUp(int64_t finger) {
    // The id left in finger_ after a release counts only while a finger owns the press; with
    // finger 7 down, lifting 9 changes nothing.
    if (owner_ != Owner::Finger || finger_ != finger) return Act::None;
    owner_ = Owner::None;
    return Act::Up;
}

Act PointerTracker::cancel() {
    if (owner_ == Owner::None) return Act::None;
    owner_ = Owner::None;
    return Act::Cancel;
}

void tellStage(Stage& stage, Act act, Point p) {
    switch (act) {
        case Act::Down: stage.pointerDown(p.x, p.y); break;
        case Act::Move: stage.pointerMove(p.x, p.y); break;
        case Act::Up: stage.pointerUp(p.x, p.y); break;
        case Act::Cancel: stage.pointerCancel(); break;
        case Act::None: break;
    }
}

}  // namespace wob
