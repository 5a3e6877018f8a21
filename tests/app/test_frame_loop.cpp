// The headless game runs the window's loop: a game at rest ticks nothing however long it waits, and a
// finger wakes it at once, as in the window and the browser.
#include "shell/life.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

using FrameLoop = GameFixture;

TEST_F(FrameLoop, AGameAtRestTicksNothingAndAFingerWakesIt) {
    HeadlessGame& g = toTitle();
    g.wait(Life::kSeconds + 1);  // the title's buttons pop in, and its little life comes to rest
    const uint64_t rested = g.stage.frameCount();
    g.wait(60);
    EXPECT_EQ(g.stage.frameCount(), rested) << "the title at rest ticked";
    EXPECT_EQ(g.driver.nextDue(), std::numeric_limits<double>::infinity());

    // A tap's press and release are each taken on the next frame; the menu's pop-ins then tick every
    // frame until they end.
    ASSERT_TRUE(g.tap("btn_play"));
    EXPECT_EQ(g.screen(), "menu");
    const uint64_t entered = g.stage.frameCount();
    g.wait(0.5);
    EXPECT_EQ(g.stage.frameCount() - entered, 30u) << "the menu's pop-ins ran at 60 a second";
    g.wait(Life::kSeconds + 1);
    const uint64_t menuRested = g.stage.frameCount();
    g.wait(5);
    EXPECT_EQ(g.stage.frameCount(), menuRested) << "the menu at rest ticked";
}
