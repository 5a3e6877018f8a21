/*
 * Works out texture sets from the screens' links and steers the library with them. Entering a
 * screen replaces the kept set, releases what falls outside it, then prefetches the planned
 * textures. A press only reorders the prefetch and widens the kept set until the next entry. While
 * the plan is off, both do nothing.
 */
#include "shell/texture_plan.h"

#include <algorithm>
#include <map>

namespace wob {

void TexturePlan::plan(bool on, size_t aheadBytes) {
    on_ = on;
    aheadBytes_ = aheadBytes;
}

void TexturePlan::entered(const std::string& label) {
    if (!on_) return;
    auto planned = this->planned(label);
    kept_ = ofScreen(label);
    kept_.insert(planned.begin(), planned.end());
    library_.releaseUnusedExcept(kept_);
    library_.prefetch(planned);
}

// A press on a control that leads to another screen: that screen's textures are wanted first.
void TexturePlan::pressed(const DisplayObject* target, const std::string& here) {
    if (!on_) return;
    for (const DisplayObject* o = target; o; o = o->parent()) {
        // An exit no tap leads to has the control "", so a nameless object must not be compared;
        // the walk goes on to its parent.
        if (o->name().empty()) continue;
        for (auto& exit : links_(here).exits) {
            if (exit.control != o->name() || exit.screen == here) continue;
            std::set<std::string> there = ofScreen(exit.screen);
            std::vector<std::string> order(there.begin(), there.end());
            for (auto& n : planned(here))
                if (!there.count(n)) order.push_back(n);
            kept_.insert(there.begin(), there.end());
            library_.prefetch(order);
            return;
        }
    }
}

std::set<std::string> TexturePlan::ofScreen(const std::string& label) const {
    return library_.texturesOfScreen(label, links_(label).symbols);
}

std::vector<std::string> TexturePlan::ahead(const std::string& label) const {
    std::map<std::string, int> wanted;  // texture -> how many of the screens one tap away show it
    std::vector<std::string> order;     // in the order first met
    // Starting with the screen itself leaves out an exit back to it, and a screen reached by two
    // controls counts once.
    std::set<std::string> seen{label};
    for (auto& exit : links_(label).exits) {
        if (!seen.insert(exit.screen).second) continue;
        for (auto& t : ofScreen(exit.screen))
            if (wanted[t]++ == 0) order.push_back(t);
    }
    // Stable, so textures wanted by equally many screens stay in the order first met.
    std::stable_sort(order.begin(), order.end(), [&](auto& a, auto& b) { return wanted[a] > wanted[b]; });
    return order;
}

std::vector<std::string> TexturePlan::planned(const std::string& label) const {
    const std::set<std::string> here = ofScreen(label);
    std::vector<std::string> out;
    size_t bytes = 0;
    for (auto& t : ahead(label)) {
        if (here.count(t)) continue;  // shown already
        size_t b = library_.decodedBytes(t);
        // With 12 MB allowed and textures of 8, 6 and 3 MB, the first and third are taken, 11 MB
        // in all.
        if (bytes + b > aheadBytes_) continue;  // a smaller one further on may still fit
        bytes += b;
        out.push_back(t);
    }
    return out;
}

// The member pointer picks which symbol list of each screen on the manifest's timeline is turned
// into textures; the set merges those shared between screens.
std::set<std::string> TexturePlan::texturesOfSymbols(std::vector<std::string> ScreenLinks::*which) const {
    std::set<std::string> out;
    for (auto& label : library_.manifest().timeline) {
        const ScreenLinks links = links_(label);
        for (auto& sym : links.*which) {
            auto t = library_.texturesOf(sym);
            out.insert(t.begin(), t.end());
        }
    }
    return out;
}

std::set<std::string> TexturePlan::composedFrom() const { return texturesOfSymbols(&ScreenLinks::sources); }
std::set<std::string> TexturePlan::unseen() const { return texturesOfSymbols(&ScreenLinks::unseen); }

}  // namespace wob
