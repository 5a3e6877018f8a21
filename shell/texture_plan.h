#pragma once
// Which textures each screen shows, and the plan for platforms that cannot hold every texture at
// once: each screen entered keeps decoded only its own textures and those of the screens one tap
// away, which the library decodes ahead on the worker pool while the child looks at this one (those
// most of the screens one tap away share first, up to a budget); a press on a control that leads to a
// screen has that screen's textures decoded at once, before its tap ends. Everything else is let go.
// Off (the default), textures are decoded when first asked for and kept.
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/library.h"
#include "engine/stage.h"
#include "shell/mode.h"

namespace wob {

class TexturePlan {
public:
    // `links` tells where each screen leads and what its code makes (the root's screen table).
    TexturePlan(Library& library, std::function<ScreenLinks(const std::string&)> links)
        : library_(library), links_(std::move(links)) {}

    void plan(bool on, size_t aheadBytes = size_t(12) << 20);
    // The textures a screen shows ("intro" too): its designed content and what its code makes.
    std::set<std::string> ofScreen(const std::string& label) const;
    // The textures of the screens one tap away from a screen, those most of them share first.
    std::vector<std::string> ahead(const std::string& label) const;
    // What the plan decodes ahead on entering a screen (within the bytes allowed), and keeps.
    std::vector<std::string> planned(const std::string& label) const;
    // Textures other images are composed from, and of those the ones never drawn as they are,
    // everywhere in the game.
    std::set<std::string> composedFrom() const;
    std::set<std::string> unseen() const;

    // Told by the root: a screen has been entered; a press landed on `target` on screen `here`.
    void entered(const std::string& label);
    void pressed(const DisplayObject* target, const std::string& here);

private:
    std::set<std::string> texturesOfSymbols(std::vector<std::string> ScreenLinks::*which) const;

    Library& library_;
    std::function<ScreenLinks(const std::string&)> links_;
    bool on_ = false;
    size_t aheadBytes_ = 0;
    std::set<std::string> kept_;  // what the plan keeps on the screen shown
};

}  // namespace wob
