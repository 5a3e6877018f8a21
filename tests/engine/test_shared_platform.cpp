// What the window and the browser share (platform/common): a frame's draws as output pixels, how long
// a texture is kept, and the pointer handed to the stage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/stage.h"
#include "helpers.h"
#include "platform/common/drawn_items.h"
#include "platform/common/pointer_tracker.h"
#include "platform/common/texture_keep.h"

namespace wob {
namespace {

TEST(DrawnItems, EachDrawAsTheOutputPixelsItCanChangeAndNothingThatShowsNothing) {
    const Letterbox lb = fitStage(1600, 960);  // two output pixels a stage pixel
    ASSERT_DOUBLE_EQ(lb.scale, 2);
    const PixelRect shown{0, 0, 1200, 960};
    auto img = std::make_shared<Image>(10, 10);
    img->id = Image::nextId();
    auto empty = std::make_shared<Image>(0, 10);
    auto at = [&](const Image* i, double x, double y, double alpha = 1, bool around = false) {
        return DrawCmd{i, Affine::translate(x, y), alpha, around};
    };
    const std::vector<DrawCmd> cmds = {
            at(img.get(), 100, 50),           // 0: 20 x 20 output pixels at (200, 100)
            at(img.get(), 10, 10, 0.001),     // an alpha that rounds to none
            at(img.get(), 20, 20, 0.5),       // 2: half
            at(nullptr, 0, 0),                // no image
            at(empty.get(), 0, 0),            // no pixels
            at(img.get(), 700, 0),            // beyond what shows the game
            at(img.get(), 595, 300, 1, true), // 6: the scene around the stage, cut at the shown edge
    };
    std::vector<DrawnItem> items;
    std::vector<const DrawCmd*> from;
    drawnItems(cmds, lb, shown, items, from);
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(from, (std::vector<const DrawCmd*>{&cmds[0], &cmds[2], &cmds[6]}));
    // A pixel more all round, where smoothing reaches past the image's edge.
    EXPECT_EQ(items[0].box, (PixelRect{199, 99, 22, 22}));
    EXPECT_EQ(items[0].image, img->id);
    EXPECT_DOUBLE_EQ(items[0].m.a, 2);
    EXPECT_DOUBLE_EQ(items[0].m.tx, 200);
    EXPECT_EQ(items[0].alpha, 255);
    EXPECT_FALSE(items[0].around);
    EXPECT_EQ(items[1].alpha, 128);
    EXPECT_EQ(items[2].box, (PixelRect{1189, 599, 11, 22}));
    EXPECT_TRUE(items[2].around);
}

// What a painter made to draw an image goes at once when the image ends; when not drawn for a few
// seconds, only if the image can make it again, and only at the sweep once a second that looks.
TEST(TextureKeep, GoesWithItsImageOrWhenIdleAndMadeAgainEasily) {
    struct Row {
        const char* what;
        bool ended, idleSweep;
        double idle;  // seconds since it was last drawn
        bool remakeable, goes;
    };
    const Row rows[] = {
            {"its image ended", true, false, 0, false, true},
            {"drawn lately", false, true, 1, true, false},
            {"idle, made again from the image's pixels", false, true, 4, true, true},
            {"idle, standing in for pixels the image gave up", false, true, 4, false, false},
            {"idle, between the sweeps that look", false, false, 4, true, false},
    };
    for (const Row& r : rows) {
        int asked = 0;
        const bool goes = TextureKeep::goes(r.ended, r.idleSweep, 10 - r.idle, 10, [&] {
            ++asked;
            return r.remakeable;
        });
        EXPECT_EQ(goes, r.goes) << r.what;
        EXPECT_LE(asked, 1) << r.what;
        if (r.idle < TextureKeep::kIdleSeconds || !r.idleSweep) {
            EXPECT_EQ(asked, 0) << r.what << ": asked needlessly";
        }
    }
    TextureKeep keep;
    std::vector<bool> looked;
    for (double t : {0.5, 1.0, 1.5, 1.9, 2.0, 5.0, 5.5}) looked.push_back(keep.idleSweep(t));
    EXPECT_EQ(looked, (std::vector<bool>{false, true, false, false, true, true, false}));
}

// The mouse and the fingers reach the stage as its one pointer: a press, its moves and its release
// are a tap; a pointer that goes away mid-press lets go without one.
TEST(TellStage, ThePointersActsReachTheStageAsPressMoveReleaseAndCancel) {
    Stage stage;
    auto root = std::make_shared<Container>();
    stage.setRoot(root);
    auto a = test::bitmap(50, 50, 0xff0000ff);
    a->setName("a");
    root->addChild(a);
    std::vector<std::string> log;
    Subscriptions subs;
    for (auto [type, tag] : {std::pair{PointerType::Press, "press"}, {PointerType::Move, "move"},
                             {PointerType::Release, "release"}, {PointerType::Click, "click"}})
        subs += a->on(type, [&log, tag = std::string(tag)](PointerEvent&) { log.push_back(tag); });
    double t = 0;
    PointerTracker pointer;
    tellStage(stage, pointer.mouseDown(), {10, 10});
    tellStage(stage, pointer.fingerDown(7), {300, 300});  // another pointer while the mouse holds it
    tellStage(stage, pointer.mouseMove(), {20, 20});
    tellStage(stage, pointer.mouseUp(), {20, 20});
    stage.frame(t += 1.0 / 60);
    EXPECT_EQ(log, (std::vector<std::string>{"press", "move", "release", "click"}));
    EXPECT_FALSE(stage.pointerHeld());

    log.clear();
    tellStage(stage, pointer.fingerDown(3), {10, 10});
    stage.frame(t += 1.0 / 60);
    EXPECT_TRUE(stage.pointerHeld());
    tellStage(stage, pointer.cancel(), {});
    tellStage(stage, pointer.fingerUp(3), {10, 10});  // the finger lifts after: nothing more
    stage.frame(t += 1.0 / 60);
    EXPECT_EQ(log, (std::vector<std::string>{"press", "release"}));
    EXPECT_FALSE(stage.pointerHeld());
}

}  // namespace
}  // namespace wob
