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

// The content's files on disk, each picture the manifest shows and each of its sounds: a plain file
// of a sane size with a whole header and end (what start-up looks at, a fraction of a millisecond a
// file), or, with `decode`, each picture decoded whole. One message a damaged file, naming it
// relative to `contentDir`: "art/shell/btn_play@200.png: cut short".
std::vector<std::string> checkContentFiles(const Manifest& m, const std::string& contentDir, bool decode);
// Those messages as the one line a start-up that meets them ends with.
std::string contentFaultsLine(const std::vector<std::string>& faults);
// Where a sound's file lies in the content folder.
std::string soundFileName(const std::string& sound);

}  // namespace wob
