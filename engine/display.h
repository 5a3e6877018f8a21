#pragma once
// The display tree: containers, bitmaps, timeline clips, text fields and invisible boxes, with masks,
// the inner bevel filter, stacking order, bounds and hit tests. The tree owns its children; everything
// else holds weak references, so a removed object simply ends.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ease.h"
#include "engine/geometry.h"
#include "engine/image.h"
#include "engine/subscription.h"

namespace wob {

class DisplayObject;
class Stage;
class Clip;
using ObjPtr = std::shared_ptr<DisplayObject>;
using ObjWeak = std::weak_ptr<DisplayObject>;

enum class Kind { Container, Bitmap, Clip, Text, Box };

enum class PointerType { Press, Release, Move, Click };

struct PointerEvent {
    PointerType type = PointerType::Press;
    double stageX = 0, stageY = 0;
    DisplayObject* target = nullptr;  // the object hit, or the root when nothing was
};
using PointerHandler = std::function<void(PointerEvent&)>;
using TickHandler = std::function<void()>;

// Inner bevel. Defaults are the display layer's usual ones.
struct BevelFilter {
    double distance = 4;
    double angleDeg = 45;
    uint32_t highlightColor = 0xFFFFFF;
    double highlightAlpha = 1;
    uint32_t shadowColor = 0x000000;
    double shadowAlpha = 1;
    double blurX = 4, blurY = 4;
    double strength = 1;
    int quality = 1;
    bool inner = true;
    bool knockout = false;
};

// The designed frames of a clip: which child stands on which frames, and how it moves.
struct KeyFrame {
    int f = 1;
    std::optional<double> x, y, sx, sy, rot, alpha;
    Ease ease = Ease::Linear;
};
struct ClipChildDef {
    std::string symbol;
    std::string name;
    double x = 0, y = 0, sx = 1, sy = 1, rot = 0, alpha = 1;
    int from = 1, to = 1 << 30;
    int frame = 1;  // frame a child clip starts on
    bool visible = true;
    bool mouse = true;
    std::vector<KeyFrame> keys;  // in frame order (the manifest sorts them)
};
struct ClipDef {
    std::string name;
    int frames = 1;
    std::map<std::string, int> labels;
    bool autoplay = false;
    bool loop = true;  // playing on past the last frame starts again from the first; else it stops there
    std::vector<ClipChildDef> children;
};

// Makes instances of designed symbols by name (the content library).
class SymbolFactory {
public:
    virtual ~SymbolFactory() = default;
    virtual ObjPtr create(const std::string& symbol) = 0;
};

class DisplayObject : public std::enable_shared_from_this<DisplayObject> {
public:
    explicit DisplayObject(Kind k);
    virtual ~DisplayObject();
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& symbol() const { return symbol_; }
    void setSymbol(std::string s) { symbol_ = std::move(s); }

    double x() const { return x_; }
    double y() const { return y_; }
    double scaleX() const { return sx_; }
    double scaleY() const { return sy_; }
    double rotation() const { return rot_; }
    double alpha() const { return alpha_; }
    bool visible() const { return visible_; }
    bool mouseEnabled() const { return mouse_; }
    void setX(double v);
    void setY(double v);
    void setPosition(double px, double py) { setX(px); setY(py); }
    void setScaleX(double v);
    void setScaleY(double v);
    void setScale(double v) { setScaleX(v); setScaleY(v); }
    void setRotation(double deg);
    void setAlpha(double v);
    void setVisible(bool v);
    void setMouseEnabled(bool v) { mouse_ = v; }

    // Tree
    DisplayObject* parent() const { return parent_; }
    Stage* stage() const { return stage_; }
    bool onStage() const { return stage_ != nullptr; }
    const std::vector<ObjPtr>& children() const { return children_; }
    void addChild(ObjPtr child);             // on top
    void addChildAt(ObjPtr child, size_t index);
    void removeChild(DisplayObject* child);  // no-op when it is not a child
    void removeFromParent();
    void raiseChild(DisplayObject* child);   // to the top of the stacking order
    void raiseToTop();                       // raise this object within its parent
    DisplayObject* childByName(std::string_view n) const;     // direct children only
    DisplayObject* findByName(std::string_view n) const;      // depth first, this subtree
    ObjPtr ptr() { return shared_from_this(); }
    size_t indexOf(const DisplayObject* child) const;

    // Geometry. Local content bounds are in this object's own coordinates (before its transform).
    Affine localTransform() const { return Affine::make(x_, y_, sx_, sy_, rot_); }
    Affine stageTransform() const;
    Point globalToLocal(double sx, double sy) const;
    Point localToGlobal(double lx, double ly) const;
    virtual Rect contentBounds() const;  // own drawing plus children, local coordinates
    Rect boundsIn(const DisplayObject* space) const;  // this object's bounds in another's space
    Rect stageBounds() const;                         // also for invisible objects
    double width() const;                             // drawn size in the parent's space
    double height() const;
    void setWidth(double w);  // scales so the drawn size becomes w
    void setHeight(double h);

    // Shape-accurate point test (alpha of what is drawn, masks honoured); invisible objects draw
    // nothing and are never hit. With shape = false the stage bounds decide.
    bool hitTestPoint(double stageX, double stageY, bool shape = true) const;
    // Bounding boxes on the stage overlap with a positive area (touching is not overlapping).
    bool hitTestObject(const DisplayObject& other) const;

