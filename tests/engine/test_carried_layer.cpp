// The carried layer's one decision: made from the top draws that moved alike, moved while they go
// on so, and given up when the pointer is let go, a frame is drawn whole, or the picture above or
// inside it changes (then made again at once from what still moves alike at the top, if anything).
#include <gtest/gtest.h>

#include "platform/common/carried_layer.h"

namespace wob {
namespace {

const PixelRect kShown{0, 0, 1000, 600};

DrawnItem item(uint64_t image, double x, double y, int w = 100, int h = 100) {
    DrawnItem d;
    d.image = image;
    d.m = Affine{1, 0, 0, 1, x, y};
    d.box = pixelsOf(Rect{x - 1, y - 1, double(w) + 2, double(h) + 2}).intersect(kShown);
    return d;
}

// A board (1, 2), a shadow (3) and its piece (4) over them at (x, y).
std::vector<DrawnItem> carry(double x, double y) {
    return {item(1, 0, 0, 1000, 600), item(2, 300, 200), item(3, x + 6, y + 6), item(4, x, y)};
}

TEST(CarriedLayer, MadeFromWhatMovesAlikeThenOnlyMoved) {
    CarriedLayer layer;
    EXPECT_FALSE(layer.next(carry(100, 100), true, true, kShown).layer);   // a whole frame
    EXPECT_FALSE(layer.next(carry(100, 100), true, false, kShown).layer);  // nothing moved
    CarriedLayer::Frame f = layer.next(carry(110, 104), true, false, kShown);
    EXPECT_TRUE(f.layer && f.made);
    EXPECT_EQ(f.below, 2u);  // the shadow and the piece
    EXPECT_EQ(layer.box(), (PixelRect{109, 103, 108, 108}));
    f = layer.next(carry(150.25, 90), true, false, kShown);
    EXPECT_TRUE(f.layer && !f.made);
    EXPECT_EQ(f.below, 2u);
    EXPECT_DOUBLE_EQ(f.dx, 40.25);
    EXPECT_DOUBLE_EQ(f.dy, -14);
    // What changes below the layer is drawn on the canvas under it: the layer stays.
    std::vector<DrawnItem> below = carry(160, 90);
    below[1].m.tx += 20;
    f = layer.next(below, true, false, kShown);
    EXPECT_TRUE(f.layer && !f.made);
    EXPECT_EQ(f.below, 2u);
}

TEST(CarriedLayer, GivenUpWhenThePictureAboveOrInsideItChanges) {
    struct Case {
        const char* what;
        std::vector<DrawnItem> next;
        bool held = true, whole = false;
        size_t remade = 0;  // a new layer from the draw that still moves alike, over the one that changed
    };
    std::vector<DrawnItem> popIn = carry(130, 100);
    popIn.push_back(item(9, 500, 300));
    std::vector<DrawnItem> scaled = carry(130, 100);
    scaled[3].m.a = 1.1;
    std::vector<DrawnItem> faded = carry(130, 100);
    faded[2].alpha = 128;
    std::vector<DrawnItem> apart = carry(130, 100);
    apart[2].m.tx += 3;
    const Case cases[] = {
        {"the finger lifted", carry(130, 100), false},
        {"a frame drawn whole (resized, turned upright)", carry(130, 100), true, true},
        {"something pops in over it", popIn},
        {"the piece grows", scaled},
        {"its shadow fades", faded, true, false, 3},
        {"its shadow and piece part", apart, true, false, 3},
        {"it reaches the edge of what shows", carry(-20, 100)},
        {"another frame altogether (the turn picture)", {item(7, 0, 0, 1000, 600)}},
    };
    for (const Case& c : cases) {
        CarriedLayer layer;
        layer.next(carry(100, 100), true, false, kShown);
        ASSERT_TRUE(layer.next(carry(120, 100), true, false, kShown).made) << c.what;
        CarriedLayer::Frame f = layer.next(c.next, c.held, c.whole, kShown);
        EXPECT_EQ(f.layer, c.remade != 0) << c.what;
        EXPECT_EQ(f.made, c.remade != 0) << c.what;
        EXPECT_EQ(f.below, c.remade ? c.remade : c.next.size()) << c.what;
    }
}

TEST(CarriedLayer, NotMadeOverDrawsThatStay) {
    // A control above the carried piece stays where it is: nothing on top moved alike, so no layer.
    CarriedLayer layer;
    std::vector<DrawnItem> a = carry(100, 100), b = carry(120, 100);
    a.push_back(item(8, 900, 20));
    b.push_back(item(8, 900, 20));
    layer.next(a, true, false, kShown);
    EXPECT_FALSE(layer.next(b, true, false, kShown).layer);
    // Nor while the pointer is free (a piece flying home by itself).
    CarriedLayer free;
    free.next(carry(100, 100), false, false, kShown);
    EXPECT_FALSE(free.next(carry(120, 100), false, false, kShown).layer);
}

}  // namespace
}  // namespace wob
