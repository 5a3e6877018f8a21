/*
 * Runs the game one frame at a time. Input from the platform is only queued; frame() drains the
 * queue through deliver(), then advances tweens, clips and tick listeners in that order. A pointer
 * event is clamped to the visible area, hit-tested down the tree, then sent from the object found
 * up through its parents. The drag, the press target, tweens and tickers hold objects weakly, so
 * each use locks them and copes with one that has ended. Animations follow animTime_, which leaves
 * out long gaps, while holds on presses follow the platform clock in lastNow_.
 */
#include "engine/stage.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace wob {

Stage::Stage() = default;

// The root is shared and may outlive the stage, so its objects are told here that they have no
// stage any more.
Stage::~Stage() {
    if (root_) root_->setStageRecursive(nullptr);
}

void Stage::setRoot(ObjPtr root) {
    // The old tree is detached before the new one is attached, so that setting the same root again
    // still leaves it attached.
    if (root_) root_->setStageRecursive(nullptr);
    root_ = std::move(root);
    if (root_) root_->setStageRecursive(this);
    dirty_ = true;
}

void Stage::setVisibleArea(Rect r) {
    // The negated comparison also refuses a width or height that is not a number, which a plain
    // test for <= 0 would let through.
    if (!(r.w > 0 && r.h > 0) || !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) ||
        !std::isfinite(r.h))
        return;
    const bool changed = r.x != visible_.x || r.y != visible_.y || r.w != visible_.w || r.h != visible_.h;
    visible_ = r;
    // Clamped before the hooks run, so a hook that reads the pointer finds it inside the new area.
    // No move event is sent: a dragged object catches up at the next pointer event delivered.
    px_ = std::clamp(px_, visible_.x, visible_.right());
    py_ = std::clamp(py_, visible_.y, visible_.bottom());
    if (!changed) return;
    dirty_ = true;
    for (auto& h : areaHooks_.snapshot()) runHook(h);
}

Subscription Stage::onVisibleAreaChange(TickHandler h) { return areaHooks_.add(std::move(h)); }

bool Stage::showsAround() const {
    return visible_.x < 0 || visible_.y < 0 || visible_.right() > kWidth || visible_.bottom() > kHeight;
}

void Stage::setUpright(bool upright) {
    if (upright == upright_) return;
    upright_ = upright;
    dirty_ = true;
    if (!upright) return;
    // What was waiting goes nowhere; a pointer held lets go where it was, in one last whole frame, so
    // that what polls the pointer on its ticks sees it let go.
    queue_.clear();
    // Lets frame() run once while upright. The cancel is pushed straight into the queue because
    // pointerCancel() takes nothing once upright_ is set.
    releasing_ = held_;
    if (held_) queue_.push_back({Input::Cancel, 0, 0});
}

DisplayObject* Stage::MadeWhenAsked::get() {
    // A maker that returns null is asked again at the next call, since only a made object is
    // remembered.
    if (!obj && make) obj = make();
    return obj.get();
}

void Stage::setSurround(Maker make) {
    surround_ = {std::move(make), nullptr};
    dirty_ = true;
}
DisplayObject* Stage::surround() { return surround_.get(); }

void Stage::setTurnPicture(Maker make) {
    turn_ = {std::move(make), nullptr};
    // The picture shows only while upright, so otherwise a new maker needs no redraw.
    if (upright_) dirty_ = true;
}
DisplayObject* Stage::turnPicture() { return turn_.get(); }

// The input's position, inside the visible area. A coordinate that is not a number says nothing of
// where the pointer is: the last one stands.
void Stage::takePosition(const Input& in) {
    // Over the plain stage, x = -50 counts as 0 and an infinite x as 800. NaN has to be tested
    // apart, because a clamp would not bring it into range.
    if (!std::isnan(in.x)) px_ = std::clamp(in.x, visible_.x, visible_.right());
    if (!std::isnan(in.y)) py_ = std::clamp(in.y, visible_.y, visible_.bottom());
}

