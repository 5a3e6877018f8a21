/*
 * Turns script text into checked commands and finds the objects they name. parseScript takes each
 * line through size, known word, argument count and argument values, in that order, and later
 * steps rely on earlier ones. A bad line is reported and left out, while breaking a limit on the
 * whole script empties the result, so nothing runs. The functions at the end serve the running
 * script: topmostNamed finds an object, dragPointOf a point to take it by, and notTakenText words
 * the failure.
 */
#include "app/script_syntax.h"

#include <cmath>
#include <sstream>

#include "engine/read_file.h"
#include "engine/pointing.h"

namespace wob {

// The whole word must be used up: "12abc" stops after 2 of 5 characters and is refused. "1e999"
// makes std::stod throw, and "inf" and "nan" parse but aren't finite. `out` may have been changed
// even when the result is false.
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

bool coordinate(const std::string& s) {
    double d = 0;
    return scriptNumber(s, d) && std::fabs(d) <= kScriptMaxCoordinate;
}

bool seconds(const std::string& s) {
    double d = 0;
    return scriptNumber(s, d) && d >= 0 && d <= kScriptMaxSeconds;
}

// The seconds a command read already waits at most (0 for one that does not wait).
double waitOf(const ScriptCommand& c) {
    // Called only once argumentsRead has passed the command, so the number parses and isn't
    // negative, and the running total never shrinks.
    double d = 0;
    if (c.name == "wait" || c.name == "circle" || (c.name == "await" && c.args.size() == 2))
        scriptNumber(c.args.back(), d);
    return d;
}

// The arguments of a command whose count is right: coordinates where coordinates go, seconds within
// the bound.
bool argumentsRead(const ScriptCommand& c) {
    // Indexing is unguarded: the count check in parseScript must come first, and a runner's table
    // must demand enough arguments for the commands named here.
    const auto& a = c.args;
    if (c.name == "press" || c.name == "move" || c.name == "release") return coordinate(a[0]) && coordinate(a[1]);
    if (c.name == "drag") return coordinate(a[1]) && coordinate(a[2]);
    if (c.name == "wait" || c.name == "circle") return seconds(a.back());
    if (c.name == "await" && a.size() == 2) return seconds(a[1]);
    if (c.name == "key") return a[0] == "back" || a[0] == "menu";
    if (c.name == "cpu") return a[0] == "begin" || a[0] == "end";
    return true;
}

}  // namespace

std::vector<ScriptCommand> parseScript(const std::string& text, const std::vector<ScriptSyntax>& known,
                                       std::vector<std::string>& errors) {
    std::vector<ScriptCommand> out;
    if (text.size() > kScriptMaxBytes) {
        errors.push_back("the script is larger than " + sizeText(kScriptMaxBytes));
        return out;
    }
    std::istringstream in(text);
    std::string raw;
    double waited = 0;
    for (int n = 1; std::getline(in, raw); ++n) {
        auto bad = [&](const std::string& why) { errors.push_back("line " + std::to_string(n) + ": " + why); };
        // Blank and comment lines count too. The commands read so far are dropped, so a script
        // that is too long doesn't play its first part.
        if (n > kScriptMaxLines) {
            bad("the script has more than " + std::to_string(kScriptMaxLines) + " lines");
            out.clear();
            return out;
        }
        // Measured before the comment is cut off, so a long comment alone can get a line refused.
        if (raw.size() > kScriptMaxLineBytes) {
            bad("longer than " + std::to_string(kScriptMaxLineBytes) + " bytes");
            continue;
        }
        // A `#` cuts the line even inside a word: "tap a#b" reads as "tap a".
        if (auto h = raw.find('#'); h != std::string::npos) raw.resize(h);
        std::istringstream words(raw);
        ScriptCommand c;
        c.line = n;
        if (!(words >> c.name)) continue;
        for (std::string w; words >> w;) c.args.push_back(w);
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
        // Two waits of 3600 come to exactly 7200 and pass; one more second refuses the whole
        // script.
        waited += waitOf(c);
        if (waited > kScriptMaxTotalSeconds) {
            bad("the script waits more than " + std::to_string(int(kScriptMaxTotalSeconds)) + " seconds in all");
            out.clear();
            return out;
        }
        out.push_back(std::move(c));
    }
    return out;
}

bool readScriptFile(const std::string& path, std::string& text, std::string& error) {
    return readBounded(path, kScriptMaxBytes, text, error);
}

// Walks the children from last to first, so a later sibling is found before an earlier one. An
// object is compared before its own children, so a parent wins over a child of the same name, and
// the starting object itself is never returned. A hidden object hides its whole subtree from a
// search of shown ones.
DisplayObject* topmostNamed(DisplayObject* o, const std::string& name, bool shownOnly) {
    if (!o || (shownOnly && !o->visible())) return nullptr;
    const auto& kids = o->children();
    // The index is unsigned, so it is tested before being lowered; an empty list skips the loop.
    for (size_t i = kids.size(); i-- > 0;) {
        DisplayObject* c = kids[i].get();
        if (shownOnly && !c->visible()) continue;
        if (c->name() == name) return c;
        if (auto* f = topmostNamed(c, name, shownOnly)) return f;
    }
    return nullptr;
}

std::string notTakenText(const DisplayObject* found, const std::string& name, const std::string& screen) {
    if (!found) return "no visible \"" + name + "\" on screen " + screen;
    return "\"" + name + "\" is on screen " + screen + ", but nowhere a finger can take it";
}

std::optional<Point> dragPointOf(const Stage& stage, const DisplayObject* o) {
    if (auto p = tapPoint(stage, o)) return p;
    return grabPoint(o);
}

}  // namespace wob