    // Masks and filters: a masked or filtered object is composed once into a cached image.
    void setMask(const ObjPtr& m);
    DisplayObject* mask() const { return mask_.lock().get(); }
    bool isMask() const { return !maskOf_.expired(); }
    void setFilters(std::vector<BevelFilter> f);
    const std::vector<BevelFilter>& filters() const { return filters_; }
    bool composed() const { return !mask_.expired() || !filters_.empty(); }
    // The composed image and where it stands, in the parent's coordinates (logical pixels), with the
    // change stamps of what it was made from (see changed()).
    struct Cache {
        ImagePtr image;
        Rect rect;
        uint64_t treeStamp = 0, maskStamp = 0;
    };
    const Cache& composedCache() const;
    // Brings every stale composed cache of what `root` shows up to date, several at once (each is made
    // on its own): what drawing would otherwise do one by one. Returns how many were made.
    static size_t composeStale(const DisplayObject& root, unsigned threads);

    // Pointer listeners (bubbling) and per-frame ticks, attached while the subscription is kept (and
    // the object lives).
    Subscription on(PointerType type, PointerHandler h);
    bool hasListeners(PointerType type) const;
    Subscription onTick(TickHandler h);
    // A tick that runs only on frames where the pointer is held or input came in: a per-frame look at
    // the pointer (a drag polled each frame) that has nothing to do otherwise. A resting screen whose
    // only ticks are such lets the frames stop.
    Subscription onPointerTick(TickHandler h);

    // The content drawn by this object itself (bitmaps): the image and its local placement, and
    // whether a local point falls on a drawn pixel of it.
    virtual const Image* ownImage() const { return nullptr; }
    virtual Rect ownRect() const { return {}; }
    bool ownImageHit(double lx, double ly) const;

protected:
    // Something drawn changed (its visibility: `visibility`). The object and every object above it
    // take a new change stamp: one number counted up for the whole process, so a stamp once seen
    // never comes back, whatever is added, changed or taken away afterwards.
    void changed(bool visibility = false);
    friend class Stage;
    friend class Clip;
    int timelineSlot_ = -1;  // which designed child of the parent clip this is; -1: added by code

private:
    void setStageRecursive(Stage* s);
    bool hitLocal(double lx, double ly) const;

    Kind kind_;
    std::string name_, symbol_;
    double x_ = 0, y_ = 0, sx_ = 1, sy_ = 1, rot_ = 0, alpha_ = 1;
    bool visible_ = true, mouse_ = true;
    DisplayObject* parent_ = nullptr;
    Stage* stage_ = nullptr;
    std::vector<ObjPtr> children_;
    std::weak_ptr<DisplayObject> mask_, maskOf_;
    std::vector<BevelFilter> filters_;
    mutable Cache cache_;
    uint64_t treeStamp_;  // the latest change in this object or anything under it
    bool cacheCurrent() const;

    HookList<PointerHandler, PointerType> listeners_;
    HookList<TickHandler, bool> ticks_;  // with whether each is a pointer tick
    friend struct Dispatch;
};

class Container : public DisplayObject {
public:
    Container() : DisplayObject(Kind::Container) {}
};

class Bitmap : public DisplayObject {
public:
    Bitmap(ImagePtr img, double regX, double regY, double pixelScale = kContentScale);
    const Image* ownImage() const override { return img_.get(); }
    Rect ownRect() const override;  // local logical rectangle covered by the image
    const ImagePtr& imagePtr() const { return img_; }

private:
    ImagePtr img_;
    double regX_, regY_, pixelScale_;
};

// An invisible rectangle with bounds: it draws nothing and never takes pointer events.
class Box : public DisplayObject {
public:
    explicit Box(Rect r);
    Rect ownRect() const override { return rect_; }

private:
    Rect rect_;
};

class TextField : public DisplayObject {
public:
    TextField() : DisplayObject(Kind::Text) {}
    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }

private:
    std::string text_;
};

// A timeline clip: numbered frames from 1, optional labels, children that stand on some frames and
// move by keyframes, and frame scripts run on entering a frame.
class Clip : public DisplayObject {
public:
    Clip(std::shared_ptr<const ClipDef> def, SymbolFactory* factory);
    int currentFrame() const { return frame_; }
    int totalFrames() const { return def_->frames; }
    bool playing() const { return playing_; }
    std::optional<int> frameOf(const std::string& label) const;
    std::string currentLabel() const;  // the label of the current frame, or ""
    void stop() { playing_ = false; }
    void play() { playing_ = true; }
    // Moves to a frame and stops there. Moving to the frame already shown changes nothing and runs no
    // frame script. Out-of-range frames are clamped.
    void gotoAndStop(int frame);
    bool gotoAndStop(const std::string& label);
    // Runs when the clip enters the frame (after its designed children are in place).
    void setFrameScript(int frame, std::function<void()> fn);
    bool hasFrameScripts() const { return !scripts_.empty(); }
    void advance();  // one tick of playback
    const ClipDef& def() const { return *def_; }
    // Builds frame 1's content; called once when the clip is created.
    void init();

private:
    void showFrame(int frame);
    void applyKeys(DisplayObject& obj, const ClipChildDef& cd, int frame);
    std::shared_ptr<const ClipDef> def_;
    SymbolFactory* factory_;
    int frame_ = 0;
    bool playing_ = false;
    std::map<int, std::function<void()>> scripts_;
};

}  // namespace wob
