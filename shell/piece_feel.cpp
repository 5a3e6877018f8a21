/*
 * Draws the feedback around a piece by changing its scale and rotation and by adding objects to
 * the display, which this class holds only weakly. Carrying runs from lift through follow, on each
 * tick, to putDown, which undoes it; wobbles, bursts and the wait for a button's pop-in run on
 * ticks of their own. screenLeft ends all of it and removes what added_ still lists.
 */
#include "shell/piece_feel.h"

#include <algorithm>
#include <cmath>

namespace wob {

ObjPtr PieceFeel::make(const char* symbol, const char* name) {
    ObjPtr o = symbols_.create(symbol);
    if (!o) return nullptr;
    o->setName(name);
    o->setMouseEnabled(false);
    // Forgets what has left the display. A new object has no parent yet, so a caller attaches it
    // before the next make; otherwise it would drop out of added_ and screenLeft would miss it.
    std::erase_if(added_, [](auto& w) { return w.expired() || !w.lock()->parent(); });
    added_.push_back(o);
    return o;
}

bool PieceFeel::owns(const DisplayObject* o) const {
    for (auto& w : added_)
        if (w.lock().get() == o) return true;
    return false;
}

// The stage box of an object as its parent sees it.
static Rect boxInParent(const DisplayObject& o) { return o.parent() ? o.boundsIn(o.parent()) : o.stageBounds(); }

// Scales `o` so that its drawing spans `share` of `box` each way.
static void spanBox(DisplayObject& o, const Rect& box, double share) {
    const Rect own = o.contentBounds();
    // An empty drawing would divide by zero, so its scale is left alone. Otherwise a drawing 100
    // wide, in a box 200 wide with share 0.95, gets scale 1.9.
    if (own.w <= 0 || own.h <= 0) return;
    o.setScaleX(box.w * share / own.w);
    o.setScaleY(box.h * share / own.h);
}

// Moves `o` so that the middle of its drawing is at (x, y) of its parent.
static void centreAt(DisplayObject& o, double x, double y) {
    const Rect own = o.contentBounds();
    // Uses the scale already set, so spanBox comes first. A drawing from 0 to 100 at scale 2,
    // centred on 300, is placed at 200.
    o.setPosition(x - (own.x + own.w / 2) * o.scaleX(), y - (own.y + own.h / 2) * o.scaleY());
}

// The enlarged piece reads a point too close to its registration point, so the point is pushed out
// by kLift. With own scale 1, a point 105 away reads as local 100; mapped back from local 105 it
// lies 110.25 away, where the lifted piece reads the 105 that its own size would have read.
Point PieceFeel::asIfPutDown(const DisplayObject& piece, Point p) const {
    if (lifted() != &piece || piece.scaleX() != ownScaleX_ * kLift || piece.scaleY() != ownScaleY_ * kLift) return p;
    const Point local = piece.globalToLocal(p.x, p.y);
    return piece.localToGlobal(local.x * kLift, local.y * kLift);
}

void PieceFeel::lift(DisplayObject* piece, DisplayObject* place, std::function<bool()> counts, bool shadow) {
    // Comes first because, were this same piece still lifted, its enlarged scale would be saved
    // below as its own.
    putDown();
    if (!piece || !piece->parent()) return;
    for (auto& w : wobbles_)
        if (w->piece.lock().get() == piece) {
            // A running swing would go on turning the carried piece, and the shadow's box below is
            // measured at this angle.
            piece->setRotation(w->rotation);
            w->tick.reset();
        }
    piece_ = piece->ptr();
    place_ = place ? place->ptr() : nullptr;
    counts_ = std::move(counts);
    if (shadow)
        if (ObjPtr s = make(kShadow, "feel_shadow")) {
            spanBox(*s, boxInParent(*piece), 0.95);
            piece->parent()->addChildAt(s, piece->parent()->indexOf(piece));
            shadow_ = s;
        }
    ownScaleX_ = piece->scaleX();
    ownScaleY_ = piece->scaleY();
    piece->setScaleX(ownScaleX_ * kLift);
    piece->setScaleY(ownScaleY_ * kLift);
    follow();
    follow_ = stage_.onTick([this] { follow(); });
}

// The shadow lies a little down and to the right of the piece and just under it (the piece may have
// been raised); the place glows while a drop would count there.
void PieceFeel::follow() {
    auto piece = piece_.lock();
    if (!piece || !piece->onStage()) return putDown();
    if (auto s = shadow_.lock(); s && s->parent() == piece->parent()) {
        const Rect box = boxInParent(*piece);
        centreAt(*s, box.x + box.w * 0.54, box.y + box.h * 0.57);
        auto* parent = piece->parent();
        if (parent->indexOf(s.get()) + 1 != parent->indexOf(piece.get())) {
            parent->removeChild(s.get());
            // The index is read after the removal, which may have shifted the piece: with the
            // shadow at 2 and the piece at 5, the piece drops to 4 and the shadow goes in at 4.
            parent->addChildAt(s, parent->indexOf(piece.get()));
        }
    }
    auto place = place_.lock();
    const bool over = place && place->parent() && counts_ && counts_();
    auto glow = glow_.lock();
    if (over && !glow) {
        if (ObjPtr g = make(kGlow, "feel_glow")) {
            const Rect box = boxInParent(*place);
            spanBox(*g, box, 1.3);
            centreAt(*g, box.x + box.w / 2, box.y + box.h / 2);
            place->parent()->addChildAt(g, place->parent()->indexOf(place.get()) + 1);  // just above it
            glow_ = g;
        }
    } else if (!over && glow) {
        glow->removeFromParent();
        glow_.reset();
    }
}

void PieceFeel::putDown() {
    follow_.reset();
    if (auto piece = piece_.lock()) {
        // A pop-in that took the scale over meanwhile keeps it.
        if (piece->scaleX() == ownScaleX_ * kLift && piece->scaleY() == ownScaleY_ * kLift) {
            piece->setScaleX(ownScaleX_);
            piece->setScaleY(ownScaleY_);
        }
    }
    for (auto* w : {&shadow_, &glow_})
        if (auto o = w->lock()) o->removeFromParent();
    piece_.reset();
    place_.reset();
    shadow_.reset();
    glow_.reset();
    counts_ = nullptr;
}

// A few swings either way that die away, about the piece's registration point.
void PieceFeel::wobble(DisplayObject* piece) {
    if (!piece) return;
    std::erase_if(wobbles_, [&](auto& w) { return !w->tick || w->piece.expired() || w->piece.lock().get() == piece; });
    auto w = std::make_unique<Wobble>();
    w->piece = piece->ptr();
    w->rotation = piece->rotation();
    w->start = stage_.animationTime();
    // The tick keeps a plain pointer: the Wobble is on the heap, so its address holds when the
    // vector grows, and its subscription goes with it.
    Wobble* self = w.get();
    w->tick = stage_.onTick([this, self] {
        auto p = self->piece.lock();
        const double t = stage_.animationTime() - self->start;
        if (!p || t >= kWobbleSeconds) {
            if (p) p->setRotation(self->rotation);
            self->tick.reset();
            return;
        }
        const double u = t / kWobbleSeconds;
        // Three full swings, fading with the square of the time left: at 0.1 s u is 0.25, the sine
        // is -1 and the piece stands 9 * 0.5625, about 5 degrees, off its own angle.
        p->setRotation(self->rotation + kWobbleDegrees * (1 - u) * (1 - u) * std::sin(2 * M_PI * 3 * u));
    });
    wobbles_.push_back(std::move(w));
}

void PieceFeel::sparkle(DisplayObject* parent, double x, double y) {
    if (!parent) return;
    std::erase_if(bursts_, [](auto& b) { return !b->tick; });
    auto group = std::make_shared<Container>();
    group->setName("feel_sparkles");
    group->setMouseEnabled(false);
    group->setPosition(x, y);
    constexpr int kCount = 6;
    for (int i = 0; i < kCount; ++i)
        if (ObjPtr s = make(kSparkle, "feel_sparkle")) {
            s->setScale(0);
            group->addChild(s);
        }
    parent->addChild(group);
    added_.push_back(group);
    auto b = std::make_unique<Burst>();
    b->group = group;
    b->start = stage_.animationTime();
    Burst* self = b.get();
    auto place = [this, self] {
        auto g = self->group.lock();
        const double t = stage_.animationTime() - self->start;
        if (!g || !g->onStage() || t >= kSparkleSeconds) {
            if (g) g->removeFromParent();
            self->tick.reset();
            return;
        }
        const double u = t / kSparkleSeconds;
        const double out = 1 - (1 - u) * (1 - u);     // flying out, slowing
        // Peaks at u 0.38 and is back to nothing at u 0.77, about 0.42 s in; the min holds it
        // there, as the sine would turn negative beyond.
        const double size = std::sin(M_PI * std::min(1.0, u * 1.3));  // up and back down to nothing
        const auto& kids = g->children();
        for (size_t i = 0; i < kids.size(); ++i) {
            const double a = 2 * M_PI * (double(i) + 0.25) / double(kids.size());
            const double r = 14 + 48 * out * (i % 2 ? 0.75 : 1.0);
            kids[i]->setPosition(r * std::cos(a), r * std::sin(a));
            kids[i]->setScale(std::max(0.0, size) * (i % 2 ? 0.8 : 1.1));
            kids[i]->setRotation(90 * u);
        }
    };
    place();
    b->tick = stage_.onTick(place);
    bursts_.push_back(std::move(b));
}

// Takes the final scale, not the current one, so a button still popping in gets its full box: at 1
// that is 108 each way around its registration point.
Rect PieceFeel::invitingBox(const DisplayObject& button, double endScale) {
    // The ring reaches 0.72 of its 150 pixels at the button's scale (life_next_glow), so that round
    // Next at the top of the stage it stays below the stage's top edge.
    const double r = 75 * 0.72 * endScale;
    const Point at = button.parent() ? button.parent()->localToGlobal(button.x(), button.y()) : Point{button.x(), button.y()};
    return {at.x - r, at.y - r, 2 * r, 2 * r};
}

void PieceFeel::inviteTap(DisplayObject* button, TweenHandle popIn, double endScale) {
    if (!button) return;
    auto invite = [this, b = std::weak_ptr<DisplayObject>(button->ptr()), popIn, endScale] {
        auto button = b.lock();
        if (button && stage_.tweenActive(popIn)) return;
        invite_.reset();
        if (!button || !button->parent() || !button->onStage()) return;
        if (ObjPtr ring = make(kRing, "feel_next_glow")) {
            ring->setPosition(button->x(), button->y());
            ring->setScale(endScale);
            button->parent()->addChildAt(ring, button->parent()->indexOf(button.get()));
            // Told only once the ring is attached, since a receiver like Life::adopt drops a clip
            // that is not on the stage.
            if (alive_) alive_(*ring);
        }
    };
    invite_ = stage_.onTick(invite);
}

void PieceFeel::screenLeft() {
    invite_.reset();
    putDown();
    // Only wobbles still running need their angle put back; a finished one restored it in its last
    // tick.
    for (auto& w : wobbles_)
        if (auto p = w->piece.lock(); p && w->tick) p->setRotation(w->rotation);
    wobbles_.clear();
    for (auto& b : bursts_)
        if (auto g = b->group.lock()) g->removeFromParent();
    bursts_.clear();
    for (auto& w : added_)
        if (auto o = w.lock()) o->removeFromParent();
    added_.clear();
}

}  // namespace wob
