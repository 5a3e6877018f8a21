/*
 * Checks a manifest against a list of requirements and returns a message for each one that fails,
 * in list order; an empty result means all hold. A sound requirement is settled on its own.
 * Otherwise a screen and instance are resolved to a symbol, or the symbol is taken as given, and
 * its existence and frame count are checked. The first failure ends that requirement.
 */
#include "engine/validate.h"

#include <algorithm>

namespace wob {

std::vector<std::string> validate(const Manifest& m, const std::vector<Requirement>& reqs) {
    std::vector<std::string> errs;
    // Finds a global by instance name whose span of timeline labels, both ends included, covers
    // the screen: one from position 1 to 3 is found on 1, 2 and 3.
    auto globalOn = [&](const std::string& screen, const std::string& inst) -> const ClipChildDef* {
        auto pos = [&](const std::string& l) { return std::find(m.timeline.begin(), m.timeline.end(), l) - m.timeline.begin(); };
        for (auto& g : m.globals)
            if (g.instance.name == inst && pos(g.first) <= pos(screen) && pos(screen) <= pos(g.last)) return &g.instance;
        return nullptr;
    };
    for (auto& r : reqs) {
        if (!r.sound.empty()) {
            if (!m.sounds.count(r.sound)) errs.push_back("sound \"" + r.sound + "\" is missing");
            continue;
        }
        std::string sym = r.symbol;
        if (!r.screen.empty()) {
            const ScreenDef* s = m.screen(r.screen);
            if (!s) {
                errs.push_back("screen \"" + r.screen + "\" is missing");
                continue;
            }
            const ClipChildDef* found = nullptr;
            for (auto& c : s->instances)
                if (c.name == r.instance) found = &c;
            // The screen's own instance wins over a global of the same name.
            if (!found) found = globalOn(r.screen, r.instance);
            if (!found) {
                errs.push_back("screen \"" + r.screen + "\": instance \"" + r.instance + "\" is missing");
                continue;
            }
            // The required symbol may be an exact name or a kind word; "any" accepts every kind,
            // but the symbol must still be defined.
            if (!r.symbol.empty() && r.symbol != found->symbol) {
                const SymbolDef* d = m.symbol(found->symbol);
                bool kindOk = d && ((r.symbol == "clip" && d->kind == SymbolDef::Clip) ||
                                    (r.symbol == "text" && d->kind == SymbolDef::Text) ||
                                    (r.symbol == "box" && d->kind == SymbolDef::Box) ||
                                    (r.symbol == "bitmap" && d->kind == SymbolDef::Bitmap) || r.symbol == "any");
                if (!kindOk) {
                    errs.push_back("screen \"" + r.screen + "\": instance \"" + r.instance + "\" must be a " + r.symbol);
                    continue;
                }
            }
            sym = found->symbol;
        }
        if (sym.empty()) continue;
        const SymbolDef* d = m.symbol(sym);
        if (!d) {
            errs.push_back("symbol \"" + sym + "\" is missing" + (r.screen.empty() ? "" : " (screen \"" + r.screen + "\")"));
            continue;
        }
        // The kind is tested first, so clip data is read only for clips; another kind fails
        // whenever frames are asked for.
        if (r.minFrames > 0 && (d->kind != SymbolDef::Clip || d->clip->frames < r.minFrames))
            errs.push_back("symbol \"" + sym + "\" needs " + std::to_string(r.minFrames) + " frames" +
                           (r.screen.empty() ? "" : " (screen \"" + r.screen + "\", instance \"" + r.instance + "\")"));
    }
    return errs;
}

}  // namespace wob
