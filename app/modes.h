#pragma once
// The play modes of the game, made by the program and handed to the root controller, which keeps them
// for its life: every way of running the game (headless, a window, a browser) makes them here.
#include <memory>
#include <vector>

#include "shell/mode.h"

namespace wob {

// The jigsaw puzzles, the simple puzzles and the matching game, in the order of the mode menu.
std::vector<std::unique_ptr<Mode>> makeModes();

}  // namespace wob