void Stage::pointerDown(double x, double y) {
    // The raw position is queued and clamped only on delivery, so the visible area that counts is
    // the one in force then.
    if (!upright_) queue_.push_back({Input::Down, x, y});
}
void Stage::pointerMove(double x, double y) {
    if (!upright_) queue_.push_back({Input::Move, x, y});
}
void Stage::pointerUp(double x, double y) {
    if (!upright_) queue_.push_back({Input::Up, x, y});
}
void Stage::pointerCancel() {
    if (!upright_) queue_.push_back({Input::Cancel, 0, 0});
}
bool Stage::releaseQueued() const {
    return std::any_of(queue_.begin(), queue_.end(), [](const Input& in) { return in.type == Input::Up || in.type == Input::Cancel; });
}

void Stage::holdPresses(double seconds) {
    // lastNow_ is -1 before the first frame, hence the floor of 0. heldUntil_ is provisional until
    // the next frame settles it. A hold of 0.5 s asked for in the frame at 10.0 ends at 10.6 if
    // the next frame comes at 10.1, but at 10.75 if it comes at 11.0, as at most 0.25 s is left
    // out. A later call replaces the earlier hold, even with a shorter one.
    holdFrom_ = std::max(lastNow_, 0.0);
    holdFor_ = seconds;
    heldUntil_ = holdFrom_ + seconds;
}

void Stage::keyDown(Key key, int code) {
    if (upright_) return;
    Input in{Input::KeyDown};
    in.key = key;
    in.code = code;
    queue_.push_back(in);
}

Subscription Stage::onKey(KeyHandler h) { return keys_.add(std::move(h)); }

Subscription Stage::onTick(TickHandler h) { return stageTicks_.add(std::move(h)); }

void Stage::registerTicker(DisplayObject* obj) {
    // Keeps one entry for each object, or its listeners would run twice a tick. Entries of ended
    // objects are dropped in runTicks().
    for (auto& w : tickers_)
        if (w.lock().get() == obj) return;
    tickers_.push_back(obj->weak_from_this());
}

// ---- pointer dispatch ----

static DisplayObject* hitDeep(DisplayObject* obj, double lx, double ly) {
    // Refusing here shuts out the whole subtree: a child that takes the pointer is not reached
    // through a parent that does not.
    if (!obj->visible() || !obj->mouseEnabled() || obj->isMask()) return nullptr;
    if (obj->composed()) {
        // A composed object is hit as one shape; its own children are part of that image.
        Point g = obj->localToGlobal(lx, ly);
        // hitTestPoint() takes stage coordinates, so the local point is turned back into them
        // first.
        return obj->hitTestPoint(g.x, g.y) ? obj : nullptr;
    }
    const auto& kids = obj->children();
    // From the last child to the first, so that the topmost one wins; the object's own image lies
    // beneath its children and is tried after them.
    for (size_t i = kids.size(); i-- > 0;) {
        DisplayObject* c = kids[i].get();
        Point cp;  // an object scaled to nothing (a pop-in's first frame) is no wider than a point
        if (!c->localTransform().hitPoint(lx, ly, cp)) continue;
        if (DisplayObject* h = hitDeep(c, cp.x, cp.y)) return h;
    }
    return obj->ownImageHit(lx, ly) ? obj : nullptr;
}

DisplayObject* Stage::hitTarget(double x, double y) const {
    if (!root_) return nullptr;
    // hitDeep() expects a point in the object's own coordinates, so the root's transform is undone
    // here, as hitPoint() does for each child.
    Point lp = root_->localTransform().inverse().apply(x, y);
    DisplayObject* h = hitDeep(root_.get(), lp.x, lp.y);
    return h;
}

