#include "engine/display.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/compose.h"
#include "engine/parallel.h"
#include "engine/stage.h"

namespace wob {

namespace {
// Stamps come from one counter for all objects and start at 1, so two edits never share one and 0
// stays free to mean "no mask" in a cache.
uint64_t nextStamp() {
    static std::atomic<uint64_t> stamp{0};
    return stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

DisplayObject::DisplayObject(Kind k) : kind_(k), treeStamp_(nextStamp()) {}

DisplayObject::~DisplayObject() {
    // Others may still hold a child through a shared pointer, and parent_ is a raw pointer that
    // would dangle.
    for (auto& c : children_) c->parent_ = nullptr;
}

void DisplayObject::changed(bool visibility) {
    const uint64_t stamp = nextStamp();
    // Stamping comes before the early returns below: a cache must go stale even when the object is
    // hidden or off the stage, or it would show old content later.
    for (DisplayObject* o = this; o; o = o->parent_) o->treeStamp_ = stamp;
    if (!stage_) return;
    // A change inside something hidden shows nothing (a hidden clip playing on, say): no redraw for it.
    // A mask is drawn through what it masks, whatever its own flag says.
    if (!isMask()) {
        if (!visibility && !visible_) return;
        for (const DisplayObject* p = parent_; p; p = p->parent_)
            if (!p->visible_) return;
    }
    stage_->markDirty();
}

// Setting an equal value returns without a new stamp, so applyKeys can write all six properties on
// every frame without making unchanged children's caches stale.
#define WOB_SETTER(fn, field)       \
    void DisplayObject::fn(double v) { \
        if (field == v) return;     \
        field = v;                  \
        changed();                  \
    }
WOB_SETTER(setX, x_)
WOB_SETTER(setY, y_)
WOB_SETTER(setScaleX, sx_)
WOB_SETTER(setScaleY, sy_)
WOB_SETTER(setRotation, rot_)
WOB_SETTER(setAlpha, alpha_)
#undef WOB_SETTER

void DisplayObject::setVisible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    // Passing true gets past the object's own hidden check: when it has just been hidden, the
    // stage still needs a redraw to take it away.
    changed(true);
}

void DisplayObject::setStageRecursive(Stage* s) {
    stage_ = s;
    // Handlers added while off the stage were not registered by onTick or onPointerTick; this
    // catches up once the object arrives.
    if (s && !ticks_.empty()) s->registerTicker(this);
    for (auto& c : children_) c->setStageRecursive(s);
}

void DisplayObject::addChildAt(ObjPtr child, size_t index) {
    if (!child || child.get() == this) return;
    // Removal comes before the clamp, so within the same parent the index counts the list without
    // the child: with A, B, C, adding A at 2 gives B, C, A. It also lets addChild pass the old
    // size, which the clamp then lowers by one.
    if (child->parent_) child->parent_->removeChild(child.get());
    index = std::min(index, children_.size());
    child->parent_ = this;
    children_.insert(children_.begin() + long(index), child);
    if (stage_) child->setStageRecursive(stage_);
    changed();
}

void DisplayObject::addChild(ObjPtr child) { addChildAt(std::move(child), children_.size()); }

void DisplayObject::removeChild(DisplayObject* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const ObjPtr& p) { return p.get() == child; });
    if (it == children_.end()) return;
    ObjPtr keep = *it;  // keep it alive until we are done
    children_.erase(it);
    keep->parent_ = nullptr;
    // Clears the stage for the whole subtree, so later edits inside the detached branch no longer
    // mark it dirty.
    if (keep->stage_) keep->setStageRecursive(nullptr);
    changed();
}

void DisplayObject::removeFromParent() {
    if (parent_) parent_->removeChild(this);
}

size_t DisplayObject::indexOf(const DisplayObject* child) const {
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) return i;
    return size_t(-1);
}

// Reorders in place rather than through removeChild, so the child keeps its parent and stage and
// its tickers are not registered again. An unknown child or one already on top changes nothing.
void DisplayObject::raiseChild(DisplayObject* child) {
    size_t i = indexOf(child);
    if (i == size_t(-1) || i + 1 == children_.size()) return;
    ObjPtr keep = children_[i];
    children_.erase(children_.begin() + long(i));
    children_.push_back(keep);
    changed();
}

void DisplayObject::raiseToTop() {
    if (parent_) parent_->raiseChild(this);
}

