#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/compose.h"
#include "engine/pixels.h"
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

namespace {
// A soft-edged disc with a square hole, running off the right edge, with colours that vary: the bevel's
// fast path meets partial alpha, a width that is not a whole number of its 16-pixel blocks, and samples
// that fall outside the image.
Image softShape() {
    Image img(45, 38);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            double d = std::hypot(x + 0.5 - 28, y + 0.5 - 19) - 17;
            double a = std::clamp(0.5 - d / 1.5, 0.0, 1.0);
            if (x >= 22 && x < 28 && y >= 14 && y < 21) a = 0;
            uint8_t A = uint8_t(std::lround(a * 255));
            uint8_t* p = img.row(y) + x * 4;
            p[0] = uint8_t(A * (x * 5 % 256) / 255);
            p[1] = uint8_t(A * 3 / 4);
            p[2] = uint8_t(A * (y * 7 % 256) / 255);
            p[3] = A;
        }
    return img;
}
// A wide soft-cornered slab whose left edge lies just past a 16-pixel block boundary, so that rows of
// the blur change in one block while their neighbours' windows only reach into it.
Image slab() {
    Image img(96, 40);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            double ex = std::max({33.5 - (x + 0.5), (x + 0.5) - 80.5, 0.0});
            double ey = std::max({12.5 - (y + 0.5), (y + 0.5) - 30.5, 0.0});
            double a = std::clamp(1.5 - std::hypot(ex, ey), 0.0, 1.0);
            uint8_t A = uint8_t(std::lround(a * 255));
            uint8_t* p = img.row(y) + x * 4;
            p[0] = A; p[1] = uint8_t(A / 2); p[2] = uint8_t(A / 4); p[3] = A;
        }
    return img;
}
int largestChannelGap(const Image& a, const Image& b) {
    int gap = 0;
    for (size_t i = 0; i < a.px.size(); ++i) gap = std::max(gap, std::abs(int(a.px[i]) - int(b.px[i])));
    return gap;
}
}  // namespace

TEST(Bevel, FastPathAgreesWithTheReference) {
    struct Case {
        const char* name;
        double blur;
        int quality;
        double distance, angle, strength, scale;
        uint32_t hiColor, shColor;
        double hiAlpha, shAlpha;
    };
    const Case cases[] = {
        {"piece bevel", 6, 1, 0.5, 45, 1, 2, 0xFFFFFF, 0x000000, 1, 1},
        {"no blur", 0, 1, 1, 45, 1, 2, 0xFFFFFF, 0x000000, 1, 1},
        {"odd box, samples further, from the lower left", 1.5, 1, 3, 200, 2, 1, 0xFFEE88, 0x332211, 0.7, 0.5},
        {"two passes, steep", 4, 2, 2.5, 100, 1, 1, 0xFFFFFF, 0x202040, 1, 0.8},
        {"strong", 3, 1, 1, 315, 12, 2, 0xFFFFFF, 0x000000, 1, 1},
        {"long reach, from the right", 6, 1, 2, 180, 1, 2, 0xFFFFFF, 0x000000, 1, 1},
    };
    for (const Image& shape : {softShape(), slab()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << shape.w << " wide");
            BevelFilter f;
            f.blurX = f.blurY = c.blur;
            f.quality = c.quality;
            f.distance = c.distance;
            f.angleDeg = c.angle;
            f.strength = c.strength;
            f.highlightColor = c.hiColor;
            f.shadowColor = c.shColor;
            f.highlightAlpha = c.hiAlpha;
            f.shadowAlpha = c.shAlpha;
            Image fast = shape, ref = shape;
            applyBevel(fast, f, c.scale);
            applyBevelReference(ref, f, c.scale);
            EXPECT_NE(ref.px, shape.px);                   // there is a bevel to agree on
            EXPECT_LE(largestChannelGap(fast, ref), 2);    // a level or two of rounding at most
            for (size_t i = 3; i < fast.px.size(); i += 4) ASSERT_EQ(fast.px[i], shape.px[i]);  // alpha untouched
        }
    }
    BevelFilter gone = pieceBevel();
    gone.knockout = true;
    Image knocked = softShape();
    applyBevel(knocked, gone, 2);
    EXPECT_EQ(knocked.px, std::vector<uint8_t>(knocked.px.size(), 0));
}

