#include "app/game_setup.h"

#include "app/modes.h"

namespace wob {

GameSetup::GameSetup(Platform& platform, Stage& stage, const Manifest& m, const std::string& dir,
                     const std::string& settingsFile)
    : GameSetup(platform, stage, m, dir, AdSettings::load(settingsFile)) {}

GameSetup::GameSetup(Platform& platform, Stage& stage, const Manifest& m, const std::string& dir, AdSettings ads)
    : manifest(m), contentDir(dir) {
    library = std::make_unique<Library>(m, dir);
    holders = std::make_unique<AdHoldersImpl>(*platform.ads, std::move(ads));
    root = std::make_unique<GameRoot>(platform, stage, *library, holders.get(), makeModes());
}

std::vector<std::string> GameSetup::problems() const { return validate(manifest, root->requirements()); }

std::vector<std::pair<std::string, std::string>> GameSetup::soundFiles() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [name, recipe] : manifest.sounds) out.emplace_back(name, contentDir + "/sounds/" + name + ".wav");
    return out;
}

}  // namespace wob
