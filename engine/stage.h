#pragma once
// The stage: the root of the display tree, the one pointer, keys, the drag, tweens and the frame.
// One frame: deliver queued input, advance tweens by wall-clock time, advance playing clips, run the
// tick listeners of objects on the display, then note whether anything drawn changed.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/display.h"
#include "engine/ease.h"

namespace wob {

enum class Key { Back, Menu, Other };

struct KeyEvent {
    Key key = Key::Other;
    int code = 0;
    bool defaultPrevented = false;
    bool stopped = false;  // passed to no further listener
    void preventDefault() { defaultPrevented = true; }
    void stopImmediatePropagation() { stopped = true; }
};
using KeyHandler = std::function<void(KeyEvent&)>;

enum class Prop { X, Y, ScaleX, ScaleY, Alpha, Rotation };

struct TweenHandle {
    uint64_t id = 0;
};

class Stage {
public:
    static constexpr double kWidth = 800, kHeight = 480;
    static constexpr double kTickRate = 60;  // frame ticks a second

    Stage();
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The root of the display tree (the game's root timeline, or a plain container).
    void setRoot(ObjPtr root);
    DisplayObject* root() const { return root_.get(); }

    // Input from the platform, queued and delivered at the start of the next frame. There is one
    // pointer: a press while it is held is no event at all and moves nothing.
    void pointerDown(double x, double y);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    void pointerCancel();  // the pointer went away: ends as a release where it last was
    void keyDown(Key key, int code = 0);
    double pointerX() const { return px_; }
    double pointerY() const { return py_; }
    bool pointerHeld() const { return held_; }
    bool hasQueuedInput() const { return !queue_.empty(); }
    // For `seconds` of the clock, a press reaches nothing: the whole touch it begins (its moves, its
    // release and its click) goes to no object and no listener, as if the finger had touched the
    // glass beside the game. A touch already held carries on as it was. The time counts from the end
    // of this frame (a frame that builds a new screen may be slow: what it took, up to a quarter of
    // a second, does not count).
    void holdPresses(double seconds);
    bool holdingPresses() const { return lastNow_ < heldUntil_; }
    // Whether a press that reaches the stage at the clock time `now` is held off. A hold asked for in
    // the last frame is known whole only once the next frame has run: until then it counts as long as
    // it may last.
    bool holdingPressesAt(double now) const {
        return now < (holdFor_ > 0 ? pendingHoldEnd(now) : heldUntil_);
    }
    // A release (or a cancel) of the pointer waits to be delivered at the next frame.
    bool releaseQueued() const;
    // What the screen shows, in stage coordinates (the stage itself unless the platform says more is
    // seen around it). Every pointer position is taken inside it: one beyond it counts at the nearest
    // point of its edge, so nothing a child carries can be let go out of sight. An empty rectangle
    // leaves the area as it was.
    void setVisibleArea(Rect r);
    const Rect& visibleArea() const { return visible_; }
    // Run when the visible area changes (a window resized, a phone turned), while the subscription is
    // kept: what lies beyond the new area can be brought back into sight.
    Subscription onVisibleAreaChange(TickHandler h);
    // Whether the visible area shows more than the stage itself (the scene around it is then drawn).
    bool showsAround() const;

    // Held upright (taller than wide) the screen shows a picture asking to turn the device, and the
    // game waits beneath it: input reaches nothing (a pointer held ends as a release where it last
    // was), and tweens, clips and ticks stand still until the screen is turned back.
    void setUpright(bool upright);
    bool upright() const { return upright_; }

    // What is drawn outside the game's own tree, each made by its maker the first time it is shown:
    // the scene around the stage (beneath everything, where the visible area goes past the stage),
    // and the picture shown while upright (over the whole screen). Neither takes the pointer. A new
    // maker lets go of what the old one made; null shows nothing.
    using Maker = std::function<ObjPtr()>;
    void setSurround(Maker make);
    DisplayObject* surround();
    void setTurnPicture(Maker make);
    DisplayObject* turnPicture();

    // Key listeners of the whole application, attached while the subscription is kept; a key nobody
    // prevented goes to this default handler.
    Subscription onKey(KeyHandler h);
    void setDefaultKeyAction(std::function<void(const KeyEvent&)> fn) { defaultKey_ = std::move(fn); }

    // Ticks of the stage itself (not tied to an object), while the subscription is kept.
    Subscription onTick(TickHandler h);

    // One drag at a time. With lockCenter the object's origin sits under the pointer; otherwise the
    // offset at the start is kept. Starting the drag of the object already dragged changes nothing.
    void startDrag(const ObjPtr& obj, bool lockCenter);
    void stopDrag();
    DisplayObject* dragTarget() const { return drag_.lock().get(); }

    // Tweens of one property over wall-clock seconds; the start value is applied at once. A tween whose
    // object has ended stops silently.
    TweenHandle tween(const ObjPtr& obj, Prop p, double from, double to, double seconds, Ease e);
    void cancelTween(TweenHandle h);
    void cancelTweensOf(const DisplayObject* obj);
    bool tweenActive(TweenHandle h) const;
    size_t activeTweens() const { return tweens_.size(); }

    // Runs one frame at wall-clock time `now` (seconds). Long gaps (the app was paused) count as one
    // frame's time, so animations resume where they were.
    void frame(double now);
    double animationTime() const { return animTime_; }
    uint64_t frameCount() const { return frames_; }

    // Drawing bookkeeping.
    bool dirty() const { return dirty_; }
    void clearDirty() { dirty_ = false; }
    void markDirty() { dirty_ = true; }
    // Whether the next frame can do anything at all (a tween, a playing clip, a tick listener, input).
    bool busy() const;

    // The topmost visible object under a stage point that takes pointer events, or null.
    DisplayObject* hitTarget(double x, double y) const;

    // Internal: registration of objects that have tick listeners.
    void registerTicker(DisplayObject* obj);

private:
    struct Input {
        enum Type { Down, Move, Up, Cancel, KeyDown } type;
        double x = 0, y = 0;
        Key key = Key::Other;
        int code = 0;
    };
    void deliver(const Input& in);
    void takePosition(const Input& in);
    void dispatchPointer(PointerType type, double x, double y, DisplayObject* target);
    void updateDrag();
    void advanceClips(DisplayObject* obj);
    void collectClips(DisplayObject* obj, std::vector<std::weak_ptr<DisplayObject>>& out);
    void runTicks();
    void advanceTweens();

    ObjPtr root_;
    std::deque<Input> queue_;
    double px_ = 0, py_ = 0;
    Rect visible_{0, 0, kWidth, kHeight};
    bool upright_ = false;
    bool releasing_ = false;  // upright, with the pointer held then still to let go
    // An object made by its maker when first asked for, and kept.
    struct MadeWhenAsked {
        Maker make;
        ObjPtr obj;
        DisplayObject* get();
    };
    MadeWhenAsked surround_, turn_;
    bool held_ = false;
    bool unheard_ = false;     // the touch held began while presses were held off: it reaches nothing
    double heldUntil_ = -1;    // presses are held off until this clock time
    static constexpr double kUncountedFrame = 0.25;  // the most of a slow frame's time a hold leaves out
    double holdFrom_ = -1, holdFor_ = 0;  // a hold asked for in the frame that began at holdFrom_
    // Where that hold ends if the next frame comes at `next`: it counts from then, less any of the
    // asking frame's time past kUncountedFrame.
    double pendingHoldEnd(double next) const { return std::min(next, holdFrom_ + kUncountedFrame) + holdFor_; }
    std::weak_ptr<DisplayObject> pressTarget_;
    std::weak_ptr<DisplayObject> drag_;
    bool dragLock_ = false;
    double dragDx_ = 0, dragDy_ = 0;

    HookList<KeyHandler> keys_;
    std::function<void(const KeyEvent&)> defaultKey_;
    HookList<TickHandler> stageTicks_;
    HookList<TickHandler> areaHooks_;
    std::vector<std::weak_ptr<DisplayObject>> tickers_;

    struct Tween {
        uint64_t id;
        std::weak_ptr<DisplayObject> obj;
        Prop prop;
        double from, to, dur, start;
        Ease ease;
    };
    std::vector<Tween> tweens_;
    uint64_t nextTween_ = 1;

    double lastNow_ = -1;
    double animTime_ = 0;
    uint64_t frames_ = 0;
    bool dirty_ = true;
    bool pointerActive_ = false;  // this frame: the pointer held or input come in (pointer ticks run)
};

}  // namespace wob
