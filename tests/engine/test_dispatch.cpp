#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/stage.h"
#include "helpers.h"

using namespace wob;

struct DispatchFixture : ::testing::Test {
    Stage stage;
    std::shared_ptr<Container> root = std::make_shared<Container>();
    std::vector<std::string> log;
    Subscriptions listening;
    double t = 0;
    void SetUp() override { stage.setRoot(root); }
    void frame() { stage.frame(t += 1.0 / 60); }
    void listen(DisplayObject& o, PointerType type, const std::string& tag) {
        listening += o.on(type, [this, tag](PointerEvent& e) { log.push_back(tag + ":" + (e.target ? e.target->name() : "?")); });
    }
    std::shared_ptr<Bitmap> square(const std::string& name, double x, double y, DisplayObject& parent) {
        auto b = test::bitmap(50, 50, 0xff0000ff);
        b->setName(name);
        b->setPosition(x, y);
        parent.addChild(b);
        return b;
    }
};

TEST_F(DispatchFixture, TopmostHitBubblesToTheRootAndTheRootGetsTheRest) {
    root->setName("root");
    auto group = std::make_shared<Container>();
    group->setName("group");
    root->addChild(group);
    auto low = square("low", 0, 0, *group);
    auto high = square("high", 25, 25, *group);
    listen(*low, PointerType::Press, "low");
    listen(*high, PointerType::Press, "high");
    listen(*group, PointerType::Press, "group");
    listen(*root, PointerType::Press, "root");
    stage.pointerDown(30, 30);  // both squares: the upper one is hit
    stage.pointerUp(30, 30);
    stage.pointerDown(300, 300);  // nothing there
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"high:high", "group:high", "root:high", "root:root"}));
}

TEST_F(DispatchFixture, InvisibleAndMouseDisabledObjectsAreNotHit) {
    auto under = square("under", 0, 0, *root);
    auto hidden = square("hidden", 0, 0, *root);
    auto glass = std::make_shared<Box>(Rect{0, 0, 100, 100});
    root->addChild(glass);
    hidden->setVisible(false);
    listen(*root, PointerType::Press, "root");
    stage.pointerDown(10, 10);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"root:under"}));
}

TEST_F(DispatchFixture, ClickOnlyWhenPressAndReleaseHitTheSameObjectAndThereIsNoCapture) {
    auto a = square("a", 0, 0, *root);
    auto b = square("b", 100, 0, *root);
    listen(*a, PointerType::Click, "clickA");
    listen(*a, PointerType::Release, "releaseA");
    listen(*b, PointerType::Release, "releaseB");
    stage.pointerDown(10, 10);
    stage.pointerMove(110, 10);
    stage.pointerUp(110, 10);  // the release goes where the pointer is, not where it pressed
    stage.pointerDown(10, 10);
    stage.pointerUp(20, 20);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"releaseB:b", "releaseA:a", "clickA:a"}));
}

TEST_F(DispatchFixture, HandlersMayRemoveObjectsAndListenersMidDispatch) {
    auto group = std::make_shared<Container>();
    root->addChild(group);
    auto a = square("a", 0, 0, *group);
    Subscription second;
    Subscriptions subs;
    subs += a->on(PointerType::Press, [&](PointerEvent&) {
        log.push_back("first");
        second.reset();
    });
    second = a->on(PointerType::Press, [&](PointerEvent&) { log.push_back("second"); });
    subs += group->on(PointerType::Press, [&](PointerEvent&) {
        log.push_back("group");
        root->removeChild(group.get());  // the screen changes under the dispatch
    });
    subs += root->on(PointerType::Press, [&](PointerEvent&) { log.push_back("root"); });
    stage.pointerDown(10, 10);
    frame();
    // The removed group's subtree gets nothing more; the root, still on the display, gets its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "group", "root"}));
    stage.pointerUp(10, 10);
    stage.pointerDown(10, 10);
    frame();
    EXPECT_EQ(log.back(), "root");
}

TEST_F(DispatchFixture, DragKeepsTheOffsetOrHoldsTheOrigin) {
    auto a = square("a", 100, 100, *root);
    stage.pointerMove(110, 120);
    frame();
    stage.startDrag(a, false);
    stage.pointerMove(210, 220);
    frame();
    EXPECT_DOUBLE_EQ(a->x(), 200);
    EXPECT_DOUBLE_EQ(a->y(), 200);
    stage.startDrag(a, true);  // already dragged: nothing changes
    EXPECT_DOUBLE_EQ(a->x(), 200);
    stage.stopDrag();
    auto b = square("b", 0, 0, *root);
    stage.startDrag(b, true);  // one drag at a time; the origin jumps under the pointer
    EXPECT_EQ(stage.dragTarget(), b.get());
    EXPECT_DOUBLE_EQ(b->x(), 210);
    stage.pointerMove(300, 300);
    frame();
    EXPECT_DOUBLE_EQ(a->x(), 200);
    EXPECT_DOUBLE_EQ(b->y(), 300);
}