DisplayObject* DisplayObject::childByName(std::string_view n) const {
    for (auto& c : children_)
        if (c->name_ == n) return c.get();
    return nullptr;
}

// Searches depth first: a match deep inside the first child wins over a direct child further
// along. childByName looks at direct children only.
DisplayObject* DisplayObject::findByName(std::string_view n) const {
    for (auto& c : children_) {
        if (c->name_ == n) return c.get();
        if (auto* f = c->findByName(n)) return f;
    }
    return nullptr;
}

Affine DisplayObject::stageTransform() const {
    Affine m = localTransform();
    // Each ancestor multiplies from the left, so the object's own transform applies first and the
    // topmost one last.
    for (const DisplayObject* p = parent_; p; p = p->parent_) m = p->localTransform() * m;
    return m;
}

Point DisplayObject::globalToLocal(double gx, double gy) const { return stageTransform().inverse().apply(gx, gy); }
Point DisplayObject::localToGlobal(double lx, double ly) const { return stageTransform().apply(lx, ly); }

static bool hasArea(const Rect& r) { return r.w > 0 || r.h > 0; }

// Bounds in the object's own space, before its own transform. Hidden children count too. The first
// rect with area replaces r instead of being united with it, so a container whose one child spans
// 100 to 150 does not stretch back to 0.
Rect DisplayObject::contentBounds() const {
    Rect r = ownRect();
    bool any = hasArea(r);
    for (auto& c : children_) {
        if (c->isMask()) continue;  // a mask is not drawn; it clips what it masks
        Rect cr = c->localTransform().mapRect(c->contentBounds());
        // Only a mask with the same parent is clipped here, since its local transform then leads
        // straight into this space.
        if (auto* m = c->mask(); m && m->parent_ == this)
            cr = cr.intersect(m->localTransform().mapRect(m->contentBounds()));
        if (!hasArea(cr)) continue;
        r = any ? r.unite(cr) : cr;
        any = true;
    }
    return r;
}

Rect DisplayObject::boundsIn(const DisplayObject* space) const {
    Affine toStage = stageTransform();
    // Goes up to the stage and back down into the given space, so the two objects need not be
    // related; null means stage coordinates.
    Affine m = space ? space->stageTransform().inverse() * toStage : toStage;
    return m.mapRect(contentBounds());
}

Rect DisplayObject::stageBounds() const { return boundsIn(nullptr); }

double DisplayObject::width() const { return localTransform().mapRect(contentBounds()).w; }
double DisplayObject::height() const { return localTransform().mapRect(contentBounds()).h; }

void DisplayObject::setWidth(double w) {
    double base = contentBounds().w;
    // Scale is set against the unscaled content: 50 units wide and w = 100 gives a scale of 2.
    // Content without width leaves the scale as it was, avoiding a division by zero.
    if (base > 0) setScaleX(w / base);
}
void DisplayObject::setHeight(double h) {
    double base = contentBounds().h;
    if (base > 0) setScaleY(h / base);
}

bool DisplayObject::ownImageHit(double lx, double ly) const {
    const Image* img = ownImage();
    if (!img) return false;
    const Rect r = ownRect();
    if (!r.contains(lx, ly)) return false;
    // Scales from local units to pixels: an image 200 pixels wide shown over 100 units maps 25
    // units from the left edge to column 50.
    const int ix = int(std::floor((lx - r.x) / r.w * img->w));
    const int iy = int(std::floor((ly - r.y) / r.h * img->h));
    return img->alphaAt(ix, iy) > 0;
}

bool DisplayObject::hitLocal(double lx, double ly) const {
    if (!visible_) return false;
    // A composed object is tested against its finished image, so its mask and filters shape the
    // hit area; the children are not asked.
    if (composed()) {
        const Cache& c = composedCache();
        if (!c.image) return false;
        // The cache lies in the parent's space: go back there.
        Point pp = localTransform().apply(lx, ly);
        // floor, not a plain cast: a point just left of the cache gives -1, where truncation would
        // give column 0.
        int ix = int(std::floor((pp.x - c.rect.x) * kContentScale));
        int iy = int(std::floor((pp.y - c.rect.y) * kContentScale));
        return c.image->alphaAt(ix, iy) > 0;
    }
    if (ownImageHit(lx, ly)) return true;
    for (auto& c : children_) {
        Point cp;
        if (c->isMask() || !c->localTransform().hitPoint(lx, ly, cp)) continue;
        if (c->hitLocal(cp.x, cp.y)) return true;
    }
    return false;
}

