#pragma once
// The matching mode: levels dp1 to dp11. Four animals spring out to their rest positions, and once the
// start delay has passed the child drags each one onto its own place. A drop counts when the piece's
// hit box overlaps its target's hit box; otherwise the piece goes back with the wrong sound. The fourth
// placement wins the level. One routine serves all eleven levels, driven by the level's row of the
// catalogue (matching/catalogue.h) and its own designed screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matching/catalogue.h"
#include "shell/play_mode.h"

namespace wob {

namespace matching {

// One piece of a level: its move and release handlers, from the end of the start delay until it is
// placed.
struct PieceState {
    Subscription move, release;
};

// One level's fields. The set-up resets them on every entry; nothing is carried between visits.
struct LevelState {
    int ticksLeft = 0;        // frame ticks left before play begins
    int placed = 0;           // pieces placed on this visit
    Subscription startDelay;  // the start delay on the stage tick, while it runs
    Subscription next, back;  // the two ways out
    Numbered<PieceState, kPieces> pieces;
};

}  // namespace matching

class MatchingMode : public PlayMode<matching::LevelState, matching::kLevelCount> {
public:
    void registerScreens(GameRoot& root) override;
    void requirements(std::vector<Requirement>& out) const override;
    // A level leads on by Next and back by Back.
    void links(const std::string& label, ScreenLinks& out) const override;
    // Every level in one pack, "matching".
    std::optional<ScreenPack> packOf(const std::string& label) const override;
    // A resting piece that play lets be taken, onto its own target.
    std::optional<HintMove> hint() const override;
    // Placed pieces on their targets and counted, nothing carried before play, the won screen's buttons.
    void invariants(std::vector<std::string>& problems) const override;

private:
    DisplayObject* at(const std::string& instance) const;
    int shownLevel() const;  // 0: none

    void setup(int n);
    void countDown(int n);
    void onPieceMove(int n, int k);
    void onPieceRelease(int n, int k);
    void countPlacement(int n);
    void toNextLevel(int n);
    void toMenu(int n);
    void leave(int n, bool interstitial, std::string_view to);
};

}  // namespace wob
