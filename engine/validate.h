#pragma once
// The designed content checked against what the game's code reaches by name (at build time and at
// load), so a design mistake is a clear message, never a crash in play.
#include <string>
#include <vector>

#include "engine/manifest.h"

namespace wob {

// What the game's code reaches by name; checked at build time and at load.
struct Requirement {
    std::string screen;    // "" for a symbol or sound requirement
    std::string instance;  // instance name on that screen
    std::string symbol;    // a symbol that must exist (or the instance's required symbol kind)
    int minFrames = 0;     // for clips
    std::string sound;
};
std::vector<std::string> validate(const Manifest& m, const std::vector<Requirement>& reqs);

}  // namespace wob
