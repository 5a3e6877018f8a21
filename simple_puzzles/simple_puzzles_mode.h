#pragma once
// The simple puzzle mode: 14 levels pz1..pz14 in which pieces come into view one at a time and the
// child drags the piece that is shown onto its slot. One engine serves every level, driven by the
// level's row of the catalogue (simple_puzzles/catalogue.h) and its own designed screen.
#include <optional>
#include <string>
#include <vector>

#include "shell/play_mode.h"
#include "simple_puzzles/catalogue.h"

namespace wob {

namespace simple {

// One piece of a level.
struct PieceState {
    double returnX = 0, returnY = 0;  // its return position, stage pixels
    Feedback::PopIn popIn;            // its pop-in as it was shown
    Subscription pickUp, drop;        // its pick-up and drop handlers, detached once it is placed
};

// The fields of one level, reset by its screen's set-up on every entry.
struct LevelState {
    int placed = 0;      // pieces placed
    int firstPiece = 0;  // two-piece levels: which piece the first-piece draw showed, 1 or 2
    Numbered<PieceState, kMaxPieces> pieces;
};

}  // namespace simple

class SimplePuzzleMode : public PlayMode<simple::LevelState, simple::kLevelCount> {
public:
    void registerScreens(GameRoot& root) override;
    void requirements(std::vector<Requirement>& out) const override;
    // A level leads to the menu and to the level its Next names.
    void links(const std::string& label, ScreenLinks& out) const override;
    // Every level in one pack, "simple".
    std::optional<ScreenPack> packOf(const std::string& label) const override;
    // The shown piece that is not yet placed, onto its own slot.
    std::optional<HintMove> hint() const override;
    // Placed pieces on their slots and counted, one loose piece shown at a time, the won screen's buttons.
    void invariants(std::vector<std::string>& problems) const override;

private:
    DisplayObject* piece(int k) const;
    int shownLevel() const;  // 0: none

    // ---- the level screen ----
    void setup(int n);
    void attachPiece(int n, int k);
    void setVisible(const std::string& name, bool v);
    void showAtAppearancePoint(int n, int k);
    void drawFirstPiece(int n);
    void showSecondPiece(int n);

    // ---- pick-up and drop ----
    void pickUp(int k);
    void drop(int n, int k);
    bool dropCounts(int k) const;  // a drop of piece k where it is now would place it

    // ---- the win and the two buttons ----
    void countPlacement(int n);
    void toMenu(int n);
    void toNextLevel(int n);
};

}  // namespace wob