TEST_F(DispatchFixture, KeysCanBePreventedAndStopped) {
    std::vector<int> defaults;
    stage.setDefaultKeyAction([&](const KeyEvent& e) { defaults.push_back(int(e.key)); });
    int later = 0;
    Subscription first = stage.onKey([&](KeyEvent& e) {
        if (e.key == Key::Back) {
            e.preventDefault();
            e.stopImmediatePropagation();
        }
    });
    Subscription second = stage.onKey([&](KeyEvent&) { ++later; });
    stage.keyDown(Key::Back);
    stage.keyDown(Key::Menu);
    frame();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(defaults, (std::vector<int>{int(Key::Menu)}));
}

TEST_F(DispatchFixture, ALostPointerEndsAsAReleaseWhereItWas) {
    auto a = square("a", 0, 0, *root);
    listen(*a, PointerType::Release, "rel");
    stage.pointerDown(10, 10);
    stage.pointerMove(20, 20);
    stage.pointerCancel();
    frame();
    EXPECT_FALSE(stage.pointerHeld());
    EXPECT_EQ(log, (std::vector<std::string>{"rel:a"}));
}

// A pointer beyond the visible area counts at the nearest point of its edge, for a press, a move and a
// release alike; a coordinate that is not a number keeps the pointer's last one.
TEST_F(DispatchFixture, APointerBeyondTheVisibleAreaCountsAtItsEdge) {
    struct Row {
        double x, y;      // as the platform reports it
        double sx, sy;    // where the stage takes it
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const Row rows[] = {
        {400, 240, 400, 240},  {-50, 100, 0, 100},   {900, 500, 800, 480}, {1e12, -1e12, 800, 0},
        {-inf, inf, 0, 480},   {nan, 120, 0, 120},   {300, nan, 300, 120}, {800, 480, 800, 480},
    };
    std::vector<std::pair<double, double>> seen;
    Subscriptions subs;
    for (PointerType t : {PointerType::Press, PointerType::Move, PointerType::Release})
        subs += root->on(t, [&](PointerEvent& e) { seen.push_back({e.stageX, e.stageY}); });
    for (const Row& r : rows) {
        for (int kind = 0; kind < 3; ++kind) {
            seen.clear();
            if (kind == 0) stage.pointerDown(r.x, r.y);
            if (kind == 1) stage.pointerMove(r.x, r.y);
            if (kind == 2) stage.pointerUp(r.x, r.y);
            frame();
            SCOPED_TRACE(::testing::Message() << "(" << r.x << ", " << r.y << ") kind " << kind);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].first, r.sx);
            EXPECT_EQ(seen[0].second, r.sy);
            EXPECT_EQ(stage.pointerX(), r.sx);
            EXPECT_EQ(stage.pointerY(), r.sy);
            if (kind == 0) {  // released where it was, so that the move and the release come unheld
                stage.pointerUp(r.sx, r.sy);
                frame();
            }
        }
    }
}

TEST_F(DispatchFixture, TheVisibleAreaIsWhatThePlatformSetsAndADragStaysInIt) {
    auto a = square("a", 100, 100, *root);
    stage.setVisibleArea({-160, -60, 1120, 600});  // the scene around the stage on a wide window
    stage.pointerMove(-400, 700);
    frame();
    EXPECT_EQ(stage.pointerX(), -160);
    EXPECT_EQ(stage.pointerY(), 540);
    stage.startDrag(a, true);
    stage.pointerMove(5000, -5000);
    frame();
    EXPECT_EQ(a->x(), 960);
    EXPECT_EQ(a->y(), -60);
    stage.setVisibleArea({0, 0, Stage::kWidth, Stage::kHeight});
    stage.pointerMove(5000, 5000);
    frame();
    EXPECT_EQ(a->x(), 800);
    EXPECT_EQ(a->y(), 480);
}

// Held upright the game waits beneath the picture: a piece carried is let go where it was, nothing
// reaches the game, its tweens stand still, and turned back it goes on from where it stood.
TEST_F(DispatchFixture, HeldUprightTheGameWaitsAndGoesOnWhenTurnedBack) {
    auto a = square("a", 100, 100, *root);
    listen(*root, PointerType::Press, "press");
    listen(*root, PointerType::Release, "release");
    bool keyed = false;
    Subscription keys = stage.onKey([&](KeyEvent&) { keyed = true; });
    stage.pointerDown(110, 110);
    frame();
    stage.tween(a, Prop::X, 100, 400, 1.0, Ease::Linear);
    for (int i = 0; i < 15; ++i) frame();
    stage.setUpright(true);
    EXPECT_TRUE(stage.busy()) << "the release of the pointer held is still to come";
    frame();
    const double x = a->x();
    EXPECT_FALSE(stage.pointerHeld());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "release:") << "let go where it was (the square has moved on)";
    EXPECT_EQ(stage.pointerX(), 110);
    log.clear();
    stage.pointerDown(110, 110);
    stage.pointerUp(110, 110);
    stage.keyDown(Key::Back);
    EXPECT_FALSE(stage.busy()) << "nothing is due while upright";
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(keyed);
    EXPECT_EQ(a->x(), x) << "time stands still beneath the picture";
    stage.setUpright(false);
    frame();
    EXPECT_NEAR(a->x(), x + 300.0 / 60, 1e-6) << "goes on where it was";
    stage.pointerDown(a->x() + 10, 110);
    frame();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "press:a");
}

