#pragma once
// A little life at rest: on the screen shown, the clips whose symbols are named `life_...` (a mascot
// that blinks and waves, clouds that drift) play while a child is about, and stop a few seconds after
// the last touch. A clip with a `rest` label goes back to it (eyes open, arm down); any other stops
// where it is. Once they have stopped nothing is left to do, so a resting screen costs nothing. A clip
// that is not on show (a win effect still hidden) does not play.
#include <memory>
#include <vector>

#include "engine/display.h"
#include "engine/stage.h"
#include "engine/subscription.h"

namespace wob {

class Life {
public:
    explicit Life(Stage& stage) : stage_(stage) {}
    Life(const Life&) = delete;
    Life& operator=(const Life&) = delete;

    // A screen came up: its life clips play, for a few seconds from now.
    void screenShown(DisplayObject& screen);
    // A finger touched the screen: its life plays again, for a few seconds from now.
    void touched();
    // A life clip added to the screen shown (the glow ring of a Next button), from now on.
    void adopt(DisplayObject& clip);
    bool alive() const { return tick_.active(); }

    static constexpr double kSeconds = 6;  // of life after the last touch
    static bool isLife(const DisplayObject& o);

private:
    void wake();
    void rest();

    Stage& stage_;
    std::vector<std::weak_ptr<DisplayObject>> clips_;
    Subscription tick_;  // the clock that ends the life, while it plays
    double since_ = 0;
};

}  // namespace wob