bool DisplayObject::hitTestPoint(double sx, double sy, bool shape) const {
    if (!visible_) return false;
    // Without shape the stage bounding box decides, gaps included; with shape the point is taken
    // into the parent's space, then the object's own, and tested on pixels. Only this object's
    // visible flag and those below it count, not its ancestors'.
    if (!shape) return stageBounds().contains(sx, sy);
    const DisplayObject* top = parent_;
    Point lp = top ? top->globalToLocal(sx, sy) : Point{sx, sy};
    Point own;
    return localTransform().hitPoint(lp.x, lp.y, own) && hitLocal(own.x, own.y);
}

bool DisplayObject::hitTestObject(const DisplayObject& other) const {
    return stageBounds().overlaps(other.stageBounds());
}

void DisplayObject::setMask(const ObjPtr& m) {
    if (auto old = mask_.lock()) old->maskOf_.reset();
    mask_ = m;
    // Both links are weak: the mask learns what it masks so isMask() can answer, and neither
    // object keeps the other alive.
    if (m) m->maskOf_ = weak_from_this();
    cache_ = {};
    changed();
}

void DisplayObject::setFilters(std::vector<BevelFilter> f) {
    filters_ = std::move(f);
    cache_ = {};
    changed();
}

// Every image drawn by a subtree (composed children as their cached image), for composition.
static bool keepSources(const DisplayObject& o, bool top) {
    // The top object is itself composed, so it has to be looked into; a composed descendant
    // contributes just its cached image. Asking for that cache also brings it up to date, which
    // composeStale relies on happening before its threads start.
    if (!top && o.composed()) {
        const auto& c = o.composedCache();
        return !c.image || c.image->keepPixelsForComposing();
    }
    bool ok = true;
    if (const Image* img = o.ownImage()) ok = img->keepPixelsForComposing();
    // The call stands before && ok so that every child is visited even after one has failed.
    for (auto& c : o.children()) ok = keepSources(*c, false) && ok;
    return ok;
}

// The cache shows what the object and its mask are now: nothing under either changed since it was made.
bool DisplayObject::cacheCurrent() const {
    auto m = mask_.lock();
    // A mask's edits do not stamp the object it masks, hence the second stamp. If the mask is
    // destroyed, its stamp reads 0 and the cache goes stale. A cache without an image never counts
    // as current, so it is tried again.
    return cache_.image && cache_.treeStamp == treeStamp_ && cache_.maskStamp == (m ? m->treeStamp_ : 0);
}

// Whether every image an object and its mask are composed from has its pixels (and keeps them).
static bool sourcesKept(const DisplayObject& o) {
    bool ok = keepSources(o, true);
    if (DisplayObject* m = o.mask()) ok = keepSources(*m, true) && ok;
    return ok;
}

// Composes a stale cache anew, stamped with what it is made from.
static DisplayObject::Cache composeStamped(const DisplayObject& o, bool sourcesKept, uint64_t tree, uint64_t mask) {
    DisplayObject::Cache c = sourcesKept ? composeObject(o) : DisplayObject::Cache{};
    c.treeStamp = tree;
    c.maskStamp = mask;
    return c;
}

size_t DisplayObject::composeStale(const DisplayObject& root, unsigned threads) {
    // The composed objects drawing would meet (it does not look inside them, nor at hidden objects or
    // masks), stale ones only.
    std::vector<const DisplayObject*> stale;
    std::vector<const DisplayObject*> todo{&root};
    while (!todo.empty()) {
        const DisplayObject* o = todo.back();
        todo.pop_back();
        if (!o->visible_ || o->isMask()) continue;
        if (o->composed()) {
            if (!o->cacheCurrent()) stale.push_back(o);
            continue;
        }
        for (auto& c : o->children_) todo.push_back(c.get());
    }
    // The images they are made from keep their pixels (decoded again here if they were handed over),
    // and the stamps are read, here on the game's thread.
    struct Job {
        bool kept;
        uint64_t tree, mask;
    };
    std::vector<Job> jobs;
    for (const DisplayObject* o : stale) {
        auto m = o->mask_.lock();
        jobs.push_back({sourcesKept(*o), o->treeStamp_, m ? m->treeStamp_ : 0});
    }
    // Each job writes only the cache of its own object, and an object stands in the list once, so
    // the jobs need no lock.
    parallelFor(stale.size(), threads, [&](size_t i) {
        stale[i]->cache_ = composeStamped(*stale[i], jobs[i].kept, jobs[i].tree, jobs[i].mask);
    });
    return stale.size();
}