TEST(Render, RowPathMatchesTheGeneralPath) {
    // Opaque runs, transparent runs and partial pixels, over a destination that is partly transparent.
    Image src(37, 5), dst(50, 9);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            uint8_t a = (x + y) % 11 < 5 ? 255 : (x + y) % 11 < 8 ? 0 : uint8_t(40 + 50 * ((x + y) % 3));
            uint8_t* p = src.row(y) + x * 4;
            p[0] = a; p[1] = uint8_t(a / 3); p[2] = 0; p[3] = a;
        }
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            uint8_t* p = dst.row(y) + x * 4;
            uint8_t a = x % 2 ? 255 : 128;
            p[0] = 0; p[1] = 0; p[2] = a; p[3] = a;
        }
    for (double alpha : {1.0, 0.6})
        for (int ox : {-3, 6, 20}) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", x offset " << ox);
            Image rowPath = dst, general = dst;
            drawImage(rowPath, src, Affine::translate(ox, 2), alpha);
            // A hair off the axis: the same pixels, through the general (sampling) path.
            Affine skewed = Affine::translate(ox, 2);
            skewed.c = 1e-9;
            drawImage(general, src, skewed, alpha);
            EXPECT_NE(rowPath.px, dst.px);
            EXPECT_LE(largestChannelGap(rowPath, general), 1);
        }
}

TEST(Render, RowPathBlendsEachPixelByTheOneFormulaWhateverItsNeighbours) {
    // Soft pixels in runs of every length (blended several at a time where they can be) against the
    // source-over of one pixel alone, to the bit, at full and partial alpha.
    auto d255 = [](uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int w : {1, 3, 4, 5, 8, 13, 31, 37}) {
        Image src(w, 3), dst(w, 3);
        for (size_t i = 0; i < src.px.size(); i += 4) {
            const uint32_t kind = next() % 4, a = kind == 0 ? 0 : kind == 1 ? 255 : 1 + next() % 254;
            for (int c = 0; c < 3; ++c) src.px[i + c] = uint8_t(a ? next() % (a + 1) : 0);
            src.px[i + 3] = uint8_t(a);
            const uint32_t da = next() % 256;
            for (int c = 0; c < 3; ++c) dst.px[i + c] = uint8_t(da ? next() % (da + 1) : 0);
            dst.px[i + 3] = uint8_t(da);
        }
        for (double alpha : {1.0, 0.6}) {
            SCOPED_TRACE(testing::Message() << "width " << w << ", alpha " << alpha);
            Image drawn = dst;
            drawImage(drawn, src, Affine{}, alpha);
            const uint32_t a256 = alpha >= 1 ? 256 : uint32_t(std::lround(alpha * 256));
            for (size_t i = 0; i < src.px.size(); i += 4) {
                const uint32_t sa = a256 >= 256 ? src.px[i + 3] : (src.px[i + 3] * a256) >> 8;
                for (int c = 0; c < 4; ++c) {
                    const uint32_t p = c == 3 ? sa : a256 >= 256 ? src.px[i + c] : (src.px[i + c] * a256) >> 8;
                    const uint32_t want = sa == 0 ? dst.px[i + c] : p + d255(dst.px[i + c] * (255 - sa));
                    ASSERT_EQ(drawn.px[i + c], want) << "pixel " << i / 4 << " channel " << c;
                }
            }
        }
    }
}

TEST(Render, ABackgroundCoveringTheFrameStandsInForTheFill) {
    auto root = std::make_shared<Container>();
    auto bg = test::bitmap(50, 50, 0x336699ff);
    root->addChild(bg);
    Image frame(100, 100);
    std::fill(frame.px.begin(), frame.px.end(), uint8_t(77));  // whatever the last frame left
    renderTree(*root, frame, 2.0, 0x10203040);
    for (size_t i = 0; i < frame.px.size(); i += 4) ASSERT_EQ(frame.px[i + 2], 0x99);
    EXPECT_FALSE(frame.opaque);  // as the fill colour would have left it
    bg->setX(1);                 // now two device columns on the left are the fill's
    renderTree(*root, frame, 2.0, 0x10203040);
    EXPECT_EQ(frame.row(50)[1 * 4 + 2], 0x30);
    EXPECT_EQ(frame.row(50)[2 * 4 + 2], 0x99);
}

