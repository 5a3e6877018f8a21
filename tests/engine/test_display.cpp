/*
 * Checks the display tree, clip timelines and tick delivery through their public calls. The tree
 * tests work on bare containers with no stage, since stacking, lookup and bounds need only parent
 * links. The clip tests describe a timeline in a definition, let a small factory make its children
 * by symbol, call init() and then step or jump between frames. The tick test puts a root on a
 * stage and runs frames at times it passes in, so no real clock is involved.
 */
#include <gtest/gtest.h>

#include "engine/stage.h"
#include "helpers.h"

using namespace wob;

TEST(Display, StackingOrderAddRemoveRaiseAndFind) {
    auto root = std::make_shared<Container>();
    auto a = test::bitmap(10, 10, 0xff0000ff), b = test::bitmap(10, 10, 0x00ff00ff), c = test::bitmap(10, 10, 0x0000ffff);
    a->setName("a"); b->setName("b"); c->setName("c");
    root->addChild(a); root->addChild(b); root->addChild(c);
    // Added as a, b, c; raising a leaves b, c, a, so it is found at index 2.
    root->raiseChild(a.get());
    ASSERT_EQ(root->children().size(), 3u);
    EXPECT_EQ(root->children()[2].get(), a.get());
    EXPECT_EQ(root->childByName("c"), c.get());
    root->removeChild(b.get());
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(root->childByName("b"), nullptr);
    root->addChild(a);  // adding again moves it to the top, once
    EXPECT_EQ(root->children().size(), 2u);
}

TEST(Display, BoundsOnStageAlsoForInvisibleObjectsAndSettableSize) {
    auto root = std::make_shared<Container>();
    root->setPosition(100, 50);
    auto b = test::bitmap(40, 20, 0xff0000ff, 20, 10);  // registration at the centre
    b->setPosition(10, 10);
    b->setVisible(false);
    root->addChild(b);
    // Each axis is parent position plus own position minus registration: x is 100 + 10 - 20 = 90,
    // y is 50 + 10 - 10 = 50.
    Rect r = b->stageBounds();
    EXPECT_DOUBLE_EQ(r.x, 90);
    EXPECT_DOUBLE_EQ(r.y, 50);
    EXPECT_DOUBLE_EQ(r.w, 40);
    EXPECT_DOUBLE_EQ(r.h, 20);
    // Setting a size works through the scale: 209.55 over the bitmap's own 40 gives a scaleX of
    // about 5.24.
    b->setWidth(209.55);
    b->setHeight(149.55);
    EXPECT_NEAR(b->width(), 209.55, 1e-9);
    EXPECT_NEAR(b->height(), 149.55, 1e-9);
    EXPECT_NEAR(b->scaleX(), 209.55 / 40, 1e-12);
}

namespace {
struct Factory : SymbolFactory {
    ObjPtr create(const std::string& s) override {
        if (s == "sq") return test::bitmap(10, 10, 0xff0000ff);
        return nullptr;
    }
};
}  // namespace

TEST(Clip, FramesLabelsScriptsAndDesignedContent) {
    auto def = std::make_shared<ClipDef>();
    def->frames = 3;
    def->labels = {{"one", 1}, {"two", 2}, {"three", 3}};
    // Frames count from 1 and both ends are included, so frame 1 shows only1 and span, frame 2
    // span and only2, frame 3 span alone.
    def->children.push_back({.symbol = "sq", .name = "only1", .from = 1, .to = 1});
    def->children.push_back({.symbol = "sq", .name = "span", .from = 1, .to = 3});
    def->children.push_back({.symbol = "sq", .name = "only2", .from = 2, .to = 2});
    // The clip is given a plain pointer to the factory, which is declared first and so outlives
    // it.
    Factory f;
    auto clip = std::make_shared<Clip>(def, &f);
    int scripts2 = 0;
    clip->setFrameScript(2, [&] { ++scripts2; });
    clip->init();
    auto* span = clip->childByName("span");
    ASSERT_NE(span, nullptr);
    auto added = test::bitmap(5, 5, 0xffffffff);
    clip->addChild(added);  // code-added: belongs to no frame
    clip->raiseChild(clip->childByName("only1"));  // raised designed content still goes
    ASSERT_TRUE(clip->gotoAndStop("two"));
    EXPECT_EQ(scripts2, 1);
    EXPECT_EQ(clip->childByName("only1"), nullptr);
    EXPECT_NE(clip->childByName("only2"), nullptr);
    EXPECT_EQ(clip->childByName("span"), span);  // stands on both frames: the same object
    EXPECT_EQ(added->parent(), clip.get());
    // Designed content keeps its designed order below code-added objects.
    EXPECT_EQ(clip->indexOf(clip->childByName("only2")), clip->indexOf(span) + 1);
    clip->gotoAndStop(2);  // the frame already shown: nothing happens
    EXPECT_EQ(scripts2, 1);
    // Leaving frame 2 and coming back counts as entering it again, so its script runs a second
    // time.
    clip->gotoAndStop(3);
    clip->gotoAndStop(2);
    EXPECT_EQ(scripts2, 2);
    EXPECT_FALSE(clip->gotoAndStop("nowhere"));
}

