// The frame loop's policy, on a manual clock: ticks on 60 Hz slots only while the stage is busy, a
// picture only when something changed, and nothing at all due while the game rests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/frame_driver.h"
#include "helpers.h"
#include "platform/headless/headless.h"

using namespace wob;

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

struct Output : FrameOutput {
    std::vector<bool> wholes;  // one entry a draw asked for: whether it was whole
    Drawn answer = Drawn::Yes;
    bool everySlot = false;
    Result draw(Stage&, bool whole, double, bool mayWait) override {
        wholes.push_back(whole);
        Result r;
        r.drawn = answer == Drawn::Later && !mayWait ? Drawn::Yes : answer;
        return r;
    }
    bool drawsEverySlot() const override { return everySlot; }
};

struct Driver : ::testing::Test {
    ManualClock clock;
    Stage stage;
    std::shared_ptr<Container> root = std::make_shared<Container>();
    std::shared_ptr<Bitmap> ball = test::bitmap(10, 10, 0xff0000ff);
    Output out;
    FrameDriver driver{stage, clock, &out};
    void SetUp() override {
        root->addChild(ball);
        stage.setRoot(root);
    }
    // Time passes in steps of a millisecond, the driver asked at each as a platform's loop would be;
    // the stage's ticks in that time.
    uint64_t run(double seconds) {
        const uint64_t before = stage.frameCount();
        for (int i = 0, n = int(std::lround(seconds * 1000)); i < n; ++i) {
            clock.advance(0.001);
            driver.runDue();
        }
        return stage.frameCount() - before;
    }
};

}  // namespace

TEST_F(Driver, TicksOnSixtyHertzSlotsWhileBusyAndNothingWhileTheGameRests) {
    EXPECT_EQ(run(0.5), 0u) << "a resting stage ticks";
    ASSERT_EQ(out.wholes.size(), 1u) << "the first picture is drawn, whole";
    EXPECT_TRUE(out.wholes[0]);
    EXPECT_EQ(driver.nextDue(), kNever);

    stage.tween(ball, Prop::X, 0, 100, 0.5, Ease::Linear);
    const uint64_t ticks = run(0.5);
    EXPECT_NEAR(double(ticks), 30, 1) << "half a second of ticks at 60 a second, whatever the loop's pace";
    run(0.1);
    EXPECT_DOUBLE_EQ(ball->x(), 100);
    EXPECT_EQ(driver.nextDue(), kNever) << "the tween over and its last picture drawn: nothing is due";
    const size_t draws = out.wholes.size();
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(out.wholes.size(), draws) << "an unchanged picture is drawn again";
}

TEST_F(Driver, InputAfterARestIsTakenAtOnceAndTheScheduleStartsThere) {
    run(1);
    ASSERT_EQ(driver.nextDue(), kNever);
    const double pressedAt = clock.now();
    stage.pointerMove(5, 5);
    EXPECT_LE(driver.nextDue(), pressedAt) << "input waits for no slot after a rest";
    FrameInfo info;
    ASSERT_TRUE(driver.runDue(&info));
    EXPECT_TRUE(info.ticked);
    EXPECT_DOUBLE_EQ(info.start, pressedAt);
    EXPECT_FALSE(stage.hasQueuedInput());
    stage.pointerMove(6, 6);  // more input in the same slot waits for the next one
    EXPECT_FALSE(driver.runDue());
    EXPECT_NEAR(driver.nextDue(), pressedAt + FrameDriver::kPeriod, 1e-12);
    clock.advance(FrameDriver::kPeriod - FrameDriver::kSlack / 2);  // a display frame just early
    EXPECT_TRUE(driver.runDue());
}

TEST_F(Driver, DrawsWholeWhenAskedLaterWhenTheOutputWaitsAndEverySlotForAnOverlay) {
    run(0.1);
    out.wholes.clear();
    driver.redrawWhole();  // the window was resized
    run(0.1);
    EXPECT_EQ(out.wholes, std::vector<bool>{true});

    // A slow pass leaves its drawing to the next one, which draws it whole as asked, and does not wait.
    out.wholes.clear();
    out.answer = FrameOutput::Drawn::Later;
    driver.redrawWhole();
    run(0.1);
    EXPECT_EQ(out.wholes, (std::vector<bool>{true, true}));
    EXPECT_EQ(driver.nextDue(), kNever);

    out.wholes.clear();
    out.answer = FrameOutput::Drawn::Yes;
    out.everySlot = true;
    EXPECT_EQ(run(0.5), 0u) << "an overlay is redrawn without ticking the game";
    EXPECT_NEAR(double(out.wholes.size()), 30, 1);
}

TEST(DriverWithoutOutput, CountsAChangedPictureAsShown) {
    ManualClock clock;
    Stage stage;
    stage.setRoot(std::make_shared<Container>());
    FrameDriver driver(stage, clock);
    EXPECT_TRUE(driver.runDue());
    EXPECT_FALSE(stage.dirty());
    EXPECT_EQ(driver.nextDue(), kNever);
}
