#include "app/script_syntax.h"

#include <cmath>
#include <sstream>

namespace wob {

bool scriptNumber(const std::string& s, double& out) {
    try {
        size_t used = 0;
        out = std::stod(s, &used);
        return used == s.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

namespace {

// The arguments of a command whose count is right: numbers where numbers go, seconds within an hour.
bool argumentsRead(const ScriptCommand& c) {
    double d = 0;
    const auto& a = c.args;
    if (c.name == "press" || c.name == "move" || c.name == "release")
        return scriptNumber(a[0], d) && scriptNumber(a[1], d);
    if (c.name == "drag") return scriptNumber(a[1], d) && scriptNumber(a[2], d);
    if (c.name == "wait" || c.name == "circle") return scriptNumber(a.back(), d) && d >= 0 && d <= 3600;
    if (c.name == "await" && a.size() == 2) return scriptNumber(a[1], d) && d >= 0 && d <= 3600;
    if (c.name == "key") return a[0] == "back" || a[0] == "menu";
    if (c.name == "cpu") return a[0] == "begin" || a[0] == "end";
    return true;
}

}  // namespace

std::vector<ScriptCommand> parseScript(const std::string& text, const std::vector<ScriptSyntax>& known,
                                       std::vector<std::string>& errors) {
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string raw;
    for (int n = 1; std::getline(in, raw); ++n) {
        if (auto h = raw.find('#'); h != std::string::npos) raw.resize(h);
        std::istringstream words(raw);
        ScriptCommand c;
        c.line = n;
        if (!(words >> c.name)) continue;
        for (std::string w; words >> w;) c.args.push_back(w);
        auto bad = [&](const std::string& why) { errors.push_back("line " + std::to_string(n) + ": " + why); };
        const ScriptSyntax* syntax = nullptr;
        for (auto& s : known)
            if (c.name == s.name) syntax = &s;
        if (!syntax) {
            bad("unknown command \"" + c.name + "\"");
            continue;
        }
        const int count = int(c.args.size());
        if (count < syntax->minArgs || count > syntax->maxArgs) {
            const int want = syntax->minArgs;
            bad(syntax->minArgs == syntax->maxArgs
                    ? c.name + " takes " + std::to_string(want) + " argument" + (want == 1 ? "" : "s")
                    : c.name + " takes " + std::to_string(want) + " to " + std::to_string(syntax->maxArgs) +
                          " arguments");
            continue;
        }
        if (!argumentsRead(c)) {
            bad(c.name + ": bad argument");
            continue;
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace wob
