#pragma once
// The words of a play script, shared by the headless runner and the real-time player: one command a
// line, words split by blanks, `#` starts a comment. Each runner says which commands it knows and how
// many arguments each takes; the arguments every runner reads alike (coordinates, seconds, keys) are
// checked here, so a bad line is refused before anything plays.
#include <string>
#include <vector>

namespace wob {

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
// ("line N: ...") and left out.
std::vector<ScriptCommand> parseScript(const std::string& text, const std::vector<ScriptSyntax>& known,
                                       std::vector<std::string>& errors);

// A whole finite number, as a script writes it.
bool scriptNumber(const std::string& s, double& out);

}  // namespace wob
