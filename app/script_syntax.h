#pragma once
// What the headless runner and the real-time player share of a play script: its words, how a script
// file is read, and where a script's finger takes a named object.
//
// One command a line, words split by blanks, `#` starts a comment. Each runner says which commands it
// knows and how many arguments each takes; the arguments every runner reads alike (coordinates,
// seconds, keys) are checked here, so a bad line is refused before anything plays.
#include <optional>
#include <string>
#include <vector>

#include "engine/geometry.h"

namespace wob {

class DisplayObject;
class Stage;

// What a script may hold. A script is written by hand or by a small generator; these bounds are far
// beyond any of them and keep a wrong file (a log, a picture, a device) from being read or run.
constexpr size_t kScriptMaxBytes = size_t(1) << 20;
constexpr int kScriptMaxLines = 100000;
constexpr size_t kScriptMaxLineBytes = 4096;
// The longest wait a line may ask for. Every animation, sound and delay of the game is over within
// seconds, so an hour is more than any screenshot or play-through needs, and headless it is 216000
// frames, a few seconds of work.
constexpr double kScriptMaxSeconds = 3600;
// The most a whole script may wait, all its waits together: while a finger is held the game ticks
// every frame, so this bounds what a headless run can cost (two hours of play, about two seconds of
// work) and how long a window's script can go on.
constexpr double kScriptMaxTotalSeconds = 2 * 3600;
// How far from the stage a script's finger may go: any point a finger could reach on any screen,
// with room to spare, and small enough that a drag's steps towards it stay exact.
constexpr double kScriptMaxCoordinate = 1e6;

struct ScriptCommand {
    int line = 0;
    std::string name;
    std::vector<std::string> args;
};

struct ScriptSyntax {
    const char* name;
    int minArgs, maxArgs;
};

// The commands of `text` the runner knows; lines it cannot read are reported in `errors`
// ("line N: ...") and left out. A text beyond the bounds above runs nothing: one error says why
// ("the script is larger ..." or "line N: the script has more ...").
std::vector<ScriptCommand> parseScript(const std::string& text, const std::vector<ScriptSyntax>& known,
                                       std::vector<std::string>& errors);

// A whole finite number, as a script writes it.
bool scriptNumber(const std::string& s, double& out);

// Reads a script file (a regular file, a pipe, standard input) of at most kScriptMaxBytes; false and
// the reason otherwise.
bool readScriptFile(const std::string& path, std::string& text, std::string& error);

// The topmost object of that name under `root`, as a finger would find it: only among those shown,
// unless `shownOnly` is false.
DisplayObject* topmostNamed(DisplayObject* root, const std::string& name, bool shownOnly = true);
// A tap on it lands at `tapPoint` (shell/game_root.h): where a press reaches it. A drag takes it: where a press reaches it, else a point of its own drawn shape (a piece that
// lies under another is still taken by the mode that looks for it under the pointer).
std::optional<Point> dragPointOf(const Stage& stage, const DisplayObject* o);
// The error of a tap or a drag that found nothing to take: none of that name shown (`found` null), or
// one no finger can reach.
std::string notTakenText(const DisplayObject* found, const std::string& name, const std::string& screen);

}  // namespace wob
