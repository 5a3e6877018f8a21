// Textures planned screen by screen: the links the game declares are the ones a child can take and
// name every texture a screen shows, the planner decodes ahead what the next tap needs and lets go of
// the rest, and a script played in real time drives the game as a finger would.
#include <nlohmann/json.hpp>

#include "app/script_player.h"
#include "engine/pointing.h"
#include "jigsaw/catalogue.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

// The baked names of the textures of every bitmap under `o`, shown or not.
void texturesUnder(const DisplayObject& o, std::set<std::string>& out, const std::string& contentDir) {
    if (o.kind() == Kind::Bitmap) {
        auto* b = static_cast<const Bitmap*>(&o);
        if (b->imagePtr() && !b->imagePtr()->source.empty()) out.insert(b->imagePtr()->source.substr(contentDir.size() + 1));
    }
    for (auto& c : o.children()) texturesUnder(*c, out, contentDir);
}

void tapAt(HeadlessGame& g, Point p) {
    g.stage.pointerMove(p.x, p.y);
    g.press(p.x, p.y);
    g.wait(0.1);
    g.release(p.x, p.y);
    g.frame();
}

}  // namespace

TEST(Library, DecodesAheadOnItsThreadsKeepsWhatItIsToldAndKnowsSizesFromHeaders) {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    ASSERT_TRUE(m) << err;
    Library lib(*m, WOB_CONTENT_DIR);
    // A clip's textures are those of every frame of every child: nine piece shapes.
    const auto shapes = lib.texturesOf(std::string(jigsaw::puzzle(17).mask));
    EXPECT_EQ(shapes.size(), 9u);
    const std::string bg = bakedName("art/jigsaw/bg_jigsaw.svg", kContentScale);
    EXPECT_EQ(lib.decodedBytes(bg), size_t(1600 * 960 * 4));  // from the file's header

    lib.keepPixels = {*shapes.begin()};
    std::vector<std::string> ahead(shapes.begin(), shapes.end());
    ahead.push_back(bg);
    lib.prefetch(ahead);
    while (lib.decoding()) ::usleep(1000);
    for (auto& t : ahead) EXPECT_TRUE(lib.decoded(t)) << t;
    EXPECT_EQ(lib.counts().ahead, ahead.size());
    EXPECT_EQ(lib.counts().onDemand, 0u);
    // What pieces are cut from keeps its pixels whoever draws it.
    ObjPtr clip = lib.create(std::string(jigsaw::puzzle(17).mask));  // its first frame's shape
    ASSERT_TRUE(clip && !clip->children().empty() && clip->children()[0]->ownImage());
    const Image* shown = clip->children()[0]->ownImage();
    EXPECT_EQ(shown->composeSource(), lib.keepPixels.count(shown->source.substr(std::string(WOB_CONTENT_DIR).size() + 1)) > 0);
    EXPECT_EQ(lib.counts().onDemand, 0u);  // made from what was decoded ahead

    // Let go: all but what is shown and what is to be kept.
    lib.releaseUnusedExcept({bg});
    EXPECT_TRUE(lib.decoded(bg));
    EXPECT_EQ(lib.textureCount(), 2u);  // the background and the shape shown
    // Loading waits for everything it names, decoding on this thread as well.
    std::set<std::string> two = {bakedName("art/shell/bg_title.svg", kContentScale), bakedName("art/shell/bg_menu.svg", kContentScale)};
    lib.load(two);
    for (auto& t : two) EXPECT_TRUE(lib.decoded(t));
    EXPECT_TRUE(lib.errors.empty());
}

class Links : public GameFixture, public ::testing::WithParamInterface<std::string> {};

