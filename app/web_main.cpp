// wobble-puzzles in a web browser (built by web/CMakeLists.txt). The page fetches the baked content in
// packs into /content (the start pack before main(), the others while the game runs) and the slot
// files from IndexedDB; main() then puts the game together as every program does (app/game_setup.h)
// and hands the loop to the browser.
#include <emscripten/emscripten.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/display_dump.h"
#include "app/game_setup.h"
#include "engine/content.h"
#include "shell/probe.h"
#include "platform/web/web_platform.h"

extern "C" {
// platform/web/wob_web.js
void wob_note_screen(const char* label);
int wob_store_changed(char* dst, int max);
}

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
    std::set<std::string> ready;  // screens whose pictures have all come
};
Game* game = nullptr;

// The content comes in packs while the game runs: a screen is ready once every picture it shows (its
// designed content and what its code makes) is in /content.
bool screenReady(const std::string& label) {
    Game& g = *game;
    if (g.ready.count(label)) return true;
    struct stat st;
    for (auto& t : g.setup->root->textures().ofScreen(label))
        if (::stat((std::string(kContent) + "/" + t).c_str(), &st) != 0) return false;
    g.ready.insert(label);
    return true;
}

// The first screen a press at `p` leads to (through the control under it or one holding it) for which
// `pick` is true, or "".
template <class Pick>
std::string exitOfPress(Point p, Pick pick) {
    GameRoot& root = *game->setup->root;
    const std::string here = root.currentScreen().empty() ? "intro" : root.currentScreen();
    const auto exits = root.links(here).exits;
    for (DisplayObject* o = game->stage.hitTarget(p.x, p.y); o; o = o->parent()) {
        if (o->name().empty()) continue;
        for (auto& e : exits)
            if (e.control == o->name() && e.screen != here && pick(e.screen)) return e.screen;
    }
    return "";
}

// The screen a press at `p` may lead to that is not ready yet.
std::string awaitedByPress(Point p) {
    return exitOfPress(p, [](const std::string& s) { return !screenReady(s); });
}

// Whether a press at `p` leads to a screen that is ready (the screen's own Back control, another mode).
bool pressLeadsAway(Point p) {
    return !exitOfPress(p, [](const std::string& s) { return screenReady(s); }).empty();
}

// The intro plays into the first screen by itself: the tick that would enter it waits for it.
std::string awaitedByTick() {
    Clip& timeline = game->setup->root->timeline();
    const auto& labels = game->manifest.timeline;
    if (!timeline.playing() || labels.empty()) return "";
    if (timeline.currentFrame() + 1 < screenFrame(game->manifest, labels.front())) return "";
    return screenReady(labels.front()) ? "" : labels.front();
}

// Whether a press now may reach nothing: for a moment after a tap that moved to another screen the
// game holds presses off (a child's double tap), and input still waiting for its frame may be such a
// tap. Only reads the stage.
bool pressesHeld() {
    return game->stage.hasQueuedInput() || game->stage.holdingPressesAt(game->web.platform().clock->now());
}

}  // namespace

// Test hooks, called by the browser test through Module.ccall: the current screen, the named objects
// on the display (app/display_dump.h) and the loop's timings, as JSON.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wob_dump() {
    if (!game || !game->setup) return "{}";
    nlohmann::json j;
    j["screen"] = game->setup->root->currentScreen();
    j["pressesHeld"] = pressesHeld();
    const WebPlatform::Stats& st = game->web.stats();
    j["stats"] = {{"frames", st.frames}, {"draws", st.draws}, {"slowestFrameMs", st.slowestFrameMs},
                  {"slowestDrawMs", st.slowestDrawMs}, {"textureBytes", game->setup->library->textureBytes()}};
    // The wasm memory (it only grows), and the heap's largest footprint and what is in use now.
    struct mallinfo heap = mallinfo();
    j["memory"] = {{"wasmBytes", double(__builtin_wasm_memory_size(0)) * 65536}, {"heapPeak", double(heap.usmblks)},
                   {"heapInUse", double(heap.uordblks)}};
    j["objects"] = dumpDisplay(game->stage.root());
    game->reply = j.dump();
    return game->reply.c_str();
}