TEST(Clip, KeyframesInterpolateAndPlaybackLoops) {
    auto def = std::make_shared<ClipDef>();
    def->frames = 5;
    def->autoplay = true;
    ClipChildDef cd{.symbol = "sq", .name = "m"};
    cd.keys = {{.f = 1, .x = 0.0, .alpha = 0.0}, {.f = 5, .x = 100.0, .alpha = 1.0}};
    def->children.push_back(cd);
    Factory f;
    auto clip = std::make_shared<Clip>(def, &f);
    clip->init();
    EXPECT_TRUE(clip->playing());
    clip->advance();
    clip->advance();  // frame 3
    // Frame 3 is two of the four steps from key 1 to key 5, so x is 100 * 2/4 = 50 and alpha is
    // 0.5.
    EXPECT_DOUBLE_EQ(clip->childByName("m")->x(), 50);
    EXPECT_DOUBLE_EQ(clip->childByName("m")->alpha(), 0.5);
    clip->advance(); clip->advance(); clip->advance();  // 4, 5, then back to 1
    EXPECT_EQ(clip->currentFrame(), 1);

    // A property keyed on some keys only runs between its own keys, past the others.
    auto def2 = std::make_shared<ClipDef>();
    def2->frames = 9;
    ClipChildDef cd2{.symbol = "sq", .name = "m"};
    // The middle key sets no x, so x runs straight from frame 1 to 9 while alpha turns at 5: frame
    // 3 has x = 80 * 2/8 = 20 and alpha = 2/4.
    cd2.keys = {{.f = 1, .x = 0.0, .alpha = 0.0}, {.f = 5, .alpha = 1.0}, {.f = 9, .x = 80.0, .alpha = 0.0}};
    def2->children.push_back(cd2);
    auto clip2 = std::make_shared<Clip>(def2, &f);
    clip2->init();
    for (auto [frame, x, alpha] : {std::tuple{1, 0.0, 0.0}, {3, 20.0, 0.5}, {5, 40.0, 1.0}, {7, 60.0, 0.5}, {9, 80.0, 0.0}}) {
        clip2->gotoAndStop(frame);
        EXPECT_DOUBLE_EQ(clip2->childByName("m")->x(), x) << "frame " << frame;
        EXPECT_DOUBLE_EQ(clip2->childByName("m")->alpha(), alpha) << "frame " << frame;
    }
}

TEST(Ticks, OnlyObjectsOnTheDisplayTickAndListenersChangeDuringATick) {
    Stage stage;
    auto root = std::make_shared<Container>();
    stage.setRoot(root);
    auto a = test::bitmap(5, 5, 0xffffffff), b = test::bitmap(5, 5, 0xffffffff);
    root->addChild(a);
    int ta = 0, tb = 0;
    // Declared before tickA because that handler assigns to it by reference, so it must be
    // destroyed later.
    Subscription tickB;
    Subscription tickA = a->onTick([&] {
        ++ta;
        if (ta == 1) tickB = b->onTick([&] { ++tb; });  // attach during a tick
    });
    stage.frame(0);
    EXPECT_EQ(ta, 1);
    EXPECT_EQ(tb, 0);  // b is not on the display
    root->addChild(b);
    stage.frame(1.0 / 60);
    EXPECT_EQ(tb, 1);
    tickB.reset();
    // The two counters now stop for different reasons: a is off the display though tickA is still
    // held, while b is still on it but its subscription is gone.
    root->removeChild(a.get());
    stage.frame(2.0 / 60);
    EXPECT_EQ(ta, 2);
    EXPECT_EQ(tb, 1);
}
