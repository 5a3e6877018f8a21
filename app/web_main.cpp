// wobble-puzzles in a web browser (built by web/CMakeLists.txt). The page preloads the baked content
// into /content and the slot files from IndexedDB; main() then puts the game together as every program
// does (app/game_setup.h) and hands the loop to the browser.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/display_dump.h"
#include "app/game_setup.h"
#include "engine/content.h"
#include "platform/web/web_platform.h"

extern "C" void wob_note_screen(const char* label);  // platform/web/wob_web.js

using namespace wob;

namespace {

constexpr const char* kContent = "/content";

// The whole game lives for the page's lifetime: main() returns while the browser runs the loop.
struct Game {
    Manifest manifest;
    WebPlatform web;
    Stage stage;
    std::unique_ptr<GameSetup> setup;
    std::string reply;  // the last answer of a test hook, kept for the caller to read
};
Game* game = nullptr;

}  // namespace

// Test hooks, called by the browser test through Module.ccall: the current screen, the named objects
// on the display (app/display_dump.h) and the loop's timings, as JSON.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wob_dump() {
    if (!game || !game->setup) return "{}";
    nlohmann::json j;
    j["screen"] = game->setup->root->currentScreen();
    const WebPlatform::Stats& st = game->web.stats();
    j["stats"] = {{"frames", st.frames}, {"draws", st.draws}, {"slowestFrameMs", st.slowestFrameMs},
                  {"slowestDrawMs", st.slowestDrawMs}, {"textureBytes", game->setup->library->textureBytes()}};
    j["objects"] = dumpDisplay(game->stage.root());
    game->reply = j.dump();
    return game->reply.c_str();
}

// Frame ticks run so far (cheap to poll: input is delivered, and pieces poll, on ticks).
extern "C" EMSCRIPTEN_KEEPALIVE double wob_frame_count() { return game ? double(game->web.stats().frames) : 0; }

// A stage point as a page point (CSS pixels), to press where a child would.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wob_stage_to_page(double x, double y) {
    if (!game) return "[0,0]";
    Point p = game->web.stageToPage(x, y);
    game->reply = nlohmann::json::array({p.x, p.y}).dump();
    return game->reply.c_str();
}

int main() {
    std::string err;
    auto manifest = loadManifest(std::string(kContent) + "/manifest.json", &err);
    if (!manifest) {
        std::fprintf(stderr, "wobble-puzzles: %s\n", err.c_str());
        return 1;
    }
    game = new Game{std::move(*manifest)};
    Game& g = *game;
    // Textures are decoded as screens first need them, not all at start: a phone's browser gives a page
    // far less memory than a desktop has.
    g.setup = std::make_unique<GameSetup>(g.web.platform(), g.stage, g.manifest, kContent);
    for (auto& [name, wav] : g.setup->soundFiles()) g.web.loadSound(name, wav);
    auto errs = g.setup->problems();
    if (!errs.empty()) {
        for (auto& e : errs) std::fprintf(stderr, "wobble-puzzles: content: %s\n", e.c_str());
        return 1;
    }
    g.setup->root->start();
    g.web.afterFrame = [shown = std::string()]() mutable {
        std::string s = game->setup->root->currentScreen();
        if (s == shown) return;
        shown = s;
        if (s.empty()) return;
        wob_note_screen(s.c_str());
        // The screen left behind gives its pictures back; the next screen decodes its own.
        game->setup->library->releaseUnused();
    };
    g.web.run(g.stage);
    return 0;
}
