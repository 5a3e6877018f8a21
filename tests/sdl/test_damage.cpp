// Where a frame differs from the one before: only the draws that are not common to both, in order.
#include <gtest/gtest.h>

#include "platform/common/damage.h"

using namespace wob;

namespace {

DrawnItem item(uint64_t image, double x, double y, int w = 10, int h = 10) {
    DrawnItem d;
    d.image = image;
    d.m = Affine::translate(x, y);
    d.box = {int(x), int(y), w, h};
    return d;
}

long long areaOf(const std::vector<PixelRect>& rs) {
    long long a = 0;
    for (auto& r : rs) a += r.area();
    return a;
}

bool covers(const std::vector<PixelRect>& rs, const PixelRect& box) {
    for (auto& r : rs)
        if (r.intersect(box) == box) return true;
    return false;
}

}  // namespace

TEST(Damage, OnlyWhatMovedChangedOrChangedPlaceInTheStackIsDrawnAgain) {
    const std::vector<DrawnItem> before = {item(1, 0, 0, 800, 480), item(2, 100, 100), item(3, 300, 100),
                                           item(4, 500, 300)};
    EXPECT_TRUE(changedAreas(before, before).empty());

    // One moved: where it was and where it is.
    auto moved = before;
    moved[2] = item(3, 340, 120);
    auto areas = changedAreas(before, moved);
    EXPECT_TRUE(covers(areas, before[2].box));
    EXPECT_TRUE(covers(areas, moved[2].box));
    EXPECT_LE(areaOf(areas), 2 * 40 * 30);  // nothing like the whole picture

    // Raised to the top without moving: its box, which the others under it now show differently.
    auto raised = before;
    std::rotate(raised.begin() + 1, raised.begin() + 2, raised.end());  // 2 goes to the top
    areas = changedAreas(before, raised);
    EXPECT_TRUE(covers(areas, before[1].box));
    EXPECT_FALSE(covers(areas, before[2].box));

    // Faded, gone, come: each box; an image without an id is never taken as the same.
    auto faded = before;
    faded[3].alpha = 128;
    EXPECT_TRUE(covers(changedAreas(before, faded), before[3].box));
    auto fewer = before;
    fewer.erase(fewer.begin() + 1);
    EXPECT_TRUE(covers(changedAreas(before, fewer), before[1].box));
    EXPECT_TRUE(covers(changedAreas(fewer, before), before[1].box));
    auto unknown = before;
    unknown[2].image = 0;
    EXPECT_TRUE(covers(changedAreas(unknown, unknown), unknown[2].box));
}

TEST(Damage, ManyScatteredChangesMergeIntoAFewRectangles) {
    std::vector<DrawnItem> before, after;
    for (int i = 0; i < 40; ++i) {
        before.push_back(item(100 + i, (i % 8) * 90.0, (i / 8) * 90.0));
        after.push_back(item(100 + i, (i % 8) * 90.0 + 3, (i / 8) * 90.0));
    }
    auto areas = changedAreas(before, after, 12);
    EXPECT_LE(areas.size(), 12u);
    for (auto& b : before) EXPECT_TRUE(covers(areas, b.box));
    for (auto& a : after) EXPECT_TRUE(covers(areas, a.box));

    // Overlapping and touching rectangles become one; far ones stay apart.
    std::vector<PixelRect> rs = {{0, 0, 10, 10}, {5, 5, 10, 10}, {200, 200, 10, 10}, {16, 0, 4, 4}};
    mergeRects(rs, 12);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_TRUE(covers(rs, {0, 0, 20, 15}));
    EXPECT_TRUE(covers(rs, {200, 200, 10, 10}));
}
