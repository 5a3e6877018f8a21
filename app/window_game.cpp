#include "app/window_game.h"

#include <algorithm>

namespace wob {

std::unique_ptr<AdClient> makeDemoAds(Desktop& desktop);  // app/demo_ads.cpp

WindowGame::WindowGame(const Manifest& m, const std::string& dir, const DesktopOptions& options,
                       const std::string& ads, const AdSettings& fileSettings, EarlyTextures* early)
    : early_(early) {
    desktop = std::make_unique<Desktop>(options);
    if (ads == "demo") {
        demoAds = makeDemoAds(*desktop);
        desktop->setAds(demoAds.get());
    }
    setup = std::make_unique<GameSetup>(desktop->platform(), stage, m, dir, fileSettings);
    library = setup->library.get();
    root = setup->root.get();
    // Every texture decoded is made ready for the window on the thread that decoded it. Pictures only
    // ever cut into pieces need no copy for drawing; what pieces are cut from keeps its pixels.
    library->onDecoded = [this](const ImagePtr& img) { desktop->readyAhead(img); };
    library->neverDrawn = root->textures().unseen();
    library->keepPixels = root->textures().composedFrom();
    // The intro's textures decode while the window opens (those the early decoding has not on hand).
    introTextures_ = root->textures().ofScreen(m.introFrames > 0 ? "intro" : "awal");
    std::vector<std::string> rest;
    for (auto& t : introTextures_)
        if (!early_ || std::find(early_->names().begin(), early_->names().end(), t) == early_->names().end())
            rest.push_back(t);
    library->prefetch(rest);
}

WindowGame::~WindowGame() = default;

bool WindowGame::open(std::string* error) {
    if (!desktop->open(error)) return false;
    for (auto& [name, wav] : setup->soundFiles()) desktop->loadSound(name, wav);
    if (early_)
        for (auto& [name, img] : early_->take()) library->adopt(name, std::move(img));
    library->load(introTextures_);
    // Only the textures of the screen shown and of those one tap away are kept, decoded ahead.
    root->textures().plan(true);
    return true;
}

}  // namespace wob
