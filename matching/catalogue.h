#pragma once
// The matching levels as data: where each level's four pieces spring out to and come back to after
// a missed drop, how long the level waits before play begins, where its Next button leads and which of
// its two ways out asks for an interstitial. The pictures and their places are the screens' designed
// content.
#include <array>
#include <string_view>

#include "engine/stage.h"

namespace wob::matching {

constexpr int kPieces = 4;

// A rest position: whole stage pixels.
struct RestPosition {
    int x, y;
};
using RestLayout = std::array<RestPosition, kPieces>;  // pieces 1 to 4

// Layout A serves every level but level 10, which has layout B.
inline constexpr RestLayout kLayoutA{{{700, 200}, {231, 390}, {167, 119}, {714, 350}}};
inline constexpr RestLayout kLayoutB{{{700, 250}, {80, 390}, {100, 219}, {714, 350}}};

// Every level: the pieces spring out over half a second on a quintic ease-in, and Back leads to the menu.
constexpr double kSpringOutSeconds = 0.5;
constexpr std::string_view kBackScreen = "menu";

struct Level {
    int level;                // N, the suffix of the level's names
    std::string_view screen;  // dp<N>
    const RestLayout* rest;
    int startDelay;           // frame ticks before the pieces and Back take the pointer
    std::string_view next;    // where Next leads
    bool adAtNext;            // leaving by Next shows an interstitial
    bool adAtBack;            // leaving by Back shows an interstitial
};

inline constexpr auto kCatalogue = std::to_array<Level>({
    {1, "dp1", &kLayoutA, 40, "dp2", false, false},
    {2, "dp2", &kLayoutA, 40, "dp3", false, true},
    {3, "dp3", &kLayoutA, 40, "dp4", true, true},
    {4, "dp4", &kLayoutA, 40, "dp5", false, false},
    {5, "dp5", &kLayoutA, 40, "dp6", false, false},
    {6, "dp6", &kLayoutA, 40, "dp7", true, true},
    {7, "dp7", &kLayoutA, 40, "dp8", false, false},
    {8, "dp8", &kLayoutA, 40, "dp9", false, true},
    {9, "dp9", &kLayoutA, 40, "dp10", false, false},
    {10, "dp10", &kLayoutB, 40, "dp11", true, true},
    {11, "dp11", &kLayoutA, 40, "dp1", false, true},
});

inline constexpr int kLevelCount = int(kCatalogue.size());

constexpr const Level& level(int n) { return kCatalogue[size_t(n - 1)]; }
// Piece k's rest position in a level (k from 1).
constexpr RestPosition restOf(const Level& l, int k) { return (*l.rest)[size_t(k - 1)]; }

constexpr bool rowsInOrder() {
    for (int n = 1; n <= kLevelCount; ++n)
        if (kCatalogue[size_t(n - 1)].level != n) return false;
    return true;
}
static_assert(rowsInOrder(), "row N of the catalogue is level N");

// A piece can only be picked up once its spring-out has ended: the start delay, counted in frame ticks,
// lasts longer than the spring-out at the display's tick rate. The first tick comes in the very frame of
// the set-up, so play begins startDelay - 1 frames after the pieces set off. The engine relies on this
// and never has to stop a spring-out under the player's finger.
constexpr bool delaysOutlastSpringOut() {
    for (const Level& l : kCatalogue)
        if ((l.startDelay - 1) / Stage::kTickRate <= kSpringOutSeconds) return false;
    return true;
}
static_assert(delaysOutlastSpringOut(), "every start delay outlasts the spring-out");

}  // namespace wob::matching
