// Fuzzes the script parser and the trace: every command it accepts is one it knows with arguments it
// can run, within the bounds of a script, and whatever text a script holds becomes a trace line.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/script_runner.h"
#include "engine/text.h"

namespace {

double number(const std::string& s) {
    double d = 0;
    if (!wob::scriptNumber(s, d)) std::abort();
    return d;
}

void coordinate(const std::string& s) {
    if (!(std::fabs(number(s)) <= wob::kScriptMaxCoordinate)) std::abort();
}

// A line of text as the trace and standard error carry it: it must not throw, and the escaped form holds
// no control character.
void carried(const std::string& text) {
    wob::traceText({{"ev", "error"}, {"text", text}});
    for (unsigned char c : wob::escapedText(text))
        if (c < 0x20 || c == 0x7f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    auto cmds = wob::parseScript(text, errors);
    static const std::set<std::string> known = {"tap", "press", "move", "release", "drag", "wait",
                                                "key", "screenshot", "dump", "goto"};
    int last = 0;
    for (auto& c : cmds) {
        if (!known.count(c.name) || c.line <= last) std::abort();
        last = c.line;
        if (c.name == "wait") {
            double d = number(c.args.at(0));
            if (!(d >= 0 && d <= wob::kScriptMaxSeconds)) std::abort();
        }
        if (c.name == "press" || c.name == "move" || c.name == "release") {
            coordinate(c.args.at(0));
            coordinate(c.args.at(1));
        }
        if (c.name == "drag") {
            coordinate(c.args.at(1));
            coordinate(c.args.at(2));
        }
        for (auto& a : c.args) carried(a);
    }
    for (auto& e : errors) {
        if (e.rfind("line ", 0) != 0 && e.rfind("the script ", 0) != 0) std::abort();
        carried(e);
    }
    return 0;
}
