/*
 * Puts each question to the modes that are also a ModeProbe: the first move offered ends the
 * search, while broken rules are gathered from them all.
 */
#include "shell/probe.h"

#include "shell/game_root.h"

namespace wob {

std::optional<HintMove> hint(const GameRoot& root) {
    for (auto& m : root.modes())
        if (auto* p = dynamic_cast<const ModeProbe*>(m.get()))
            if (auto h = p->hint()) return h;
    return std::nullopt;
}

std::vector<std::string> invariants(const GameRoot& root) {
    std::vector<std::string> problems;
    for (auto& m : root.modes())
        if (auto* p = dynamic_cast<const ModeProbe*>(m.get())) p->invariants(problems);
    return problems;
}

}  // namespace wob
