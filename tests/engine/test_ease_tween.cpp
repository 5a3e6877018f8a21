/*
 * Pins the easing curves to exact ends and known shapes, then drives tweens through a stage on
 * time fed in by hand. The fixture adds up the time and passes the total to stage.frame, so a test
 * decides how long each frame lasts. Results are read off the tweened object and the stage's count
 * of active tweens.
 */
#include <gtest/gtest.h>

#include "engine/ease.h"
#include "engine/stage.h"
#include "helpers.h"

using namespace wob;

TEST(Ease, EndsAreExact) {
    for (Ease e : {Ease::Linear, Ease::QuadIn, Ease::QuadOut, Ease::QuadInOut, Ease::QuinticIn, Ease::ElasticOut}) {
        EXPECT_EQ(easeValue(e, 0.0), 0.0);
        EXPECT_EQ(easeValue(e, 1.0), 1.0);
        EXPECT_EQ(easeValue(e, 1.5), 1.0);
    }
}

TEST(Ease, ElasticOvershootsThenSwingsBack) {
    // The minimum starts at 9, above the whole curve, so the first sample replaces it.
    double maxV = 0, maxU = 0, minV = 9, minU = 0;
    for (double u = 0.001; u < 0.2; u += 0.0005)
        if (easeValue(Ease::ElasticOut, u) > maxV) { maxV = easeValue(Ease::ElasticOut, u); maxU = u; }
    for (double u = 0.2; u < 0.4; u += 0.0005)
        if (easeValue(Ease::ElasticOut, u) < minV) { minV = easeValue(Ease::ElasticOut, u); minU = u; }
    EXPECT_NEAR(maxV, 1.37, 0.01);
    EXPECT_NEAR(maxU, 0.13, 0.02);
    EXPECT_NEAR(minV, 0.87, 0.01);
    EXPECT_NEAR(minU, 0.28, 0.02);
}

TEST(Ease, QuinticInIsMonotonicAndIsTheFifthPower) {
    double prev = 0;
    for (double u = 0.01; u <= 1.0; u += 0.01) {
        double v = easeValue(Ease::QuinticIn, u);
        EXPECT_GE(v, prev);
        EXPECT_NEAR(v, std::pow(u, 5), 1e-12);
        prev = v;
    }
}

struct TweenFixture : ::testing::Test {
    Stage stage;
    std::shared_ptr<Container> root = std::make_shared<Container>();
    double t = 0;
    void SetUp() override {
        stage.setRoot(root);
        stage.frame(t);
    }
    // Takes a step but hands the stage the running total, since frame expects a point in time.
    void advance(double s) {
        t += s;
        stage.frame(t);
    }
};

TEST_F(TweenFixture, StartsAtOnceAndEndsExactly) {
    auto b = test::bitmap(10, 10, 0xff0000ff);
    root->addChild(b);
    stage.tween(b, Prop::ScaleX, 0, 0.7, 2.0, Ease::ElasticOut);
    EXPECT_EQ(b->scaleX(), 0.0);  // applied before any frame
    // 110 frames reach about 1.83 s of the 2 s tween; 20 more reach 2.17 s, past its end.
    for (int i = 0; i < 110; ++i) advance(1.0 / 60);
    EXPECT_NE(b->scaleX(), 0.7);
    for (int i = 0; i < 20; ++i) advance(1.0 / 60);
    EXPECT_EQ(b->scaleX(), 0.7);
    EXPECT_EQ(stage.activeTweens(), 0u);
}

TEST_F(TweenFixture, TweenOfAnEndedObjectStopsSilently) {
    {
        auto b = test::bitmap(10, 10, 0xff0000ff);
        root->addChild(b);
        stage.tween(b, Prop::X, 0, 100, 1.0, Ease::QuinticIn);
        // The root lets go here and the test's own pointer goes with the scope, so the next frame
        // finds no living target.
        root->removeChild(b.get());
    }
    advance(0.1);
    EXPECT_EQ(stage.activeTweens(), 0u);
}

TEST_F(TweenFixture, ALongGapCountsAsOneFrame) {
    auto b = test::bitmap(10, 10, 0xff0000ff);
    root->addChild(b);
    stage.tween(b, Prop::X, 0, 100, 1.0, Ease::Linear);
    advance(0.5);
    double before = b->x();
    advance(30);  // the app was paused
    // Thirty seconds move the tween by a sixtieth of a second: about 1.67 of its 100 units.
    EXPECT_NEAR(b->x(), before + 100.0 / 60, 1e-9);
}

TEST_F(TweenFixture, CancelledTweenLeavesTheValueWhereItWas) {
    auto b = test::bitmap(10, 10, 0xff0000ff);
    root->addChild(b);
    auto h = stage.tween(b, Prop::Y, 0, 100, 1.0, Ease::Linear);
    advance(0.5);
    stage.cancelTweensOf(b.get());
    EXPECT_FALSE(stage.tweenActive(h));
    double y = b->y();
    advance(0.5);
    EXPECT_EQ(b->y(), y);
}
