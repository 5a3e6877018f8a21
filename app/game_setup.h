#pragma once
// The game put together the same way by every program (headless, the window, the browser): the
// content library, the ad holders on the platform's ad client, the root controller with its modes, and
// the check that the content holds everything the game's code asks for. The program brings the
// platform, the stage and the manifest, and keeps them for as long as the set-up lives.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/ad_holders.h"
#include "engine/content.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "shell/game_root.h"

namespace wob {

class GameSetup {
public:
    // `fileSettings`: the ad units as the settings file gave them (ads/ad_holders.h), read once by
    // the program; the environment's win over them.
    GameSetup(Platform& platform, Stage& stage, const Manifest& manifest, const std::string& contentDir,
              const AdSettings& fileSettings = {});
    GameSetup(const GameSetup&) = delete;
    GameSetup& operator=(const GameSetup&) = delete;

    // What the game's code needs that the content lacks (empty: all is there).
    std::vector<std::string> problems() const;
    // Each sound of the content, and its WAV file.
    std::vector<std::pair<std::string, std::string>> soundFiles() const;

    const Manifest& manifest;
    const std::string contentDir;
    // Declared in the order they are made, so they go in the reverse one, each before what it uses.
    std::unique_ptr<Library> library;
    std::unique_ptr<AdHoldersImpl> holders;
    std::unique_ptr<GameRoot> root;
};

}  // namespace wob
