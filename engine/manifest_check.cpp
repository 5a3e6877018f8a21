// The manifest checked as a whole once every file is read: each name leads to something defined, the
// timeline and the screens agree, and showing any clip or screen ends and stays within bounds.
#include <algorithm>
#include <map>
#include <vector>

#include "engine/manifest_parts.h"

namespace wob {

namespace {

using Failure = ManifestFailure;

// What one symbol may make when it is shown, all the way down, and how deep its clips may hold each
// other: far beyond the largest screen of the game (a few hundred objects, a few levels).
constexpr double kMaxObjects = 100000;
constexpr int kMaxDepth = 32;

// Showing a clip makes everything it holds, all the way down. Clips that hold each other in a ring
// would never end, clips nested deeper than any design would run the stack down, and a few clips that
// each hold many of the next would make more than memory holds: each is refused, naming the clips.
class Nesting {
public:
    explicit Nesting(const Manifest& m) : m_(m) {}
    void check() {
        for (auto& [n, s] : m_.symbols) made(n);
        for (auto& [l, s] : m_.screens) {
            double total = 0;
            for (auto& c : s.instances) total += made(c.symbol);
            if (total > kMaxObjects) throw Failure{s.file + ": screen " + l + ": makes more than " + count() + " objects"};
        }
    }

private:
    static std::string count() { return std::to_string(int(kMaxObjects)); }
    // How many objects showing `name` makes (references are checked before).
    double made(const std::string& name) {
        if (auto it = done_.find(name); it != done_.end()) return it->second;
        const SymbolDef& s = m_.symbols.at(name);
        if (s.kind != SymbolDef::Clip) return done_[name] = 1;
        if (auto at = std::find(path_.begin(), path_.end(), name); at != path_.end()) {
            std::string ring;
            for (auto p = at; p != path_.end(); ++p) ring += *p + " > ";
            throw Failure{s.file + ": symbols." + name + ": clips hold each other in a ring (" + ring + name + ")"};
        }
        if (int(path_.size()) >= kMaxDepth)
            throw Failure{s.file + ": symbols." + name + ": clips held inside each other more than " +
                          std::to_string(kMaxDepth) + " deep (from " + path_.front() + ")"};
        path_.push_back(name);
        double total = 1;
        for (auto& c : s.clip->children) {
            total += made(c.symbol);
            if (total > kMaxObjects) throw Failure{s.file + ": symbols." + name + ": makes more than " + count() + " objects"};
        }
        path_.pop_back();
        return done_[name] = total;
    }
    const Manifest& m_;
    std::map<std::string, double> done_;
    std::vector<std::string> path_;
};

}  // namespace

void checkManifest(const Manifest& m) {
    auto need = [&](const std::string& sym, const std::string& file, const std::string& where) {
        if (!m.symbols.count(sym)) throw Failure{file + ": " + where + ": unknown symbol \"" + sym + "\""};
    };
    for (auto& [n, s] : m.symbols)
        if (s.kind == SymbolDef::Clip)
            for (size_t i = 0; i < s.clip->children.size(); ++i) {
                need(s.clip->children[i].symbol, s.file, "symbols." + n + ".children[" + std::to_string(i) + "]");
            }
    for (auto& [l, s] : m.screens)
        for (size_t i = 0; i < s.instances.size(); ++i)
            need(s.instances[i].symbol, s.file, "screen " + l + ".instances[" + std::to_string(i) + "]");
    for (auto& g : m.globals) {
        need(g.instance.symbol, g.file, "global " + g.instance.name);
        for (auto* l : {&g.first, &g.last})
            if (std::find(m.timeline.begin(), m.timeline.end(), *l) == m.timeline.end())
                throw Failure{g.file + ": global " + g.instance.name + ": unknown screen \"" + *l + "\""};
    }
    for (auto& [l, s] : m.screens)
        if (std::find(m.timeline.begin(), m.timeline.end(), l) == m.timeline.end())
            throw Failure{s.file + ": screen \"" + l + "\" is not in the timeline"};
    for (auto& l : m.timeline)
        if (!m.screens.count(l)) throw Failure{"manifest: timeline: screen \"" + l + "\" has no content defined"};
    if (!m.introSymbol.empty()) need(m.introSymbol, "manifest", "intro");
    Nesting(m).check();
}

}  // namespace wob
