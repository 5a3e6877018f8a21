// Fuzzes the script parser: every command it accepts is one it knows with arguments it can run.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/script_runner.h"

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
            double d = std::stod(c.args.at(0));
            if (!(d >= 0 && d <= 3600)) std::abort();
        }
        if (c.name == "press" || c.name == "move" || c.name == "release")
            if (!std::isfinite(std::stod(c.args.at(0))) || !std::isfinite(std::stod(c.args.at(1)))) std::abort();
    }
    for (auto& e : errors)
        if (e.rfind("line ", 0) != 0) std::abort();
    return 0;
}
