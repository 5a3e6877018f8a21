#pragma once
// What tests, the gallery and long automatic play-throughs ask of the game, and the game itself never
// does: the next move towards winning the screen shown, and the rules the modes' state keeps. Each
// mode answers for its own screens.
#include <optional>
#include <string>
#include <vector>

#include "engine/pointing.h"

namespace wob {

class GameRoot;

// One move a child could make: press at `from`, slide to `to`, release (a tap when they are equal).
struct HintMove {
    Point from, to;
};

class ModeProbe {
public:
    virtual ~ModeProbe() = default;
    // The next move towards winning the screen shown, if it is this mode's and a move is possible now.
    virtual std::optional<HintMove> hint() const = 0;
    // The rules the mode's state keeps on the screen shown, if it is this mode's (placed counts, carried
    // pieces, a won level's buttons): each one found broken is added to `problems` as a sentence.
    virtual void invariants(std::vector<std::string>& problems) const = 0;
};

// What a child could do next to win the screen shown (none: nothing to do now).
std::optional<HintMove> hint(const GameRoot& root);
// Every rule of the modes' state found broken on the screen shown (empty: all is well).
std::vector<std::string> invariants(const GameRoot& root);

}  // namespace wob
