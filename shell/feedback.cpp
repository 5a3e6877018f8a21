#include "shell/feedback.h"

namespace wob {

Feedback::PopIn Feedback::popIn(DisplayObject* obj, double seconds, double endScale) {
    if (!obj) return {};
    auto p = obj->ptr();
    if (pressed_.lock() == p) pressed_.reset();  // the pop-in owns its scale from now on
    // Finished entries stay until the next pop-in sweeps them out, so poppingIn asks the stage
    // whether the tweens still run.
    std::erase_if(popIns_, [&](auto& e) { return e.first.expired() || !stage_.tweenActive(e.second.x); });
    PopIn handles{stage_.tween(p, Prop::ScaleX, 0, endScale, seconds, Ease::ElasticOut),
                  stage_.tween(p, Prop::ScaleY, 0, endScale, seconds, Ease::ElasticOut)};
    popIns_.emplace_back(p, handles);
    return handles;
}

bool Feedback::poppingIn(const DisplayObject* obj) const {
    for (auto& [o, h] : popIns_)
        if (o.lock().get() == obj && (stage_.tweenActive(h.x) || stage_.tweenActive(h.y))) return true;
    return false;
}

void Feedback::letGo() {
    if (auto b = pressed_.lock()) {
        b->setScaleX(pressedX_);
        b->setScaleY(pressedY_);
    }
    pressed_.reset();
}

void Feedback::pointer(const PointerEvent& e) {
    if (e.type == PointerType::Release) return letGo();
    if (e.type == PointerType::Move) {
        // Sliding back on does not swell it again; only a new press does.
        if (auto b = pressed_.lock(); b && !b->hitTestPoint(e.stageX, e.stageY)) letGo();  // slid off
        return;
    }
    if (e.type != PointerType::Press) return;
    // Without this, a second press with no release between would save 1.1 as the button's own
    // scale and swell it to 1.21.
    letGo();
    DisplayObject* button = e.target;
    while (button && !button->hasListeners(PointerType::Click)) button = button->parent();
    // A scale saved in mid-spring, say 0.4, would be written back on release and could leave the
    // button small.
    if (!button || !button->parent() || poppingIn(button)) return;  // the root itself is no button
    pressed_ = button->ptr();
    pressedX_ = button->scaleX();
    pressedY_ = button->scaleY();
    button->setScaleX(pressedX_ * kPressedScale);
    button->setScaleY(pressedY_ * kPressedScale);
}

// Null makes the four calls below do nothing.
static DisplayObject* winEffect(DisplayObject* root) { return root ? root->childByName("efek_menang") : nullptr; }

void Feedback::hideWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->setVisible(false);
}
void Feedback::showWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->setVisible(true);
}
void Feedback::raiseWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->raiseToTop();
}
void Feedback::burstWinEffect(DisplayObject* root, const Rect& from, const std::vector<Rect>& keepClear) {
    DisplayObject* e = winEffect(root);
    if (!e) return;
    if (DisplayObject* burst = e->childByName("burst")) {
        const Point at = burst->parent()->globalToLocal(from.x + from.w / 2, from.y + from.h / 2);
        burst->setPosition(at.x, at.y);
        if (burst->kind() == Kind::Clip) {
            auto* clip = static_cast<Clip*>(burst);
            clip->gotoAndStop(1);
            clip->play();
        }
    }
    // A calm star at its fullest (it swells a little in its loop) must keep off what the child
    // looks at.
    auto clear = [&](const DisplayObject& o) {
        Rect b = o.stageBounds();
        b = {b.x - b.w * 0.1, b.y - b.h * 0.1, b.w * 1.2, b.h * 1.2};
        for (const Rect& r : keepClear)
            if (b.x < r.right() && r.x < b.right() && b.y < r.bottom() && r.y < b.bottom()) return false;
        return true;
    };
    if (DisplayObject* calm = e->childByName("calm")) {
        for (auto& c : calm->children()) c->setVisible(clear(*c));
        // Its stars fly out from the burst's middle too, growing, and land on their places: the
        // group is scaled about that point from nothing to its own size (no fading: colours stay clean).
        const Point o = calm->parent()->globalToLocal(from.x + from.w / 2, from.y + from.h / 2);
        auto c = calm->ptr();
        stage_.tween(c, Prop::X, o.x, 0, kCalmSeconds, Ease::QuadOut);
        stage_.tween(c, Prop::Y, o.y, 0, kCalmSeconds, Ease::QuadOut);
        stage_.tween(c, Prop::ScaleX, 0, 1, kCalmSeconds, Ease::QuadOut);
        stage_.tween(c, Prop::ScaleY, 0, 1, kCalmSeconds, Ease::QuadOut);
    }
    // The cheering mascot pops up in its corner (its designed scale is where it ends).
    if (DisplayObject* cheer = e->childByName("cheer")) {
        cheer->setVisible(clear(*cheer));
        const double sx = cheer->scaleX(), sy = cheer->scaleY();
        stage_.tween(cheer->ptr(), Prop::ScaleX, 0, sx, kCheerSeconds, Ease::ElasticOut);
        stage_.tween(cheer->ptr(), Prop::ScaleY, 0, sy, kCheerSeconds, Ease::ElasticOut);
    }
}

void Feedback::takeOffWinEffect(DisplayObject* root) {
    if (auto* e = winEffect(root)) e->removeFromParent();
}

}  // namespace wob
