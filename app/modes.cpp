/*
 * Makes a new set of modes on each call, in the order jigsaw, simple puzzles, matching, and hands
 * their ownership to the caller.
 */
#include "app/modes.h"

#include "jigsaw/jigsaw_mode.h"
#include "matching/matching_mode.h"
#include "simple_puzzles/simple_puzzles_mode.h"

namespace wob {

std::vector<std::unique_ptr<Mode>> makeModes() {
    std::vector<std::unique_ptr<Mode>> modes;
    modes.push_back(std::make_unique<JigsawMode>());
    modes.push_back(std::make_unique<SimplePuzzleMode>());
    modes.push_back(std::make_unique<MatchingMode>());
    return modes;
}

}  // namespace wob
