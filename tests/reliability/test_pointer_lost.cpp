// A pointer lost in the middle of a drag (the finger slides off the screen, the window loses focus, the
// app is paused and later resumed, the finger lifts far beyond the edge) ends that drag in every mode:
// the piece is dropped where the pointer was last, inside what the screen shows, nothing follows the
// pointer afterwards, and the level can still be played to its win. A second finger pressed while the
// first one carries a piece changes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "jigsaw/jigsaw_mode.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

enum class Loss { OffTheEdge, FocusLost, PausedAndResumed, ReleasedFarOff };

struct LostCase {
    const char* screen;
    const char* next;  // the Next button the win shows
    Loss loss;
};

std::string describe(const LostCase& c) {
    static const char* how[] = {"OffTheEdge", "FocusLost", "PausedAndResumed", "ReleasedFarOff"};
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
                    if (k->carried) return k.get();
        }
        return nullptr;
    }
    // On the level, ready to play, the hinted piece taken and carried part of the way; the name of
    // what follows the pointer.
    std::string takeAndCarry(const std::string& screen) {
        toScreen(screen);
        getReady(screen);
        auto h = hint(*game->root());
        if (!h) {
            ADD_FAILURE() << "nothing to take on " << screen;
            return "";
        }
        game->stage.pointerMove(h->from.x, h->from.y);
        game->press(h->from.x, h->from.y);
        game->move(h->from.x + 1, h->from.y + 1);
        for (int i = 1; i <= 4; ++i)
            game->move(h->from.x + (h->to.x - h->from.x) * i / 10, h->from.y + (h->to.y - h->from.y) * i / 10);
        DisplayObject* carried = follower();
        if (!carried) ADD_FAILURE() << "the hinted press took nothing on " << screen;
        return carried ? carried->name() : "";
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
    const std::string name = takeAndCarry(c.screen);
    ASSERT_FALSE(name.empty());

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
        case Loss::ReleasedFarOff:
            game->move(3000, 2000);
            game->release(3000, 2000);
            break;
    }
    EXPECT_FALSE(game->stage.pointerHeld());
    EXPECT_EQ(follower(), nullptr) << name << " still follows the lost pointer";
    EXPECT_TRUE(invariants(*game->root()).empty()) << ::testing::PrintToString(invariants(*game->root()));

    // The piece lies where a child can see it, and stays put whatever the pointer does now (a mouse
    // hovering over the window).
    DisplayObject* piece = game->find(name);
    ASSERT_NE(piece, nullptr);
    const Point origin = piece->localToGlobal(0, 0);
    EXPECT_TRUE(origin.x >= 0 && origin.x <= Stage::kWidth && origin.y >= 0 && origin.y <= Stage::kHeight)
        << name << " lies out of sight at " << origin.x << ", " << origin.y;
    Point at{piece->x(), piece->y()};
    game->move(700, 420);
    game->move(120, 80);
    EXPECT_EQ(piece->x(), at.x) << name;
    EXPECT_EQ(piece->y(), at.y) << name;

    // A jigsaw piece stays where it was dropped: at the edge, where a finger takes it again.
    const bool jigsaw = std::string(c.screen).rfind("js", 0) == 0;
    if (jigsaw && (c.loss == Loss::OffTheEdge || c.loss == Loss::ReleasedFarOff)) {
        const Point edge = c.loss == Loss::OffTheEdge ? Point{0, origin.y} : Point{Stage::kWidth, Stage::kHeight};
        EXPECT_EQ(origin.x, edge.x) << name;
        EXPECT_EQ(origin.y, edge.y) << name;
        const Point take{std::clamp(edge.x, 4.0, Stage::kWidth - 4), std::clamp(edge.y, 4.0, Stage::kHeight - 4)};
        game->move(take.x, take.y);
        game->press(take.x, take.y);
        EXPECT_EQ(follower(), piece) << name << " cannot be taken again at the edge";
        game->release(take.x, take.y);
    }

    // Nothing is stuck: the level is played to its win.
    game->playToWin();
    game->wait(0.5);
    DisplayObject* next = game->root()->named(c.next);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->visible()) << c.screen << " was not won after the lost pointer";
    EXPECT_TRUE(invariants(*game->root()).empty()) << ::testing::PrintToString(invariants(*game->root()));
}

class SecondFinger : public PointerLost {};

TEST_P(SecondFinger, PressedWhileOneCarriesAPieceMovesNothing) {
    const LostCase c = GetParam();
    const std::string name = takeAndCarry(c.screen);
    ASSERT_FALSE(name.empty());
    DisplayObject* piece = game->find(name);
    const Point at{piece->x(), piece->y()}, pointer{game->stage.pointerX(), game->stage.pointerY()};
    game->press(pointer.x < 400 ? 760 : 40, pointer.y < 240 ? 440 : 40);  // a second finger, far away
    game->wait(0.1);
    EXPECT_EQ(follower(), piece) << "the second finger dropped " << name;
    EXPECT_EQ(piece->x(), at.x) << name << " jumped to the second finger";
    EXPECT_EQ(piece->y(), at.y) << name << " jumped to the second finger";
    EXPECT_EQ(game->stage.pointerX(), pointer.x);
    EXPECT_EQ(game->stage.pointerY(), pointer.y);
    game->release(pointer.x, pointer.y);
    EXPECT_EQ(follower(), nullptr);
    EXPECT_TRUE(invariants(*game->root()).empty()) << ::testing::PrintToString(invariants(*game->root()));
}

std::vector<LostCase> cases() {
    std::vector<LostCase> out;
    const std::pair<const char*, const char*> levels[] = {
        {"js1", "btn_nextplay1_1"}, {"js17", "btn_nextplay1_17"}, {"pz1", "btnnextcp_1"}, {"dp10", "btnnextplayb_10"}};
    for (auto [screen, next] : levels)
        for (Loss l : {Loss::OffTheEdge, Loss::FocusLost, Loss::PausedAndResumed, Loss::ReleasedFarOff})
            out.push_back({screen, next, l});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, PointerLost, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<LostCase>& p) { return describe(p.param); });

std::vector<LostCase> levels() {
    std::vector<LostCase> out;
    for (auto& c : cases())
        if (c.loss == Loss::FocusLost) out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, SecondFinger, ::testing::ValuesIn(levels()),
                         [](const ::testing::TestParamInfo<LostCase>& p) { return std::string(p.param.screen); });

}  // namespace