// Brings the cache up to date on demand and returns a reference to the member, which the next
// recomposition overwrites. The image can be null when sources have no pixels, so callers check
// it.
const DisplayObject::Cache& DisplayObject::composedCache() const {
    if (!cacheCurrent()) {
        // The images it is made from keep their pixels from now on (a renderer that takes the pixels of
        // what it draws leaves them): the object is composed again whenever it changes.
        auto m = mask_.lock();
        cache_ = composeStamped(*this, sourcesKept(*this), treeStamp_, m ? m->treeStamp_ : 0);
    }
    return cache_;
}

Subscription DisplayObject::on(PointerType type, PointerHandler h) { return listeners_.add(std::move(h), type); }

Subscription DisplayObject::onTick(TickHandler h) {
    // The flag is the tag that tells plain tick handlers (false) from pointer ones (true) in the
    // one list.
    Subscription s = ticks_.add(std::move(h), false);
    if (stage_) stage_->registerTicker(this);
    return s;
}

Subscription DisplayObject::onPointerTick(TickHandler h) {
    Subscription s = ticks_.add(std::move(h), true);
    if (stage_) stage_->registerTicker(this);
    return s;
}

// ---- Bitmap, Box ----

Bitmap::Bitmap(ImagePtr img, double regX, double regY, double pixelScale)
    : DisplayObject(Kind::Bitmap), img_(std::move(img)), regX_(regX), regY_(regY), pixelScale_(pixelScale) {}

Rect Bitmap::ownRect() const {
    if (!img_) return {};
    // The registration point is in local units, not pixels: a 200 by 100 image at pixel scale 2,
    // registered at (10, 5), gives x -10, y -5, width 100, height 50.
    return {-regX_, -regY_, img_->w / pixelScale_, img_->h / pixelScale_};
}

Box::Box(Rect r) : DisplayObject(Kind::Box), rect_(r) { setMouseEnabled(false); }

// ---- Clip ----

Clip::Clip(std::shared_ptr<const ClipDef> def, SymbolFactory* factory)
    : DisplayObject(Kind::Clip), def_(std::move(def)), factory_(factory) {}

void Clip::init() {
    // Frame 0 means nothing has been shown yet, so a second init does nothing.
    if (frame_ != 0) return;
    playing_ = def_->autoplay && def_->frames > 1;
    showFrame(1);
}

std::optional<int> Clip::frameOf(const std::string& label) const {
    auto it = def_->labels.find(label);
    if (it == def_->labels.end()) return std::nullopt;
    return it->second;
}

std::string Clip::currentLabel() const {
    // Matches the exact frame only: between two labels the result is empty.
    for (auto& [k, v] : def_->labels)
        if (v == frame_) return k;
    return {};
}

void Clip::setFrameScript(int frame, std::function<void()> fn) { scripts_[frame] = std::move(fn); }

void Clip::gotoAndStop(int frame) {
    // Stops playback even when the clip already stands on the frame; in that case the children
    // stay and the frame script does not run again. Out-of-range frames are clamped: with 10
    // frames, 0 becomes 1 and 15 becomes 10.
    playing_ = false;
    frame = std::clamp(frame, 1, def_->frames);
    if (frame == frame_) return;
    showFrame(frame);
}

bool Clip::gotoAndStop(const std::string& label) {
    auto f = frameOf(label);
    // An unknown label leaves the clip as it was, still playing if it was.
    if (!f) return false;
    gotoAndStop(*f);
    return true;
}

void Clip::advance() {
    if (!playing_ || def_->frames <= 1) return;
    int next = frame_ + 1;
    if (next > def_->frames) {
        if (!def_->loop) return stop();
        next = 1;
    }
    showFrame(next);
}

static double lerpKey(double a, double b, double u) { return a + (b - a) * u; }

