#pragma once
// Scripted play: one command a line, `#` starts a comment.
//   tap NAME | press X Y | move X Y | release X Y | drag NAME X Y | wait SECONDS | key back|menu
//   screenshot FILE | dump | goto LABEL (jump straight to a screen, for reproducing a report)
// The trace goes out one JSON object a line, each with "t" (seconds since launch) and "ev".
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/script_syntax.h"

namespace wob {

class HeadlessGame;

// Parses a script of the commands above; lines it cannot read are reported in `errors` ("line N: ...").
std::vector<ScriptCommand> parseScript(const std::string& text, std::vector<std::string>& errors);

// Plays a script on a started game, writing the trace. Returns the number of lines that failed.
int runScript(HeadlessGame& game, const std::string& text, std::ostream& trace);

// One line of the trace as text, whatever text it carries.
std::string traceText(const nlohmann::json& line);

// Attaches the trace to everything the game does (screens, sounds, ads, log lines, files, quit).
void traceGame(HeadlessGame& game, std::ostream& trace);

}  // namespace wob
