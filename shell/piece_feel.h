#pragma once
// How a piece feels in the hand, in every mode. Carried, it is lifted: a little larger, with a soft
// shadow under it. Over the place where its drop would count, that place glows. Let go in the wrong
// place, it wobbles where it lands; a jigsaw piece that snaps home sparkles there. All of it is only
// drawn: no position, timing, sound or stacking that the modes keep changes, and the objects it adds
// go when the screen does.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/stage.h"
#include "engine/subscription.h"

namespace wob {

class PieceFeel {
public:
    // `alive` is told of each life clip it adds (they play while a child is about).
    PieceFeel(Stage& stage, SymbolFactory& symbols, std::function<void(DisplayObject&)> alive = nullptr)
        : stage_(stage), symbols_(symbols), alive_(std::move(alive)) {}
    PieceFeel(const PieceFeel&) = delete;
    PieceFeel& operator=(const PieceFeel&) = delete;

    static constexpr double kLift = 1.05;           // a carried piece's size against its own
    static constexpr double kWobbleSeconds = 0.4;   // "not there": rotation only, back to the piece's own
    static constexpr double kWobbleDegrees = 9;
    static constexpr double kSparkleSeconds = 0.55;
    static constexpr const char* kShadow = "fx_lift_shadow";
    static constexpr const char* kGlow = "fx_target_glow";
    static constexpr const char* kSparkle = "fx_sparkle";
    static constexpr const char* kRing = "life_next_glow";
    // The symbols it makes, for the screens that carry pieces.
    static std::vector<std::string> symbols() { return {kShadow, kGlow, kSparkle, kRing}; }

    // A piece is taken. It is lifted until it is put down, with a shadow unless `shadow` is false (the
    // jigsaw draws its pieces' own); while `counts()` says a drop would count at `place`, that place
    // glows. Every frame follows the piece.
    void lift(DisplayObject* piece, DisplayObject* place, std::function<bool()> counts, bool shadow = true);
    // The piece is let go: at its own size again, no shadow, no glow. Before the drop is judged, so the
    // drop meets the piece as the rules know it.
    void putDown();
    DisplayObject* lifted() const { return piece_.lock().get(); }
    bool glowing() const { return !glow_.expired(); }
    DisplayObject* shadow() const { return shadow_.lock().get(); }

    // A stage point moved so that a hit test against the lifted piece answers as the piece at its own
    // size would (a drop is judged on the piece as the rules know it).
    Point asIfPutDown(const DisplayObject& piece, Point stagePoint) const;

    void wobble(DisplayObject* piece);
    // A short burst of sparkles from a point of `parent` (its coordinates), above what it holds.
    void sparkle(DisplayObject* parent, double x, double y);

    // Once `button`'s pop-in (`popIn`, one of its tweens) has ended, a soft ring swells out from under
    // it, again and again, asking for the tap; the button's own scale is left as it is.
    void inviteTap(DisplayObject* button, TweenHandle popIn, double endScale);
    // The box a button popped in to `endScale` and its ring take on the stage.
    static Rect invitingBox(const DisplayObject& button, double endScale);

    // The screen goes: everything added goes with it.
    void screenLeft();
    // Whether an object on the display is one it added for the screen shown (a shadow, a glow,
    // sparkles), named "feel_...".
    bool owns(const DisplayObject* o) const;

    // Follows the lifted piece now (a piece moved by its own tick, after the stage's).
    void follow();

private:
    ObjPtr make(const char* symbol, const char* name);
    std::vector<std::weak_ptr<DisplayObject>> added_;

    Stage& stage_;
    SymbolFactory& symbols_;
    std::function<void(DisplayObject&)> alive_;
    Subscription invite_;  // waits for the pop-in of the button to invite a tap on
    std::weak_ptr<DisplayObject> piece_, place_, shadow_, glow_;
    std::function<bool()> counts_;
    double ownScaleX_ = 1, ownScaleY_ = 1;
    Subscription follow_;
    struct Wobble {
        std::weak_ptr<DisplayObject> piece;
        double rotation = 0, start = 0;
        Subscription tick;
    };
    std::vector<std::unique_ptr<Wobble>> wobbles_;
    struct Burst {
        std::weak_ptr<DisplayObject> group;
        double start = 0;
        Subscription tick;
    };
    std::vector<std::unique_ptr<Burst>> bursts_;
};

}  // namespace wob
