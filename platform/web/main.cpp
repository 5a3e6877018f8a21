// The game in a web browser. The page preloads the baked content into /content and the slot files
// from IndexedDB; main() then wires the game as the desktop does and hands the loop to the browser.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/ad_holders.h"
#include "engine/content.h"
#include "platform/web/web_platform.h"
#include "shell/game_root.h"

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
    std::unique_ptr<Library> library;
    std::unique_ptr<AdHoldersImpl> holders;
    Stage stage;
    std::unique_ptr<GameRoot> root;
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
    for (auto& t : g.root->texturesOfScreen(label))
        if (::stat((std::string(kContent) + "/" + t).c_str(), &st) != 0) return false;
    g.ready.insert(label);
    return true;
}

// The screen a press at `p` may lead to (through the control under it) that is not ready yet.
std::string awaitedByPress(Point p) {
    GameRoot& root = *game->root;
    const std::string here = root.currentScreen().empty() ? "intro" : root.currentScreen();
    const auto exits = root.links(here).exits;
    for (DisplayObject* o = game->stage.hitTarget(p.x, p.y); o; o = o->parent()) {
        if (o->name().empty()) continue;
        for (auto& e : exits)
            if (e.control == o->name() && e.screen != here && !screenReady(e.screen)) return e.screen;
    }
    return "";
}

// The intro plays into the first screen by itself: the tick that would enter it waits for it.
std::string awaitedByTick() {
    Clip& timeline = game->root->timeline();
    const auto& labels = game->manifest.timeline;
    if (!timeline.playing() || labels.empty()) return "";
    if (timeline.currentFrame() + 1 < screenFrame(game->manifest, labels.front())) return "";
    return screenReady(labels.front()) ? "" : labels.front();
}

void dumpObj(const DisplayObject& o, nlohmann::json& out) {
    nlohmann::json j;
    j["name"] = o.name();
    j["symbol"] = o.symbol();
    j["visible"] = o.visible();
    if (o.kind() == Kind::Clip) j["frame"] = static_cast<const Clip&>(o).currentFrame();
    Rect b = o.stageBounds();
    j["bounds"] = {b.x, b.y, b.w, b.h};
    out.push_back(std::move(j));
    for (auto& c : o.children())
        if (!c->name().empty() || c->kind() == Kind::Container) dumpObj(*c, out);
}

}  // namespace

// Test hooks, called by the browser test through Module.ccall: the current screen, the named objects
// on the display (name, symbol, visible, clip frame, stage bounds) and the loop's timings, as JSON.
extern "C" EMSCRIPTEN_KEEPALIVE const char* wob_dump() {
    if (!game || !game->root) return "{}";
    nlohmann::json objs = nlohmann::json::array();
    if (auto* r = game->stage.root())
        for (auto& c : r->children()) dumpObj(*c, objs);
    nlohmann::json j;
    j["screen"] = game->root->currentScreen();
    const WebPlatform::Stats& st = game->web.stats();
    j["stats"] = {{"frames", st.frames}, {"draws", st.draws}, {"slowestFrameMs", st.slowestFrameMs},
                  {"slowestDrawMs", st.slowestDrawMs}, {"textureBytes", game->library->textureBytes()}};
    j["objects"] = std::move(objs);
    game->reply = j.dump();
    return game->reply.c_str();
}

// Frame ticks run so far (cheap to poll: input is delivered, and pieces poll, on ticks).
extern "C" EMSCRIPTEN_KEEPALIVE double wob_frame_count() { return game ? double(game->web.stats().frames) : 0; }

// Another tab of the game wrote slot files (a completed jigsaw): they are loaded again, so this tab's
// picker shows the completion the next time it is shown.
extern "C" EMSCRIPTEN_KEEPALIVE void wob_files_changed() {
    if (!game || !game->root) return;
    char names[1024];
    for (int n; (n = wob_store_changed(names, int(sizeof names) - 1)) > 0;) {
        names[std::min(n, int(sizeof names) - 1)] = '\0';
        for (char* line = names; *line;) {
            char* end = line;
            while (*end && *end != '\n') ++end;
            std::string name(line, end);
            line = *end ? end + 1 : end;
            for (int slot = 1; slot <= ProgressStore::kSlots; ++slot)
                if (name == ProgressStore::fileName(slot)) game->root->progress.tampilp(slot);
        }
    }
}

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
    for (auto& [name, recipe] : g.manifest.sounds)
        g.web.loadSound(name, std::string(kContent) + "/sounds/" + name + ".wav");
    Platform& p = g.web.platform();
    // Textures are decoded as screens first need them, not all at start: a phone's browser gives a page
    // far less memory than a desktop has.
    g.library = std::make_unique<Library>(g.manifest, kContent);
    g.holders = std::make_unique<AdHoldersImpl>(*p.ads, AdSettings::load(""));
    g.root = std::make_unique<GameRoot>(p, g.stage, *g.library, g.holders.get());
    auto errs = validate(g.manifest, g.root->requirements());
    if (!errs.empty()) {
        for (auto& e : errs) std::fprintf(stderr, "wobble-puzzles: content: %s\n", e.c_str());
        return 1;
    }
    g.root->start();
    g.web.afterFrame = [shown = std::string()]() mutable {
        std::string s = game->root->currentScreen();
        if (s == shown) return;
        shown = s;
        if (s.empty()) return;
        wob_note_screen(s.c_str());
        // The screen left behind gives its pictures back; the next screen decodes its own.
        game->library->releaseUnused();
    };
    g.web.ready = screenReady;
    g.web.awaitedByPress = awaitedByPress;
    g.web.awaitedByTick = awaitedByTick;
    g.web.run(g.stage);
    return 0;
}
