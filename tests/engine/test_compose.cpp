#include <gtest/gtest.h>

#include "engine/compose.h"
#include "engine/stage.h"
#include "helpers.h"

using namespace wob;

static bool inCircle(double x, double y) { return (x - 20) * (x - 20) + (y - 20) * (y - 20) < 400; }

TEST(HitTest, FollowsTheAlphaOfWhatIsDrawn) {
    auto root = std::make_shared<Container>();
    auto disc = test::bitmap(40, 40, 0xff0000ff, 0, 0, inCircle);
    disc->setPosition(100, 100);
    root->addChild(disc);
    EXPECT_TRUE(disc->hitTestPoint(120, 120));
    EXPECT_FALSE(disc->hitTestPoint(101, 101));        // the transparent corner
    EXPECT_TRUE(disc->hitTestPoint(101, 101, false));  // but inside its box
    disc->setVisible(false);
    EXPECT_FALSE(disc->hitTestPoint(120, 120));  // invisible objects draw nothing
}

TEST(HitTest, MasksClipTheShape) {
    auto root = std::make_shared<Container>();
    auto piece = std::make_shared<Container>();
    root->addChild(piece);
    auto picture = test::bitmap(100, 100, 0x3366ccff);
    auto mask = test::bitmap(40, 40, 0xffffffff, 0, 0, inCircle);
    mask->setPosition(30, 30);
    piece->addChild(picture);
    piece->addChild(mask);
    picture->setMask(mask);
    EXPECT_TRUE(picture->hitTestPoint(50, 50));
    EXPECT_FALSE(picture->hitTestPoint(10, 10));  // picture there, but masked away
    EXPECT_TRUE(piece->hitTestPoint(50, 50));
    Stage stage;
    stage.setRoot(root);
    EXPECT_EQ(stage.hitTarget(50, 50), picture.get());  // never the mask itself
    EXPECT_EQ(stage.hitTarget(10, 10), nullptr);
    Rect b = piece->stageBounds();  // bounds follow the mask
    EXPECT_DOUBLE_EQ(b.x, 30);
    EXPECT_DOUBLE_EQ(b.w, 40);
}

TEST(HitTest, BoxesThatOnlyTouchDoNotOverlap) {
    auto root = std::make_shared<Container>();
    auto a = std::make_shared<Box>(Rect{-30, -30, 60, 60});
    auto b = std::make_shared<Box>(Rect{-45, -45, 90, 90});
    root->addChild(a);
    root->addChild(b);
    a->setPosition(0, 0);
    b->setPosition(75, 0);  // edges meet at x = 30
    EXPECT_FALSE(a->hitTestObject(*b));
    b->setPosition(74.9, 0);
    EXPECT_TRUE(a->hitTestObject(*b));
    b->setPosition(75, 75);  // corners meet
    EXPECT_FALSE(a->hitTestObject(*b));
}

namespace {
Image flatSquare() {
    Image img(80, 80);
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 60; ++x) {
            uint8_t* p = img.row(y) + x * 4;
            p[0] = 128; p[1] = 128; p[2] = 128; p[3] = 255;
        }
    return img;
}
BevelFilter pieceBevel() {
    BevelFilter f;
    f.distance = 0.5;
    f.blurX = f.blurY = 6;
    return f;
}
}  // namespace

TEST(Bevel, StrengthZeroChangesNothing) {
    Image img = flatSquare(), before = img;
    BevelFilter f = pieceBevel();
    f.strength = 0;
    applyBevel(img, f, 2);
    EXPECT_EQ(img.px, before.px);
}

TEST(Bevel, HighlightTopLeftShadowBottomRightNothingOutside) {
    Image img = flatSquare(), before = img;
    applyBevel(img, pieceBevel(), 2);
    auto lum = [&](int x, int y) { return img.row(y)[x * 4]; };
    EXPECT_GT(lum(21, 40), 128);  // left edge: lit
    EXPECT_GT(lum(40, 21), 128);  // top edge: lit
    EXPECT_LT(lum(58, 40), 128);  // right edge: shaded
    EXPECT_LT(lum(40, 58), 128);  // bottom edge: shaded
    EXPECT_EQ(lum(40, 40), 128);  // the flat middle stays as it was
    for (size_t i = 3; i < img.px.size(); i += 4) ASSERT_EQ(img.px[i], before.px[i]);  // alpha untouched
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (x < 20 || y < 20 || x >= 60 || y >= 60) {
                ASSERT_EQ(img.row(y)[x * 4 + 3], 0);
            }
}

TEST(Render, DrawsBitmapsWhereTheyStandAndSkipsMasks) {
    auto root = std::make_shared<Container>();
    auto red = test::bitmap(10, 10, 0xff0000ff);
    red->setPosition(5, 5);
    root->addChild(red);
    auto half = test::bitmap(10, 10, 0x0000ff80);  // half-transparent blue on top
    half->setPosition(10, 10);
    root->addChild(half);
    Image frame(100, 100);  // 2 device pixels a logical pixel
    renderTree(*root, frame, 2.0, 0xffffffff);
    auto px = [&](int x, int y) { const uint8_t* p = frame.row(y) + x * 4; return std::array<int, 4>{p[0], p[1], p[2], p[3]}; };
    EXPECT_EQ(px(12, 12), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(px(2, 2), (std::array<int, 4>{255, 255, 255, 255}));
    auto mix = px(25, 25);
    EXPECT_NEAR(mix[0], 127, 2);
    EXPECT_NEAR(mix[2], 128, 2);
    // Scaled drawing takes the general path and still lands in place.
    red->setScale(2);
    renderTree(*root, frame, 2.0, 0xffffffff);
    EXPECT_EQ(px(48, 12)[1], 0);
}
