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
    // `settingsFile`: the ad units' settings (ads/ad_holders.h); empty: the environment's only.
    GameSetup(Platform& platform, Stage& stage, const Manifest& manifest, const std::string& contentDir,
              const std::string& settingsFile = "");
    // With the ad units given (a platform whose settings are not a file the game reads).
    GameSetup(Platform& platform, Stage& stage, const Manifest& manifest, const std::string& contentDir,
              AdSettings ads);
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
