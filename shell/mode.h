#pragma once
// A play mode as the root controller sees it: the screens it sets up, where they lead, and the
// designed content its code reaches by name. The program makes the modes and hands them to the root.
#include <optional>
#include <string>
#include <vector>

#include "engine/validate.h"

namespace wob {

class GameRoot;

// Where a screen leads and what its code makes beyond its designed content. Others trust this to be
// complete: the browser's press waits for a screen's pack only when that screen is an exit of the screen
// shown (app/web_main.cpp), the texture plan decodes ahead and keeps only the exits' textures and the
// symbols named here (shell/texture_plan.h), and the browser's packs hold what these name, each screen's
// in the pack its mode names for it (ScreenPack below). A control that leads to a screen not named as its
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

// Which pack of the browser build a screen's pictures travel in, said by the mode that sets the screen
// up (GameRoot for its own: the intro's pack "start", the title's and the menu's "shell"). The release
// step (platform/web/release.py, through tools/web_screens) fetches the shell's packs first, then the
// pictures more than one mode shows (the "common" pack, which is why the mode is named too), the first
// mode's first pack, the sounds, the other modes' first packs and then every further pack, the modes in
// the mode menu's order. A screen without a pack stops the release step (tests/app/test_web_packs.cpp
// finds one first).
struct ScreenPack {
    std::string mode;  // "jigsaw", "simple", "matching"; "shell" for the root's own screens
    std::string pack;  // the jigsaw's are a picker page's ("jigsaw2": the page and its puzzles)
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
    // The pack of one of its screens (nothing for another mode's; see ScreenPack).
    virtual std::optional<ScreenPack> packOf(const std::string& /*label*/) const { return std::nullopt; }
};

}  // namespace wob