// Frame ticks run so far (cheap to poll: input is delivered, and pieces poll, on ticks).
extern "C" EMSCRIPTEN_KEEPALIVE double wob_frame_count() { return game ? double(game->web.stats().frames) : 0; }

// 1 while a tap now may be lost to the hold after a tap that changed the screen (cheap to poll: the
// browser test taps once it is 0).
extern "C" EMSCRIPTEN_KEEPALIVE int wob_presses_held() { return game && game->setup && pressesHeld() ? 1 : 0; }

// Another tab of the game wrote slot files (a completed jigsaw): they are loaded again, so this tab's
// picker shows the completion the next time it is shown.
extern "C" EMSCRIPTEN_KEEPALIVE void wob_files_changed() {
    if (!game || !game->setup) return;
    char names[1024];
    for (int n; (n = wob_store_changed(names, int(sizeof names) - 1)) > 0;) {
        names[std::min(n, int(sizeof names) - 1)] = '\0';
        for (char* line = names; *line;) {
            char* end = line;
            while (*end && *end != '\n') ++end;
            std::string name(line, end);
            line = *end ? end + 1 : end;
            for (int slot = 1; slot <= ProgressStore::kSlots; ++slot)
                if (name == ProgressStore::fileName(slot)) game->setup->root->progress().loadSlot(slot);
        }
    }
}

// The next move a child could make towards winning the screen shown, as stage points [from x, from y,
// to x, to y], or null: the browser test plays a level with it as a finger would.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wob_hint() {
    if (!game || !game->setup) return "null";
    auto h = hint(*game->setup->root);
    game->reply = h ? nlohmann::json::array({h->from.x, h->from.y, h->to.x, h->to.y}).dump() : "null";
    return game->reply.c_str();
}

// A stage point as a page point (CSS pixels), to press where a child would.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wob_stage_to_page(double x, double y) {
    if (!game) return "[0,0]";
    Point p = game->web.stageToPage(x, y);
    game->reply = nlohmann::json::array({p.x, p.y}).dump();
    return game->reply.c_str();
}

// The stage's picture drawn whole on the canvas now, the carried piece with it (the browser test
// compares what the page shows with it).
extern "C" EMSCRIPTEN_KEEPALIVE void wob_draw_whole() {
    if (game) game->web.drawWhole();
}

// An instance of `symbol` popping in at stage point (x, y) over everything, as the game's own pop-ins
// do (the browser test pops one in over a carried piece's path); 0 when there is no such symbol.
extern "C" EMSCRIPTEN_KEEPALIVE int wob_pop_in(const char* symbol, double x, double y) {
    if (!game || !game->setup) return 0;
    GameRoot& root = *game->setup->root;
    ObjPtr o = root.library().create(symbol);
    if (!o || !root.display()) return 0;
    o->setMouseEnabled(false);
    o->setPosition(x, y);
    root.display()->addChild(o);
    root.fx().popIn(o.get(), 0.6, 1);
    return 1;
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
    // The ad units are the host's: the page reads their values from ads.json beside it while the game
    // starts (platform/web/wob_ads.js), and the ad client asks for nothing until they are there.
    g.setup = std::make_unique<GameSetup>(g.web.platform(), g.stage, g.manifest, kContent,
                                          AdSettings{.bannerUnit = "ads.json banner_slot",
                                                     .interstitialUnit = "ads.json interstitials"});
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
    g.web.screenShown = [] { return game->setup->root->currentScreen(); };
    g.web.ready = screenReady;
    g.web.awaitedByPress = awaitedByPress;
    g.web.pressLeadsAway = pressLeadsAway;
    g.web.awaitedByTick = awaitedByTick;
    g.web.run(g.stage);
    return 0;
}
