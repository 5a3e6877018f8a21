#pragma once
// The simple puzzle levels: everything that tells one level from another. All behaviour lives in
// the one engine (simple_puzzles_mode.cpp); a level is that engine with one row of this table and its
// own designed screen pz<N>. A new level is a row here and its screen.
#include <array>
#include <cstddef>

namespace wob::simple {

enum class Group { TwoPiece, ThreePiece, FourPiece };

struct Level {
    int level;                // N: the screen pz<N>, the buttons btn_kembalipzbiasa_<N> and btnnextcp_<N>
    Group group;
    int pieces;               // pc1 .. pc<pieces>, each with its slot tempatpc<k>
    int winCount;             // placed pieces that win the level
    bool menuInterstitial;    // Menu asks for an interstitial before it leaves
    bool menuStopsAllSounds;  // Menu stops all sounds after the jingle channel
    bool nextInterstitial;    // Next asks for an interstitial before it leaves
    int nextTarget;           // the level Next moves to
};

inline constexpr auto kCatalogue = std::to_array<Level>({
    {1, Group::TwoPiece, 2, 2, false, false, false, 2},
    {2, Group::TwoPiece, 2, 2, true, false, false, 3},
    {3, Group::TwoPiece, 2, 2, false, false, false, 4},
    {4, Group::ThreePiece, 3, 3, true, true, true, 5},
    {5, Group::ThreePiece, 3, 3, true, true, false, 6},
    {6, Group::ThreePiece, 3, 3, false, true, false, 7},
    {7, Group::ThreePiece, 3, 3, true, true, false, 8},
    {8, Group::ThreePiece, 3, 3, true, true, true, 9},
    {9, Group::FourPiece, 4, 4, false, true, false, 10},
    {10, Group::FourPiece, 4, 4, true, true, false, 11},
    {11, Group::FourPiece, 4, 4, false, true, false, 12},
    {12, Group::FourPiece, 4, 4, true, true, true, 13},
    {13, Group::FourPiece, 4, 4, false, true, false, 14},
    // After the last level the player goes on from level 3.
    {14, Group::FourPiece, 4, 4, false, true, false, 3},
});

inline constexpr int kLevelCount = int(kCatalogue.size());

// Two-piece levels draw which piece comes first and show both at the appearance point; the others
// show pc1, pc2, ... in order, each where the screen design puts it.
constexpr bool randomFirst(const Level& l) { return l.group == Group::TwoPiece; }

constexpr const Level& level(int n) { return kCatalogue[size_t(n - 1)]; }

// Constants the levels share.
inline constexpr double kAppearX = 373.8, kAppearY = 209.75;  // appearance point of two-piece levels
inline constexpr double kPiecePopIn = 2;                       // seconds
inline constexpr double kNextPopIn = 3;                        // seconds
inline constexpr double kSnapWidth = 209.55, kSnapHeight = 149.55;  // piece 4 once placed
inline constexpr int kMaxPieces = 4;

// The table is consistent with itself: rows in level order, group and counts agree.
constexpr bool consistent() {
    for (int i = 0; i < kLevelCount; ++i) {
        const Level& l = kCatalogue[size_t(i)];
        int groupPieces = l.group == Group::TwoPiece ? 2 : l.group == Group::ThreePiece ? 3 : 4;
        if (l.level != i + 1 || l.pieces != groupPieces || l.winCount != l.pieces) return false;
        if (l.nextTarget < 1 || l.nextTarget > kLevelCount) return false;
    }
    return true;
}
static_assert(consistent(), "the simple puzzle table disagrees with itself");

}  // namespace wob::simple
