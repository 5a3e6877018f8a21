// Toddlers double-tap. A second tap close behind one that moved to another screen must not run on
// into the screen after it; a deliberate tap a moment later reacts as any tap does.
#include "engine/pointing.h"
#include "tests/engine/helpers.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

struct DoubleTap {
    const char* what;
    const char* start;    // the screen the first tap is made on
    const char* control;  // the control the first tap lands on; the second lands on the same point
    const char* first;    // where the first tap leads
    const char* second;   // where the same point leads from there
};

const DoubleTap kDoubleTaps[] = {
    {"Play on the title", "awal", "btn_play", "menu", "pz1"},
    {"Next on picker page 1", "jp_menu1", "btn_nextjpmenu1", "jp_menu2", "jp_menu3"},
    {"Home on a picker page", "jp_menu2", "btn_kembalijpmenu2", "menu", "awal"},
    {"Next after a jigsaw win", "js1", "btn_nextplay1_1", "jp_menu1", "jp_menu2"},
};

void PrintTo(const DoubleTap& c, std::ostream* os) { *os << c.what; }

class DoubleTaps : public GameFixture, public ::testing::WithParamInterface<DoubleTap> {
protected:
    // The screen as a child finds it, with the first tap's control there to be tapped.
    Point reachStart(const DoubleTap& c) {
        toScreen(c.start);
        if (game->screen().rfind("js", 0) == 0) game->playToWin();
        game->wait(3.5);  // every pop-in has ended
        auto at = tapPoint(game->stage, obj(c.control));
        EXPECT_TRUE(at) << c.control;
        return at.value_or(Point{});
    }
    // A quick tap (two frames between finger down and up) at a point.
    void quickTap(Point p) {
        game->press(p.x, p.y);
        game->release(p.x, p.y);
    }
};

}  // namespace

TEST_P(DoubleTaps, TheSecondTapSoonAfterPressesNothingOnTheNewScreen) {
    const DoubleTap& c = GetParam();
    const Point p = reachStart(c);
    quickTap(p);
    ASSERT_EQ(game->screen(), c.first) << c.what;
    game->sound.clearEvents();
    game->wait(0.15 - 2 * FrameDriver::kPeriod);  // the second finger comes down 0.15 s after the first
    DisplayObject* under = game->stage.hitTarget(p.x, p.y);
    ASSERT_NE(under, nullptr) << c.what;
    const bool settled = under->scaleX() == 1;  // not popping in: a press would swell it
    game->press(p.x, p.y);
    if (settled) {
        EXPECT_EQ(under->scaleX(), 1) << c.what << ": the pressed look";
    }
    game->release(p.x, p.y);
    game->wait(0.5);
    EXPECT_EQ(game->screen(), c.first) << c.what;
    EXPECT_EQ(played(), std::vector<std::string>{}) << c.what;
}

TEST_P(DoubleTaps, ATapHalfASecondAfterReacts) {
    const DoubleTap& c = GetParam();
    const Point p = reachStart(c);
    quickTap(p);
    ASSERT_EQ(game->screen(), c.first) << c.what;
    game->wait(0.5 - 2 * FrameDriver::kPeriod);
    quickTap(p);  // during the new screen's pop-ins, as a tap there always reacts
    EXPECT_EQ(game->screen(), c.second) << c.what;
}

INSTANTIATE_TEST_SUITE_P(EveryPair, DoubleTaps, ::testing::ValuesIn(kDoubleTaps), [](const auto& info) {
    std::string n = info.param.what;
    std::erase_if(n, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
    return n;
});

// A touch held off reaches nothing from its press to its release; the touch after the hold is heard.
TEST(HeldPresses, AWholeTouchGoesUnheardAndTheNextIsHeard) {
    Stage stage;
    auto root = std::make_shared<Container>();
    stage.setRoot(root);
    auto button = bitmap(100, 100, 0xff0000ff);
    root->addChild(button);
    std::vector<PointerType> heard;
    Subscriptions subs;
    for (auto t : {PointerType::Press, PointerType::Move, PointerType::Release, PointerType::Click})
        subs += root->on(t, [&heard](PointerEvent& e) { heard.push_back(e.type); });
    double now = 0;
    stage.frame(now);
    stage.holdPresses(0.35);
    auto touch = [&] {
        stage.pointerDown(10, 10);
        stage.frame(now += 1.0 / 60);
        stage.pointerMove(12, 10);
        stage.frame(now += 1.0 / 60);
        stage.pointerUp(10, 10);
        stage.frame(now += 1.0 / 60);
    };
    touch();
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(stage.pointerHeld());
    now += 0.35;
    touch();
    EXPECT_EQ(heard, (std::vector<PointerType>{PointerType::Press, PointerType::Move, PointerType::Release,
                                               PointerType::Click}));

    // A frame that took long (a new screen built on a slow device) does not eat into the hold: a
    // second tap 0.6 s after the first, 0.3 s after the new screen came, reaches nothing.
    heard.clear();
    now += 1;
    stage.frame(now);
    stage.holdPresses(0.35);
    now += 0.3;  // the frame's own work
    touch();
    EXPECT_TRUE(heard.empty());
    now += 0.35;
    touch();
    EXPECT_EQ(heard.size(), 4u);
}

// What the stage says of a press at a time is what a press then meets, also while no frame has run
// since the one that asked for the hold (a game at rest runs none): the browser test taps by it.
TEST(HeldPresses, TheHoldSaysWhetherAPressThenIsHeard) {
    struct Case {
        double settledAt;  // a frame after the hold's own, or none (-1)
        double pressAt;    // seconds after the frame that asked for the hold
        bool held;
    };
    const Case cases[] = {
        {-1, 0.2, true}, {-1, 0.4, true}, {-1, 0.59, true}, {-1, 0.61, false},
        {1.0 / 60, 0.3, true}, {1.0 / 60, 0.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a press " << c.pressAt << " s after the hold, settled at " << c.settledAt);
        Stage stage;
        auto root = std::make_shared<Container>();
        stage.setRoot(root);
        root->addChild(bitmap(100, 100, 0xff0000ff));
        int presses = 0;
        Subscriptions subs;
        subs += root->on(PointerType::Press, [&presses](PointerEvent&) { ++presses; });
        const double t0 = 10;
        stage.frame(t0);
        stage.holdPresses(0.35);
        if (c.settledAt >= 0) stage.frame(t0 + c.settledAt);
        EXPECT_EQ(stage.holdingPressesAt(t0 + c.pressAt), c.held);
        stage.pointerDown(10, 10);
        stage.frame(t0 + c.pressAt);
        EXPECT_EQ(presses, c.held ? 0 : 1);
    }
}
