#pragma once
// The game's parts in a desktop window, put together as the program puts them: the window, the
// content library with its decoding threads making every texture ready for the window ahead of its
// screen, the ad holders and the root. The program, its benchmarks and its window tests all use it.
#include <memory>
#include <string>

#include "app/early_textures.h"
#include "app/game_setup.h"
#include "engine/content.h"
#include "platform/sdl/desktop.h"
#include "shell/game_root.h"

namespace wob {

class WindowGame {
public:
    // Loads nothing yet beyond what it is given; `ads` is "demo" or "none". The intro's textures that
    // `early` decodes already are taken from it when the window opens.
    WindowGame(const Manifest& manifest, const std::string& contentDir, const DesktopOptions& options,
               const std::string& ads = "none", const AdSettings& fileSettings = {},
               EarlyTextures* early = nullptr);
    ~WindowGame();
    // What the game's code needs that the content lacks (empty: all is there).
    std::vector<std::string> problems() const { return setup->problems(); }
    // Opens the window (the intro's textures decode meanwhile), loads the sounds and waits for the
    // intro's textures; then textures are planned screen by screen. False and a reason on failure.
    bool open(std::string* error);
    void start() { root->start(); }

    // Declared in the order they are made, so they go in the reverse one, each before what it uses;
    // the window goes last: the library's threads make images ready for it, and the demonstration ads
    // draw into it.
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<AdClient> demoAds;
    Stage stage;
    std::unique_ptr<GameSetup> setup;  // the library, the ad holders and the root
    Library* library = nullptr;
    GameRoot* root = nullptr;

private:
    std::set<std::string> introTextures_;
    EarlyTextures* early_ = nullptr;
};

}  // namespace wob