// The scene around the stage is made only once the visible area goes past the stage, and again
// only for a new maker.
TEST_F(DispatchFixture, TheSceneAroundTheStageIsMadeWhenFirstSeen) {
    int made = 0;
    stage.setSurround([&] {
        ++made;
        return test::bitmap(1120, 600, 0x00ff00ff);
    });
    EXPECT_FALSE(stage.showsAround());
    EXPECT_EQ(made, 0);
    stage.setVisibleArea({-100, 0, 1000, 480});
    EXPECT_TRUE(stage.showsAround());
    ASSERT_NE(stage.surround(), nullptr);
    stage.surround();
    EXPECT_EQ(made, 1);
    stage.setSurround(nullptr);
    EXPECT_EQ(stage.surround(), nullptr);
    // Neither it nor the turn picture is part of the tree: no press can land on them.
    EXPECT_EQ(stage.hitTarget(-50, 100), nullptr);
}

// One pointer: a second press while one is held is no event at all, and the pointer stays where the
// held one is, so nothing carried jumps to the second finger.
TEST_F(DispatchFixture, ASecondPressWhileHeldChangesNothing) {
    auto a = square("a", 100, 100, *root);
    listen(*root, PointerType::Press, "press");
    listen(*root, PointerType::Click, "click");
    stage.pointerDown(110, 110);
    frame();
    stage.startDrag(a, true);
    stage.pointerDown(600, 400);
    frame();
    EXPECT_EQ(stage.pointerX(), 110);
    EXPECT_EQ(stage.pointerY(), 110);
    EXPECT_EQ(a->x(), 110);
    EXPECT_EQ(a->y(), 110);
    stage.pointerUp(110, 110);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"press:a", "click:a"}));
}

// A handler lives exactly as long as its subscription: dropped (or replaced) it never runs again and
// lets go of what it captured; its object gone first, dropping it is harmless; one that drops itself
// while it runs finishes that run with what it captured intact.
TEST_F(DispatchFixture, SubscriptionsDetachWhenDroppedAndLetGoOfTheirHandlers) {
    auto a = square("a", 0, 0, *root);
    auto tap = [&] {
        stage.pointerDown(10, 10);
        stage.pointerUp(10, 10);
        frame();
    };
    auto captured = std::make_shared<int>(0);
    {
        Subscription s = a->on(PointerType::Press, [captured](PointerEvent&) { ++*captured; });
        EXPECT_TRUE(s.active());
        EXPECT_EQ(captured.use_count(), 2);
        tap();
    }
    EXPECT_EQ(captured.use_count(), 1) << "the dropped handler still holds what it captured";
    tap();
    EXPECT_EQ(*captured, 1);

    // An owner that goes takes its handler with it: nothing runs on a dead `this`.
    struct Owner {
        int presses = 0;
        Subscription s;
    };
    auto owner = std::make_unique<Owner>();
    owner->s = a->on(PointerType::Press, [o = owner.get()](PointerEvent&) { ++o->presses; });
    owner->s = a->on(PointerType::Press, [o = owner.get()](PointerEvent&) { o->presses += 10; });  // replaces
    tap();
    EXPECT_EQ(owner->presses, 10);
    owner.reset();
    tap();

    // Dropped from inside its own run: the run ends with its captures alive, then they are let go.
    Subscription self;
    auto token = std::make_shared<std::string>("alive");
    std::string seen;
    self = a->on(PointerType::Press, [&self, &seen, token](PointerEvent&) {
        self.reset();
        seen = *token;
    });
    tap();
    EXPECT_EQ(seen, "alive");
    EXPECT_EQ(token.use_count(), 1);

    // The object goes first: the subscription has nothing left to detach.
    Subscription orphan = a->onTick([] {});
    root->removeChild(a.get());
    a.reset();
    EXPECT_FALSE(orphan.active());
    orphan.reset();
}

// The stage's own ticks and keys end with their subscriptions, and then the frames may stop.
TEST_F(DispatchFixture, StageTicksAndKeysEndWithTheirSubscriptions) {
    int ticks = 0, keys = 0;
    Subscriptions held;
    held += stage.onTick([&] { ++ticks; });
    held += stage.onKey([&](KeyEvent&) { ++keys; });
    frame();
    EXPECT_TRUE(stage.busy());
    held.clear();
    EXPECT_FALSE(stage.busy());
    stage.keyDown(Key::Menu);
    frame();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(keys, 0);
}
