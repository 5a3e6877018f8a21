#pragma once
// The form every play mode takes: a mode whose screens the root sets up, a probe that tests and the
// gallery ask, and one record of fields for each of its levels (or puzzles), reached by the game's
// own level number N.
#include <cstddef>

#include "shell/game_root.h"
#include "shell/mode.h"
#include "shell/numbered.h"
#include "shell/probe.h"

namespace wob {

template <class State, size_t LevelCount>
class PlayMode : public Mode, public ModeProbe {
public:
    // Level N's fields (N from 1).
    State& state(int n) { return levels_.of(n); }
    const State& state(int n) const { return levels_.of(n); }

protected:
    GameRoot& root() const { return *root_; }

    GameRoot* root_ = nullptr;  // the game whose screens it set up (registerScreens)
    Numbered<State, LevelCount> levels_;
};

}  // namespace wob
