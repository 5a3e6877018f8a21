// Every screen on every shape of screen: the scene around the stage where the output is wider or
// taller than the stage (made only then), the banner band kept clear, and the picture asking to turn
// a device held upright.
#include <algorithm>
#include <set>

#include "engine/compose.h"
#include "platform/common/letterbox.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

// Of pixels along the frame's four edges, how many are black (bars).
int blackEdges(const Image& img) {
    int black = 0;
    auto at = [&](int x, int y) {
        const uint8_t* p = img.row(y) + size_t(x) * 4;
        black += p[0] < 12 && p[1] < 12 && p[2] < 12;
    };
    for (int k = 0; k <= 32; ++k) {
        const int x = (img.w - 1) * k / 32, y = (img.h - 1) * k / 32;
        at(0, y), at(img.w - 1, y), at(x, 0), at(x, img.h - 1);
    }
    return black;
}

std::vector<std::string> screens(const Manifest& m) {
    std::vector<std::string> out = {"intro"};
    out.insert(out.end(), m.timeline.begin(), m.timeline.end());
    return out;
}

}  // namespace

using ScreenShapes = GameFixture;

TEST_F(ScreenShapes, EveryScreenHasASceneAroundItsStage) {
    launch();
    for (const std::string& label : screens(*game->manifest)) {
        const std::string wide = surroundSymbol(*game->manifest, label);
        EXPECT_FALSE(wide.empty()) << label << " has nothing around its stage";
    }
}

// On the stage's own shape nothing around it is decoded; on a wide output it is, and the frame is
// filled to its edges; upright, the turn picture fills it.
TEST_F(ScreenShapes, TheSceneAroundIsDecodedOnlyWhereItShows) {
    toTitle();
    auto wideDecoded = [&](const std::string& label) {
        return game->library->decoded(bakedName(game->manifest->symbol(surroundSymbol(*game->manifest, label))->bitmap));
    };
    for (const std::string label : {"menu", "jp_menu1", "pz3", "dp11"}) {
        game->root()->moveTo(label);
        game->wait(0.5);
        Image frame = game->render();
        EXPECT_FALSE(wideDecoded(label)) << label;
    }
    struct Shape {
        int w, h;
    };
    for (auto [w, h] : {Shape{1680, 720}, {1560, 780}, {1280, 720}, {1024, 768}, {390, 844}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        game->setOutputSize(w, h);
        Image frame = game->render();
        EXPECT_EQ(blackEdges(frame), 0) << "bars on " << game->screen();
        if (h <= w) {
            EXPECT_TRUE(wideDecoded("dp11")) << "not decoded where it is seen";
        }
    }
}

// The banner covers 320 x 50 at the top centre of the stage: nothing a child takes or touches lies
// under it on any screen, as it comes up and once a puzzle is under way.
TEST_F(ScreenShapes, TheBannerBandStaysClearOnEveryScreen) {
    toTitle();
    const Manifest& m = *game->manifest;
    auto check = [&](const std::string& when) {
        std::set<std::string> hit;
        for (double y = 1; y < 50; y += 6)
            for (double x = 241; x < 560; x += 8)
                for (DisplayObject* o = game->stage.hitTarget(x, y); o && o != game->root()->display(); o = o->parent())
                    if (!o->name().empty()) hit.insert(o->name());
        EXPECT_TRUE(hit.empty()) << when << ": " << *hit.begin();
    };
    for (const std::string& label : m.timeline) {
        game->root()->moveTo(label);
        game->wait(3.5);  // the pop-ins and spring-outs end
        check(label);
        const std::string play = "btn_play_" + label.substr(2);
        if (label.rfind("js", 0) == 0 && game->tap(play)) {
            game->wait(1);
            check(label + " scattered");
            // Leave as a child would, so no board stays behind.
            ASSERT_TRUE(game->tap("btn_kembalijs_" + label.substr(2)));
            game->wait(0.2);
        }
    }
}

// From 4:3 (the stage's width, taller) to 21:9 (the stage's height, wider) every screen shows the
// whole stage and nothing less: the jigsaw Play's ring swells and fades within it on every frame.
TEST_F(ScreenShapes, TheJigsawPlaysGlowStaysOnTheStageAtEveryFrame) {
    toScreen("js1");
    game->wait(2.5);  // the screen's pop-ins end; the ring keeps swelling
    DisplayObject* play = obj("btn_play_1");
    const Rect b = play->stageBounds();
    int ringSeen = 0;
    for (int f = 0; f < 100; ++f) {
        for (double y = b.y; y < b.bottom(); y += 2)
            for (double x = 800; x < b.right() + 1; x += 1)
                ASSERT_FALSE(play->hitTestPoint(x, y)) << "drawn at " << x << ", " << y << " on frame " << f;
        ringSeen += play->hitTestPoint(730 + 61, 262);  // past the button's edge, inside the stage
        game->wait(1.0 / 30);
    }
    EXPECT_GT(ringSeen, 10);
}

// Next stands near the top of the stage, which a 16:9 screen shows and no more: its inviting ring
// swells and fades below the stage's top edge on every frame.
TEST_F(ScreenShapes, NextsInvitingRingStaysOnTheStageAtEveryFrame) {
    toScreen("dp1");
    game->wait(1);
    game->playToWin();  // Next pops in and then carries its ring
    game->wait(2.5);
    DisplayObject* ring = obj("feel_next_glow");
    ASSERT_NE(ring, nullptr);
    int ringSeen = 0;
    for (int f = 0; f < 100; ++f) {
        const Rect b = ring->stageBounds();
        for (double y = b.y; y < 0; y += 0.5)
            for (double x = b.x; x < b.right(); x += 1)
                ASSERT_FALSE(ring->hitTestPoint(x, y)) << "drawn at " << x << ", " << y << " on frame " << f;
        ringSeen += ring->hitTestPoint(b.x + b.w / 2, 48 + 44);  // just below the button
        game->wait(1.0 / 30);
    }
    EXPECT_GT(ringSeen, 10);
}