// Sends one event to the target's listeners, then to those of each parent up to the root. The plan
// holds shared pointers, so objects and listeners stay alive until the dispatch ends.
struct Dispatch {
    static void run(DisplayObject* target, PointerEvent& ev) {
        // Snapshot the path and each object's listeners first: handlers may change anything.
        std::vector<ObjPtr> path;
        for (DisplayObject* o = target; o; o = o->parent()) path.push_back(o->ptr());
        using Listeners = decltype(DisplayObject::listeners_);
        std::vector<std::pair<ObjPtr, std::vector<Listeners::Ptr>>> plan;
        for (auto& o : path) {
            auto fns = o->listeners_.snapshot([&](PointerType t) { return t == ev.type; });
            if (!fns.empty()) plan.emplace_back(o, std::move(fns));
        }
        // Read before any listener runs, since a listener may take the target itself off the
        // stage. The break below ends one object's listeners only; a parent still on this stage
        // gets its turn.
        Stage* stage = target->stage();
        for (auto& [o, fns] : plan) {
            for (auto& fn : fns) {
                // An object taken off the display during dispatch gets nothing more; a listener
                // detached during dispatch is skipped.
                if (!stage || o->stage() != stage) break;
                runHook(fn, ev);
            }
        }
    }
};

void Stage::dispatchPointer(PointerType type, double x, double y, DisplayObject* target) {
    // A point where nothing is hit goes to the root, so its listeners hear presses and moves over
    // empty space too.
    if (!target) target = root_.get();
    if (!target) return;
    PointerEvent ev;
    ev.type = type;
    ev.stageX = x;
    ev.stageY = y;
    ev.target = target;
    Dispatch::run(target, ev);
}

void Stage::updateDrag() {
    auto obj = drag_.lock();
    if (!obj) return;
    // A dragged object taken off the stage ends the drag; putting it back does not resume it.
    if (!obj->onStage()) {
        drag_.reset();
        return;
    }
    Point p = obj->parent() ? obj->parent()->globalToLocal(px_, py_) : Point{px_, py_};
    if (dragLock_) obj->setPosition(p.x, p.y);
    else obj->setPosition(p.x + dragDx_, p.y + dragDy_);
}

void Stage::startDrag(const ObjPtr& obj, bool lockCenter) {
    if (!obj) return;
    if (drag_.lock() == obj) return;
    drag_ = obj;
    dragLock_ = lockCenter;
    Point p = obj->parent() ? obj->parent()->globalToLocal(px_, py_) : Point{px_, py_};
    // With the object at x = 100 and the pointer at 120 in its parent's coordinates the offset is
    // -20, so a pointer moved to 150 puts the object at 130 and it does not jump when the drag
    // starts.
    dragDx_ = obj->x() - p.x;
    dragDy_ = obj->y() - p.y;
    if (lockCenter) updateDrag();
}

void Stage::stopDrag() { drag_.reset(); }

void Stage::deliver(const Input& in) {
    switch (in.type) {
        case Input::Down: {
            if (held_) break;  // one pointer: a second press while held changes nothing at all
            takePosition(in);
            held_ = true;
            // Decided once, at the press: the touch stays unheard to its release even if the hold
            // runs out meanwhile.
            unheard_ = holdingPresses();
            if (unheard_) break;
            updateDrag();
            DisplayObject* t = hitTarget(px_, py_);
            pressTarget_ = t ? t->weak_from_this() : std::weak_ptr<DisplayObject>();
            dispatchPointer(PointerType::Press, px_, py_, t);
            break;
        }
        case Input::Move: {
            takePosition(in);
            // The position was still taken, so pointerX() and pointerY() follow a finger whose
            // touch reaches nothing.
            if (held_ && unheard_) break;
            updateDrag();
            dispatchPointer(PointerType::Move, px_, py_, hitTarget(px_, py_));
            break;
        }
        case Input::Cancel:
        case Input::Up: {
            if (in.type == Input::Up) takePosition(in);
            else if (!held_) break;
            // Cleared before the listeners run, so they already see the pointer let go. An Up
            // without a press still sends a release; a Cancel without one does nothing.
            held_ = false;
            if (std::exchange(unheard_, false)) break;
            updateDrag();
            DisplayObject* t = hitTarget(px_, py_);
            auto pressed = pressTarget_.lock();
            pressTarget_.reset();
            // Keeps the target alive through the release listeners, which may remove it, so that
            // it can still be compared for the click.
            ObjPtr keepT = t ? t->ptr() : nullptr;
            dispatchPointer(PointerType::Release, px_, py_, t);
            // A click needs the press and the release on the same object, still on the stage. A
            // press that hit nothing gives no click, nor does a cancel.
            if (in.type == Input::Up && pressed && keepT && pressed == keepT && keepT->onStage())
                dispatchPointer(PointerType::Click, px_, py_, keepT.get());
            break;
        }
        case Input::KeyDown: {
            KeyEvent ev;
            ev.key = in.key;
            ev.code = in.code;
            for (auto& k : keys_.snapshot()) {
                if (ev.stopped) break;
                runHook(k, ev);
            }
            // Stopping a key only keeps it from further listeners; the default action still runs
            // unless it was prevented.
            if (!ev.defaultPrevented && defaultKey_) defaultKey_(ev);
            break;
        }
    }
}

