/*
 * Builds the library, the ad holders and the root controller in that order, because the root is
 * handed the other two, and answers questions about the content from a manifest it holds only by
 * reference.
 */
#include "app/game_setup.h"

#include "app/modes.h"

namespace wob {

GameSetup::GameSetup(Platform& platform, Stage& stage, const Manifest& m, const std::string& dir,
                     const AdSettings& fileSettings)
    : manifest(m), contentDir(dir) {
    library = std::make_unique<Library>(m, dir);
    holders = std::make_unique<AdHoldersImpl>(*platform.ads, AdSettings::withEnvironment(fileSettings));
    root = std::make_unique<GameRoot>(platform, stage, *library, holders.get(), makeModes());
}

std::vector<std::string> GameSetup::problems() const { return validate(manifest, root->requirements()); }

std::vector<std::pair<std::string, std::string>> GameSetup::soundFiles() const {
    std::vector<std::pair<std::string, std::string>> out;
    // The paths are only put together here; no file is opened.
    for (auto& [name, recipe] : manifest.sounds) out.emplace_back(name, contentDir + "/" + soundFileName(name));
    return out;
}

}  // namespace wob
