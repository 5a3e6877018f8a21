#pragma once
// The frame loop's one policy, which the window, the browser and the headless runner all run: frame
// ticks on fixed slots, 60 a second; a tick only while the stage is busy (input waiting, a tween, a
// playing clip, a tick listener); a picture drawn only where something changed; and when nothing is
// due, nothing at all: the platform asks when the next pass is due and sleeps until then (or until
// input wakes it). The headless runner moves its manual clock and lets the same driver run what is due,
// so the tests run the loop a player runs.
#include <cstddef>
#include <functional>

#include "engine/platform.h"
#include "engine/stage.h"

namespace wob {

// What one pass of the loop did (for measurements).
struct FrameInfo {
    double start = 0, seconds = 0;  // on the platform clock
    double logic = 0;               // of which the stage's frame (input, tweens, clips, ticks)
    bool ticked = false;            // the stage ran a frame
    bool presented = false;         // a picture went to the output
    size_t pixels = 0;              // output pixels drawn anew
    size_t uploads = 0;             // images made ready for drawing (textures, scaled copies)
};

// Where a platform's picture of the stage goes.
class FrameOutput {
public:
    enum class Drawn {
        Yes,        // a picture went out
        Unchanged,  // the picture shown is this frame's already
        Later,      // the pass had taken long before drawing: the drawing is left to the next pass
    };
    struct Result {
        Drawn drawn = Drawn::Unchanged;
        size_t pixels = 0, uploads = 0;
    };
    virtual ~FrameOutput() = default;
    // Draws the stage where its picture changed since the one shown, or all of it (`whole`). With
    // `mayWait` the output may answer Later when the pass, begun at `passStart` on the platform clock,
    // has already taken much of a frame's time.
    virtual Result draw(Stage& stage, bool whole, double passStart, bool mayWait) = 0;
    // A picture is due at every slot, changed or not (something drawn over the game moves by itself).
    virtual bool drawsEverySlot() const { return false; }
};

class FrameDriver {
public:
    static constexpr double kPeriod = 1.0 / Stage::kTickRate;
    // A slot is taken this early: a display's own frames (a browser's animation frames) come a little
    // before or after the moment asked for.
    static constexpr double kSlack = 0.002;

    // Without an output the picture counts as drawn whenever it changed (headless: nothing is shown
    // until a screenshot renders it).
    FrameDriver(Stage& stage, const Clock& clock, FrameOutput* output = nullptr);

    // The schedule starts again now, and the next picture is drawn whole.
    void restart();
    // The next picture is drawn whole (the output lost or changed its pixels).
    void redrawWhole() { whole_ = true; }
    // When the next pass has work to do: the next slot while the stage is busy or a picture is due,
    // infinity while the game rests.
    double nextDue() const;
    // Runs the pass that is due now, if one is: true, with what it did in `info`.
    bool runDue(FrameInfo* info = nullptr);
    // One pass now, whatever the schedule: the stage's frame if it is busy, the drawing if anything
    // changed (benchmarks and window tests step the window with it).
    FrameInfo pass();

    const Stage& stage() const { return stage_; }

private:
    bool drawDue() const;

    Stage& stage_;
    const Clock& clock_;
    FrameOutput* output_;
    double next_ = 0;        // the next slot of the schedule
    bool whole_ = true;      // the next picture is drawn whole
    bool drewLater_ = false; // the last pass left its drawing to the next one
};

}  // namespace wob