// ---- tweens ----

static void applyProp(DisplayObject& o, Prop p, double v) {
    switch (p) {
        case Prop::X: o.setX(v); break;
        case Prop::Y: o.setY(v); break;
        case Prop::ScaleX: o.setScaleX(v); break;
        case Prop::ScaleY: o.setScaleY(v); break;
        case Prop::Alpha: o.setAlpha(v); break;
        case Prop::Rotation: o.setRotation(v); break;
    }
}

TweenHandle Stage::tween(const ObjPtr& obj, Prop p, double from, double to, double seconds, Ease e) {
    // The empty handle has id 0, which matches no tween because ids start at 1.
    if (!obj) return {};
    Tween t{nextTween_++, obj, p, from, to, seconds, animTime_, e};
    applyProp(*obj, p, from);
    if (seconds <= 0) {
        applyProp(*obj, p, to);
        return {t.id};
    }
    // An earlier tween of the same property is not cancelled: both run, and the one added later is
    // applied last.
    tweens_.push_back(t);
    return {t.id};
}

void Stage::cancelTween(TweenHandle h) {
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == h.id; }),
                  tweens_.end());
}

void Stage::cancelTweensOf(const DisplayObject* obj) {
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                                 [&](const Tween& t) { return t.obj.lock().get() == obj; }),
                  tweens_.end());
}

bool Stage::tweenActive(TweenHandle h) const {
    return std::any_of(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == h.id; });
}

void Stage::advanceTweens() {
    // Tweens started by a tween's own side effects wait for the next frame.
    size_t n = tweens_.size();
    std::vector<uint64_t> finished;
    for (size_t i = 0; i < n && i < tweens_.size(); ++i) {
        // A copy, because applying a property may add or cancel tweens and so move what the vector
        // holds.
        Tween t = tweens_[i];
        auto obj = t.obj.lock();
        if (!obj) {
            finished.push_back(t.id);
            continue;
        }
        double el = animTime_ - t.start;
        // The end value is set exactly rather than through the easing. Before that, a tween of 2 s
        // started at 5.0 is halfway at 6.0 and eases 0.5.
        if (el >= t.dur) {
            applyProp(*obj, t.prop, t.to);
            finished.push_back(t.id);
        } else {
            applyProp(*obj, t.prop, t.from + (t.to - t.from) * easeValue(t.ease, el / t.dur));
        }
    }
    // Removed by id after the loop, so that indexes stay steady while it runs.
    if (!finished.empty())
        tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                                     [&](const Tween& t) {
                                         return std::find(finished.begin(), finished.end(), t.id) != finished.end();
                                     }),
                      tweens_.end());
}

// ---- clips and ticks ----

void Stage::collectClips(DisplayObject* obj, std::vector<std::weak_ptr<DisplayObject>>& out) {
    if (obj->kind() == Kind::Clip && static_cast<Clip*>(obj)->playing()) out.push_back(obj->weak_from_this());
    for (auto& c : obj->children()) collectClips(c.get(), out);
}

