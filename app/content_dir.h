#pragma once
// Where the program finds its baked content (the manifest, the textures, the sounds).
#include <filesystem>
#include <string>
#include <vector>

namespace wob {

// The environment variable that names the content folder when --content does not.
inline constexpr const char* kContentEnv = "WOBBLE_PUZZLES_CONTENT";
// The exit code of a program that finds no content anywhere it looked.
inline constexpr int kNoContentExit = 66;

struct ContentPlaces {
    std::string asked;             // --content, or empty
    std::string env;               // the environment variable's value, or empty
    std::filesystem::path programDir;
    std::string installedFromBin;  // the installed content relative to the program's folder
};

struct ContentFound {
    std::string dir;                 // empty: no place held content
    std::vector<std::string> tried;  // every place looked at, in order, with where it came from
};

// A folder asked for (--content, else the environment variable) is the only one looked at: a wrong
// choice is reported rather than quietly replaced. With none asked for: next to the program (a build
// tree), then the installed folder beside it, so a prefix can be moved as a whole.
ContentFound findContent(const ContentPlaces& places);

// The folder the running program is in.
std::filesystem::path programDir(const char* argv0);

// One line for the player: which places were tried and how to name another.
std::string noContentMessage(const ContentFound& found);

}  // namespace wob