// Each exit a screen names, tapped (once the screen is won, for a Next shown only then), leads where it
// says; and each texture the screen shows once set up, and once won, is one the planner knows of.
TEST_P(Links, EveryExitLeadsWhereItSaysAndEveryTextureShownIsKnown) {
    const std::string label = GetParam();
    toScreen(label);
    const auto exits = game->root()->links(label).exits;
    ASSERT_FALSE(exits.empty()) << label << " leads nowhere";
    std::set<std::string> known = game->root()->textures().ofScreen(label);
    for (auto& sym : {"efek_menang", "mc_intersitial"}) {  // shown on every puzzle screen
        auto t = game->library->texturesOf(sym);
        known.insert(t.begin(), t.end());
    }
    auto expectKnown = [&](const char* when) {
        std::set<std::string> shown;
        texturesUnder(*game->stage.root(), shown, WOB_CONTENT_DIR);
        for (auto& t : shown) EXPECT_TRUE(known.count(t)) << label << " " << when << ": " << t << " is not planned";
    };
    game->wait(2.5);
    expectKnown("set up");
    for (size_t i = 0; i < exits.size(); ++i) {
        const auto& exit = exits[i];
        if (exit.control.empty()) continue;
        if (i > 0) {
            toScreen(label);
            game->wait(2.5);
        }
        auto at = tapPoint(game->stage, game->find(exit.control));
        if (!at) {
            game->playToWin();
            game->wait(3);
            if (i == 0) expectKnown("won");
            at = tapPoint(game->stage, game->find(exit.control));
        }
        ASSERT_TRUE(at) << label << ": " << exit.control << " cannot be tapped, even once the screen is won";
        tapAt(*game, *at);
        EXPECT_EQ(game->screen(), exit.screen) << label << ": " << exit.control;
    }
}

// The names of the objects under `o` that a tap can reach and that act on one (a press, release or
// click listener of their own), topmost last.
void controlsUnder(const Stage& stage, const DisplayObject& o, std::vector<std::string>& out) {
    const bool acts = o.hasListeners(PointerType::Click) || o.hasListeners(PointerType::Press) ||
                      o.hasListeners(PointerType::Release);
    if (!o.name().empty() && acts && tapPoint(stage, &o)) out.push_back(o.name());
    for (auto& c : o.children()) controlsUnder(stage, *c, out);
}

// The screen graph is complete: every control a tap reaches, on a fresh visit and again once the screen
// is won, either keeps the screen or leads to a screen its links name as that control's exit. A press in
// the browser waits for a screen's pictures only when they are named so, and the plan decodes ahead only
// those: a way out missing from the links shows a screen whose pictures have not come.
TEST_P(Links, EveryScreenAControlLeadsToIsAnExit) {
    const std::string label = GetParam();
    std::set<std::string> tried;
    for (bool won : {false, true}) {
        auto visit = [&] {
            toScreen(label);
            game->wait(2.5);
            if (won) {
                game->playToWin();
                game->wait(3);
            }
        };
        visit();
        std::vector<std::string> controls;
        controlsUnder(game->stage, *game->stage.root(), controls);
        for (auto& control : controls) {
            if (!tried.insert(control).second) continue;
            auto at = tapPoint(game->stage, game->find(control));
            if (!at) continue;  // covered by what an earlier tap showed
            const auto exits = game->root()->links(label).exits;
            tapAt(*game, *at);
            const std::string there = game->screen();
            if (there == label) continue;
            const bool named = std::any_of(exits.begin(), exits.end(),
                                           [&](auto& e) { return e.control == control && e.screen == there; });
            EXPECT_TRUE(named) << label << (won ? ", won" : "") << ": " << control << " leads to " << there
                               << ", which its links do not name";
            visit();
        }
    }
    EXPECT_FALSE(tried.empty()) << label << " has no control";
}

static std::vector<std::string> everyScreen() {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    return m ? m->timeline : std::vector<std::string>{};
}
INSTANTIATE_TEST_SUITE_P(EveryScreen, Links, ::testing::ValuesIn(everyScreen()),
                         [](const auto& info) { return info.param; });

class Planned : public GameFixture {
protected:
    void settle() {
        while (game->library->decoding()) ::usleep(1000);
    }
};