void Stage::advanceClips(DisplayObject* root) {
    // Gathered before any clip advances, since advancing may change the tree. A clip added
    // meanwhile waits for the next frame, and one taken off is skipped.
    std::vector<std::weak_ptr<DisplayObject>> clips;
    collectClips(root, clips);
    for (auto& w : clips) {
        auto c = w.lock();
        if (c && c->onStage() && c->stage() == this) static_cast<Clip*>(c.get())->advance();
    }
}

void Stage::runTicks() {
    for (auto& t : stageTicks_.snapshot()) runHook(t);
    tickers_.erase(std::remove_if(tickers_.begin(), tickers_.end(), [](auto& w) { return w.expired(); }),
                   tickers_.end());
    // Copied because a listener may register a ticker, which would upset a loop over the live
    // list.
    auto snap = tickers_;
    for (auto& w : snap) {
        auto obj = w.lock();
        if (!obj || obj->stage() != this) continue;  // only objects on the display tick
        for (auto& fn : obj->ticks_.snapshot([&](bool pointerOnly) { return !pointerOnly || pointerActive_; })) {
            if (obj->stage() != this) break;
            runHook(fn);
        }
    }
}

bool Stage::busy() const {
    if (!queue_.empty()) return true;
    // While a release is still owed the frame must run, so the stage does not count as idle yet.
    if (upright_ && !releasing_) return false;  // the game waits beneath the picture
    if (!stageTicks_.empty()) return true;
    // A tween of an object that has ended does nothing more (the next frame drops it).
    for (auto& t : tweens_)
        if (!t.obj.expired()) return true;
    for (auto& w : tickers_) {
        auto o = w.lock();
        if (o && o->stage() == this && o->ticks_.any([&](bool pointerOnly) { return !pointerOnly || held_; }))
            return true;
    }
    // A playing clip keeps the frames coming, unless it is hidden and runs no frame scripts: then its
    // playing on shows nothing and does nothing, and it may wait for the next frame that runs anyway.
    std::vector<std::pair<const DisplayObject*, bool>> stack;  // object, inside something hidden
    if (root_) stack.push_back({root_.get(), false});
    while (!stack.empty()) {
        auto [o, hidden] = stack.back();
        stack.pop_back();
        // Being hidden passes down, so a visible clip inside a hidden parent counts as hidden.
        hidden = hidden || !o->visible();
        if (o->kind() == Kind::Clip) {
            auto* c = static_cast<const Clip*>(o);
            if (c->playing() && c->totalFrames() > 1 && (!hidden || c->hasFrameScripts())) return true;
        }
        for (auto& c : o->children()) stack.push_back({c.get(), hidden});
    }
    return false;
}

void Stage::frame(double now) {
    // The first frame takes no time, as there is none before it to measure from.
    double dt = lastNow_ < 0 ? 0 : now - lastNow_;
    lastNow_ = now;
    if (holdFor_ > 0) {  // the frame that asked for a hold has ended: it counts from here
        heldUntil_ = pendingHoldEnd(now);
        holdFor_ = 0;
    }
    if (dt < 0) dt = 0;
    // A gap of 3 s moves animations on by 1/60 s. A clock that steps back counts as no time.
    if (dt > 0.25) dt = 1.0 / kTickRate;  // the app was away: resume where it was
    ++frames_;
    // lastNow_ has already moved on, so the time spent upright is not added when the screen is
    // turned back.
    if (upright_ && !releasing_) return;  // time stands still beneath the picture
    releasing_ = false;
    animTime_ += dt;
    // Noted before the queue is drained, so pointer ticks also run in the frame that delivers the
    // release.
    pointerActive_ = held_ || !queue_.empty();
    while (!queue_.empty()) {
        Input in = queue_.front();
        // Taken off the queue before delivery, as a listener may queue more input or clear the
        // queue. Input queued by a listener is delivered in this same frame.
        queue_.pop_front();
        deliver(in);
    }
    advanceTweens();
    if (root_) advanceClips(root_.get());
    runTicks();
}

}  // namespace wob
