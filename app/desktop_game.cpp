// The game in a desktop window.
#include <cstdio>
#include <memory>
#include <string>

#include "ads/ad_holders.h"
#include "engine/content.h"
#include "platform/sdl/desktop.h"
#include "shell/game_root.h"

namespace wob {
std::unique_ptr<AdClient> makeDemoAds(Desktop& desktop);  // ads/demo_client (desktop only)
}

using namespace wob;

int runDesktopGame(const std::string& content, const std::string& dataDir, const std::string& ads,
                   const std::string& settingsFile, bool fullscreen, bool stats, double quitAfter) {
    std::string err;
    auto manifest = loadManifest(content + "/manifest.json", &err);
    if (!manifest) {
        std::fprintf(stderr, "wobble-puzzles: %s\n", err.c_str());
        return 1;
    }
    DesktopOptions o;
    o.dataDir = dataDir;
    o.fullscreen = fullscreen;
    o.stats = stats;
    o.quitAfter = quitAfter;
    Desktop desktop(o);
    if (!desktop.open(&err)) {
        std::fprintf(stderr, "wobble-puzzles: %s\n", err.c_str());
        return 1;
    }
    for (auto& [name, recipe] : manifest->sounds) desktop.loadSound(name, content + "/sounds/" + name + ".wav");
    std::unique_ptr<AdClient> demo;
    if (ads == "demo") {
        demo = makeDemoAds(desktop);
        desktop.setAds(demo.get());
    }
    Platform& p = desktop.platform();
    Library library(*manifest, content);
    library.preload();  // every texture decoded now: nothing is decoded in play
    AdHoldersImpl holders(*p.ads, AdSettings::load(settingsFile));
    Stage stage;
    GameRoot root(p, stage, library, &holders);
    auto errs = validate(*manifest, root.requirements());
    if (!errs.empty()) {
        for (auto& e : errs) std::fprintf(stderr, "wobble-puzzles: content: %s\n", e.c_str());
        return 1;
    }
    root.start();
    desktop.run(stage);
    stage.setRoot(nullptr);
    return 0;
}