TEST_F(Planned, WhatTheNextTapNeedsIsDecodedAheadAndTheRestLetGo) {
    launch();
    game->root()->textures().plan(true);
    ASSERT_TRUE(game->skipIntro());
    settle();
    Library& lib = *game->library;
    for (auto& t : game->root()->textures().planned("awal")) EXPECT_TRUE(lib.decoded(t)) << t;
    const size_t onDemand = lib.counts().onDemand;

    // Into the menu and on to the first page: nothing is decoded on the way in.
    for (auto [control, screen] : {std::pair{"btn_play", "menu"}, {"btn_main1", "jp_menu1"}}) {
        game->wait(2.5);
        settle();
        ASSERT_TRUE(game->tap(control));
        ASSERT_EQ(game->screen(), screen);
        EXPECT_EQ(lib.counts().onDemand, onDemand) << screen;
    }
    settle();
    // The title, two taps behind, is let go.
    EXPECT_FALSE(lib.decoded(bakedName("art/shell/bg_title.svg", kContentScale)));

    // A press on a puzzle's card has its picture decoded before the finger lifts.
    const std::string picture = *lib.texturesOf(std::string(jigsaw::puzzle(5).picture)).begin();
    EXPECT_FALSE(lib.decoded(picture));
    game->wait(2.5);
    Rect card = game->find("btn_puzzle5")->stageBounds();
    game->stage.pointerMove(card.x + card.w / 2, card.y + card.h / 2);
    game->press(card.x + card.w / 2, card.y + card.h / 2);
    settle();
    EXPECT_TRUE(lib.decoded(picture));
    game->release(card.x + card.w / 2, card.y + card.h / 2);
    EXPECT_EQ(game->screen(), "js5");
    EXPECT_EQ(lib.counts().onDemand, onDemand);
}

class Player : public GameFixture {
protected:
    std::vector<nlohmann::json> events;
    double cpu = 0;
    // Plays a script on the game's own clock, a frame at a time, as the window's loop would.
    bool play(const std::string& script) {
        ScriptPlayer p(*game->root(), [this](const nlohmann::json& j) { events.push_back(j); }, [this] { return cpu; });
        std::vector<std::string> errors;
        if (!p.load(script, errors)) {
            for (auto& e : errors) events.push_back({{"ev", "error"}, {"text", e}});
            return false;
        }
        for (int i = 0; i < 60 * 60 && !p.finished() && !p.quitAsked(); ++i) {
            p.step(game->clock.now());
            game->frame();
            cpu += 0.001;  // a millisecond of processor a frame
        }
        return p.finished() || p.quitAsked();
    }
    const nlohmann::json* event(const std::string& ev) {
        for (auto& e : events)
            if (e["ev"] == ev) return &e;
        return nullptr;
    }
};

TEST_F(Player, TapsAwaitsAndMeasurementsPlayInTime) {
    launch();
    ASSERT_TRUE(play("await awal\n"
                     "tapto menu       # the control that leads there\n"
                     "await menu\n"
                     "cpu begin stay\n"
                     "wait 0.5\n"
                     "cpu end stay\n"
                     "mark here\n"
                     "tap btn_kembalimenu\n"
                     "await awal\n"
                     "where btn_play\n"
                     "quit\n"));
    EXPECT_EQ(event("error"), nullptr) << events.front();
    ASSERT_NE(event("mark"), nullptr);
    EXPECT_EQ((*event("mark"))["screen"], "menu");
    ASSERT_NE(event("cpu"), nullptr);
    const auto& cpuEv = *event("cpu");
    EXPECT_NEAR(cpuEv["seconds"].get<double>(), 0.5, 0.05);
    EXPECT_NEAR(cpuEv["share"].get<double>(), 0.06, 0.01);  // a millisecond a sixtieth of a second
    // `where` names a point of the button that a press there reaches.
    ASSERT_NE(event("where"), nullptr);
    const auto& at = *event("where");
    const DisplayObject* hit = game->stage.hitTarget(at["x"].get<double>(), at["y"].get<double>());
    while (hit && hit->name() != "btn_play") hit = hit->parent();
    EXPECT_NE(hit, nullptr) << at;
    EXPECT_EQ(game->screen(), "awal");
    EXPECT_TRUE(game->quitRequested());
}

TEST_F(Player, ScriptsItCannotReadOrPlayAreReportedByLine) {
    launch();
    EXPECT_FALSE(play("wait 1\nfly away\ntap\nwait -2\ncpu start x\n"));
    std::vector<std::string> texts;
    for (auto& e : events) texts.push_back(e["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"line 2: unknown command \"fly\"", "line 3: tap takes 1 argument",
                                               "line 4: wait: bad argument", "line 5: cpu: bad argument"}));
    events.clear();
    ASSERT_TRUE(play("await awal\ntap nothing_of_that_name\nawait js1 0.2\n"));
    ASSERT_EQ(events.size(), 3u);  // two errors, then done
    EXPECT_EQ(events[0]["text"], "line 2: no visible \"nothing_of_that_name\" on screen awal");
    EXPECT_EQ(events[1]["text"], "line 3: screen js1 never came (still awal)");
    EXPECT_EQ(events[2]["ev"], "done");
}