void Clip::applyKeys(DisplayObject& obj, const ClipChildDef& cd, int frame) {
    if (cd.keys.empty()) return;
    // The keys are in frame order: those from `lo` on stand on or after the frame, those before `hi`
    // on or before it.
    const auto lo = std::lower_bound(cd.keys.begin(), cd.keys.end(), frame,
                                     [](const KeyFrame& k, int f) { return k.f < f; });
    auto hi = lo;
    while (hi != cd.keys.end() && hi->f == frame) ++hi;
    auto prop = [&](auto member, double base) {
        // The nearest keys of this property on either side of the frame (the frame's own on both).
        const KeyFrame* before = nullptr;
        const KeyFrame* after = nullptr;
        for (auto it = hi; it != cd.keys.begin();)
            if ((*--it).*member) {
                before = &*it;
                break;
            }
        for (auto it = lo; it != cd.keys.end(); ++it)
            if ((*it).*member) {
                after = &*it;
                break;
            }
        if (!before && !after) return base;
        if (!before) return *(after->*member);
        if (!after || after == before || after->f == before->f) return *(before->*member);
        double u = double(frame - before->f) / double(after->f - before->f);
        return lerpKey(*(before->*member), *(after->*member), easeValue(before->ease, u));
    };
    obj.setX(prop(&KeyFrame::x, cd.x));
    obj.setY(prop(&KeyFrame::y, cd.y));
    obj.setScaleX(prop(&KeyFrame::sx, cd.sx));
    obj.setScaleY(prop(&KeyFrame::sy, cd.sy));
    obj.setRotation(prop(&KeyFrame::rot, cd.rot));
    obj.setAlpha(prop(&KeyFrame::alpha, cd.alpha));
}

void Clip::showFrame(int frame) {
    int old = frame_;
    frame_ = frame;
    const auto& defs = def_->children;
    std::vector<DisplayObject*> gone;
    std::vector<bool> present(defs.size(), false);
    for (auto& c : children()) {
        // A negative slot marks a child added by code, which the timeline neither removes nor
        // moves; otherwise it is an index into the designed children.
        int slot = c->timelineSlot_;
        if (slot < 0) continue;
        const auto& cd = defs[size_t(slot)];
        // A designed child that stands on both frames stays as it is (an animation's children, a global
        // of the root timeline); one that does not stand on the new frame goes, wherever code raised it.
        bool keep = old != 0 && old >= cd.from && old <= cd.to && frame >= cd.from && frame <= cd.to;
        if (keep) present[size_t(slot)] = true;
        else gone.push_back(c.get());
    }
    // Removed only after the loop above, because removeChild erases from the list it walks.
    for (auto* g : gone) removeChild(g);
    for (size_t i = 0; i < defs.size(); ++i) {
        const auto& cd = defs[i];
        if (present[i] || frame < cd.from || frame > cd.to) continue;
        // Without a factory or a result the slot stays empty, and the next frame shown within the
        // child's range tries again.
        ObjPtr obj = factory_ ? factory_->create(cd.symbol) : nullptr;
        if (!obj) continue;
        obj->timelineSlot_ = int(i);
        obj->setName(cd.name);
        obj->setPosition(cd.x, cd.y);
        obj->setScaleX(cd.sx);
        obj->setScaleY(cd.sy);
        obj->setRotation(cd.rot);
        obj->setAlpha(cd.alpha);
        obj->setVisible(cd.visible);
        if (!cd.mouse) obj->setMouseEnabled(false);
        if (obj->kind() == Kind::Clip) {
            auto* clip = static_cast<Clip*>(obj.get());
            clip->init();
            // A designed frame other than 1 also stops the nested clip; at 1 it keeps the autoplay
            // that init set.
            if (cd.frame != 1) clip->gotoAndStop(cd.frame);
        }
        // Stack it above the designed children that come before it, below those after it.
        size_t at = 0;
        // The last child with a lower slot decides: slots 0, 2 and a code child take slot 1 at
        // index 1. If code raised slot 0 above 2, slot 1 goes above both.
        for (size_t k = 0; k < children().size(); ++k) {
            int s = children()[k]->timelineSlot_;
            if (s >= 0 && size_t(s) < i) at = k + 1;
        }
        addChildAt(obj, at);
    }
    // Runs for kept children as well as new ones, so a position set by code on a child with keys
    // is overwritten, while one without keys keeps it.
    for (auto& c : children()) {
        int slot = c->timelineSlot_;
        if (slot >= 0) applyKeys(*c, defs[size_t(slot)], frame);
    }
    changed();
    // The script runs last, when the frame is complete: it may call gotoAndStop and re-enter
    // showFrame, and nothing here then overwrites the frame it chose.
    auto it = scripts_.find(frame);
    if (it != scripts_.end() && it->second) {
        auto fn = it->second;  // the script may replace itself
        fn();
    }
}

bool DisplayObject::hasListeners(PointerType type) const {
    return listeners_.any([&](PointerType t) { return t == type; });
}

}  // namespace wob
