#pragma once
// The game's sounds, one row each: what the sound marks (its role, by which code plays it), its asset
// name (the key in assets/manifest/sounds.json and the recipe assets/sounds/<name>.json) and how long
// the game's design wants it. The feedback plays a role's sound, the shell requires every row of the
// content, the browser build packs the title's sound with the title, and the tests take the sounds
// from the manifest and hold each one to its row (its length; a jingle's loudness above the
// one-shots'). A new sound is a row here, its recipe and its manifest entry.
// Header only, so the build-time tools' tests read it without the game.
#include <string_view>

namespace wob {

enum class SoundRole {  // Jingle stays last: the check below counts the roles up to it
    Balloon,  // a screen coming up; a piece picked up or kept where it was dropped
    Pop,      // pieces scattered or springing out; a piece going back
    Placed,   // a piece snapping home
    Wrong,    // a drop that does not count
    Jingle,   // a won level (the one sound that is not a one-shot: it plays on its own channel)
};

struct GameSound {
    SoundRole role;
    std::string_view name;
    double minSeconds, maxSeconds;
};

inline constexpr GameSound kSounds[] = {
    {SoundRole::Balloon, "s_balon", 0.3, 0.5},
    {SoundRole::Pop, "pecah", 0.15, 0.3},
    {SoundRole::Placed, "s_jadipz", 0.2, 0.4},
    {SoundRole::Wrong, "tidako", 0.3, 0.5},
    {SoundRole::Jingle, "yey", 2.0, 3.0},
};

// The row of a role (every role has one) and of an asset name (nullptr for a name not in the table).
constexpr const GameSound& soundOf(SoundRole role) {
    for (const GameSound& s : kSounds)
        if (s.role == role) return s;
    return kSounds[0];  // unreachable while every role has its row (checked below)
}
constexpr const GameSound* soundNamed(std::string_view name) {
    for (const GameSound& s : kSounds)
        if (s.name == name) return &s;
    return nullptr;
}
constexpr std::string_view soundName(SoundRole role) { return soundOf(role).name; }

constexpr bool everyRoleHasOneRow() {
    for (int r = 0; r <= static_cast<int>(SoundRole::Jingle); ++r) {
        int rows = 0;
        for (const GameSound& s : kSounds) rows += s.role == static_cast<SoundRole>(r);
        if (rows != 1) return false;
    }
    return true;
}
static_assert(everyRoleHasOneRow(), "every sound role needs exactly one row in kSounds");

}  // namespace wob