TEST(Compose, AMaskBitmapMasksAsTheDrawnMaskWould) {
    // A single mask bitmap at a whole-pixel offset masks the picture directly; with a second,
    // invisible-ink bitmap in the mask the mask is drawn into an image first. Both must agree, also
    // with the mask faded and with the mask's bounds (a box) reaching past its bitmap.
    auto disc = [](double x, double y) { return (x - 15) * (x - 15) + (y - 15) * (y - 15) < 150; };
    for (double maskAlpha : {1.0, 0.6})
        for (bool wideBounds : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mask alpha " << maskAlpha << (wideBounds ? ", wide bounds" : ""));
            Image results[2];
            for (int drawn = 0; drawn < 2; ++drawn) {
                auto root = std::make_shared<Container>();
                auto picture = test::bitmap(60, 60, 0xc08040ff);
                picture->setPosition(-10, -10);
                auto mask = std::make_shared<Container>();
                auto shape = test::bitmap(30, 30, 0xffffffc0, 0, 0, disc);
                shape->setAlpha(maskAlpha);
                mask->addChild(shape);
                if (wideBounds) mask->addChild(std::make_shared<Box>(Rect{-5, -5, 40, 40}));
                if (drawn) mask->addChild(test::bitmap(4, 4, 0x00000000));
                mask->setPosition(5, 5);
                root->addChild(picture);
                root->addChild(mask);
                picture->setMask(mask);
                picture->setFilters({pieceBevel()});
                results[drawn] = *picture->composedCache().image;
            }
            EXPECT_EQ(results[0].w, results[1].w);
            EXPECT_EQ(results[0].px, results[1].px);
        }
}

// A composed cache is made again after every change under it, whatever else changed since: here a
// child is swapped for a fresh one and children come and go until a count of changes adds up to what
// it was when the cache was made. The mask stands at negative coordinates and moves there too.
TEST(Compose, TheCacheFollowsEveryChangeUnderItAndOfItsMask) {
    auto root = std::make_shared<Container>();
    auto group = std::make_shared<Container>();
    auto mask = test::bitmap(20, 20, 0xffffffff);
    mask->setPosition(-5.25, -5.25);
    root->addChild(group);
    root->addChild(mask);
    group->setMask(mask);
    auto red = test::bitmap(10, 10, 0xff0000ff);
    red->setX(1);
    red->setX(0);  // changed twice, standing where it stood
    group->addChild(red);
    auto colourAt = [&](double lx, double ly) {
        const auto& c = group->composedCache();
        EXPECT_TRUE(c.image);
        if (!c.image) return uint32_t(0);
        const int ix = int((lx - c.rect.x) * kContentScale), iy = int((ly - c.rect.y) * kContentScale);
        const uint8_t* p = c.image->row(iy) + ix * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    EXPECT_EQ(colourAt(5, 5), 0xff0000ffu);

    group->removeChild(red.get());
    group->addChild(test::bitmap(10, 10, 0x0000ffff));
    for (int i = 0; i < 30; ++i) {
        auto passing = test::bitmap(1, 1, 0x00ff00ff);
        group->addChild(passing);
        group->removeChild(passing.get());
    }
    EXPECT_EQ(colourAt(5, 5), 0x0000ffffu) << "the cache still shows the child taken away";

    EXPECT_DOUBLE_EQ(group->composedCache().rect.right(), 10);
    mask->setPosition(-15.5, -15.5);  // now it covers only up to 4.5
    EXPECT_DOUBLE_EQ(group->composedCache().rect.right(), 4.5);
    EXPECT_EQ(colourAt(2, 2), 0x0000ffffu);
}
