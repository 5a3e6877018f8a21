#pragma once
// A play mode as the root controller sees it: the screens it sets up, where they lead, and the
// designed content its code reaches by name. The program makes the modes and hands them to the root.
#include <string>
#include <vector>

#include "engine/validate.h"

namespace wob {

class GameRoot;

// Where a screen leads and what its code makes beyond its designed content. Others trust this to be
// complete: the browser's press waits for a screen's pack only when that screen is an exit of the screen
// shown (app/web_main.cpp), the texture plan decodes ahead and keeps only the exits' textures and the
// symbols named here (shell/texture_plan.h), and the browser's packs hold what these name
// (tools/web_screens for platform/web/release.py). A control that leads to a screen not named as its
// exit shows that screen before its pictures have come; tests/app/test_textures_planned.cpp taps every
// control of every screen to catch one.
struct ScreenLinks {
    struct Exit {
        std::string control;  // the designed instance whose tap leads there ("" when no tap does)
        std::string screen;
    };
    std::vector<Exit> exits;           // the screens one tap away
    std::vector<std::string> symbols;  // symbols the screen's set-up creates
    std::vector<std::string> sources;  // of those, the ones other images are composed from
    std::vector<std::string> unseen;   // of the sources, the ones never drawn as they are
};

class Mode {
public:
    virtual ~Mode() = default;
    // Registers the set-up routine of each of its screens with the root, which it keeps for its life.
    virtual void registerScreens(GameRoot& root) = 0;
    virtual void requirements(std::vector<Requirement>& out) const = 0;
    // The links of one of its screens (nothing for another mode's): every way out a tap can take, and
    // every symbol its code makes (see ScreenLinks for who relies on them).
    virtual void links(const std::string& /*label*/, ScreenLinks& /*out*/) const {}
};

}  // namespace wob
