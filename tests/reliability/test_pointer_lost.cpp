// A pointer lost in the middle of a drag (the finger slides off the screen, the window loses focus, the
// app is paused and later resumed) ends that drag in every mode: the piece is dropped where the pointer
// was last, nothing follows the pointer afterwards, and the level can still be played to its win.
#include <gtest/gtest.h>

#include "jigsaw/jigsaw_mode.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

enum class Loss { OffTheEdge, FocusLost, PausedAndResumed };

struct LostCase {
    const char* screen;
    const char* next;  // the Next button the win shows
    Loss loss;
};

std::string describe(const LostCase& c) {
    static const char* how[] = {"OffTheEdge", "FocusLost", "PausedAndResumed"};
    return std::string(c.screen) + "_" + how[int(c.loss)];
}
void PrintTo(const LostCase& c, std::ostream* os) { *os << describe(c); }

class PointerLost : public GameFixture, public ::testing::WithParamInterface<LostCase> {
protected:
    // What follows the pointer now: the stage's drag, or a jigsaw piece that is carried.
    DisplayObject* follower() {
        if (auto* d = game->stage.dragTarget()) return d;
        if (auto* j = jigsawMode(*game->root())) {
            const std::string s = game->screen();
            if (s.rfind("js", 0) == 0)
                for (auto& k : j->pieces(std::stoi(s.substr(2))))
                    if (k->aktif) return k.get();
        }
        return nullptr;
    }
    // Until the level lets a piece be taken (pop-ins, the start delay, the jigsaw's Play).
    void getReady(const std::string& screen) {
        game->wait(1.5);
        if (screen.rfind("js", 0) == 0) {
            ASSERT_TRUE(game->tap("btn_play_" + screen.substr(2)));
            game->wait(0.5);
        }
    }
};

TEST_P(PointerLost, EndsTheDragAndTheLevelPlaysOn) {
    const LostCase c = GetParam();
    toScreen(c.screen);
    getReady(c.screen);
    auto h = game->root()->hint();
    ASSERT_TRUE(h) << "nothing to take on " << c.screen;
    // Take the piece and carry it part of the way.
    game->stage.pointerMove(h->from.x, h->from.y);
    game->press(h->from.x, h->from.y);
    game->move(h->from.x + 1, h->from.y + 1);
    for (int i = 1; i <= 4; ++i) game->move(h->from.x + (h->to.x - h->from.x) * i / 10, h->from.y + (h->to.y - h->from.y) * i / 10);
    DisplayObject* carried = follower();
    ASSERT_NE(carried, nullptr) << "the hinted press took nothing on " << c.screen;
    const std::string name = carried->name();

    switch (c.loss) {
        case Loss::OffTheEdge:
            for (double x = game->stage.pointerX(); x > -40; x -= 60) game->move(x, game->stage.pointerY());
            game->move(-40, game->stage.pointerY());
            game->stage.pointerCancel();
            game->frame();
            break;
        case Loss::FocusLost:
            game->stage.pointerCancel();
            game->frame();
            break;
        case Loss::PausedAndResumed:
            game->stage.pointerCancel();
            game->frame();
            game->clock.advance(45);
            game->wait(0.5);
            break;
    }
    EXPECT_FALSE(game->stage.pointerHeld());
    EXPECT_EQ(follower(), nullptr) << name << " still follows the lost pointer";
    EXPECT_TRUE(game->root()->invariants().empty()) << ::testing::PrintToString(game->root()->invariants());

    // The piece stays put whatever the pointer does now (a mouse hovering over the window).
    DisplayObject* piece = game->find(name);
    ASSERT_NE(piece, nullptr);
    Point at{piece->x(), piece->y()};
    game->move(700, 420);
    game->move(120, 80);
    EXPECT_EQ(piece->x(), at.x) << name;
    EXPECT_EQ(piece->y(), at.y) << name;

    // Nothing is stuck: the level is played to its win.
    game->playToWin();
    game->wait(0.5);
    DisplayObject* next = game->root()->named(c.next);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->visible()) << c.screen << " was not won after the lost pointer";
    EXPECT_TRUE(game->root()->invariants().empty()) << ::testing::PrintToString(game->root()->invariants());
}

std::vector<LostCase> cases() {
    std::vector<LostCase> out;
    const std::pair<const char*, const char*> levels[] = {
        {"js1", "btn_nextplay1_1"}, {"js17", "btn_nextplay1_17"}, {"pz1", "btnnextcp_1"}, {"dp10", "btnnextplayb_10"}};
    for (auto [screen, next] : levels)
        for (Loss l : {Loss::OffTheEdge, Loss::FocusLost, Loss::PausedAndResumed}) out.push_back({screen, next, l});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, PointerLost, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<LostCase>& p) { return describe(p.param); });

}  // namespace
