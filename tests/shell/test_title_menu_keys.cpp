// The title, the mode menu and the hardware keys, as a child and a parent meet them.
#include "app/modes.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

class Shell : public GameFixture {};

static int countEvents(const HeadlessGame& g, RecordingSound::Event::Type t) {
    int n = 0;
    for (auto& e : g.sound.events()) n += e.type == t;
    return n;
}

TEST_F(Shell, TheIntroPlaysOnceIntoTheTitle) {
    launch();
    EXPECT_EQ(game->screen(), "");
    EXPECT_NE(obj("intro"), nullptr);
    ASSERT_TRUE(game->skipIntro());
    EXPECT_EQ(obj("intro"), nullptr);
    // The title pops its Play button in and plays the balloon sound.
    EXPECT_EQ(played(), (std::vector<std::string>{"s_balon"}));
    EXPECT_LT(obj("btn_play")->scaleX(), 0.2);
    game->wait(2.1);
    EXPECT_EQ(obj("btn_play")->scaleX(), 1.0);
    EXPECT_EQ(obj("btn_keluar")->scaleX(), 1.0);  // Exit has no pop-in
    game->wait(5);
    EXPECT_EQ(game->screen(), "awal");  // the timeline rests on the title
}

TEST_F(Shell, PlayStopsTheTitleSoundBeforeTheMenuPlaysItsOwn) {
    toTitle();
    ASSERT_TRUE(game->tap("btn_play"));
    EXPECT_EQ(game->screen(), "menu");
    const auto& ev = game->sound.events();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].asset, "s_balon");
    EXPECT_EQ(ev[1].type, RecordingSound::Event::StopAll);
    EXPECT_EQ(ev[2].asset, "s_balon");
    for (int k = 1; k <= 3; ++k) EXPECT_LT(obj("btn_main" + std::to_string(k))->scaleX(), 0.3);
    EXPECT_EQ(obj("btn_play"), nullptr);  // the title's content went with it
}

TEST_F(Shell, BackFromTheMenuReloadsAndReplaysTheTitleButNotTheStart) {
    toTitle();
    game->tap("btn_play");
    writeSlot(3, ProgressStore::kCompletedText);
    size_t logLines = game->log.lines.size();
    ASSERT_TRUE(game->tap("btn_kembalimenu"));
    EXPECT_EQ(game->screen(), "awal");
    EXPECT_EQ(game->root()->progress().slotValue(3), ProgressStore::kCompleted);
    EXPECT_EQ(game->log.lines.size(), logLines);  // no start-up again
    EXPECT_EQ(obj("intro"), nullptr);
    EXPECT_LT(obj("btn_play")->scaleX(), 0.3);
    EXPECT_EQ(played().back(), "s_balon");
    EXPECT_TRUE(game->root()->fx().jingleChannel.empty());
}

TEST_F(Shell, TheModeButtonsLeadToTheirModes) {
    for (auto [button, screen] : std::vector<std::pair<std::string, std::string>>{
             {"btn_main1", "jp_menu1"}, {"btn_main2", "pz1"}, {"btn_main3", "dp1"}}) {
        toTitle();
        game->tap("btn_play");
        game->wait(0.3);  // the buttons are growing: a child taps one that can be seen
        game->sound.clearEvents();
        ASSERT_TRUE(game->tap(button));
        EXPECT_EQ(game->screen(), screen) << button;
        ASSERT_FALSE(game->sound.events().empty());
        EXPECT_EQ(game->sound.events()[0].type, RecordingSound::Event::StopAll) << button;
    }
}

TEST_F(Shell, ExitQuitsAtOnceWithoutStoppingSounds) {
    toTitle();
    ASSERT_TRUE(game->tap("btn_keluar"));
    EXPECT_EQ(game->app.quits, 1);
    EXPECT_EQ(countEvents(*game, RecordingSound::Event::StopAll), 0);
}

TEST_F(Shell, TheBackKeyChangesNothingAnywhere) {
    launch();
    game->wait(0.5);
    game->key(Key::Back);  // during the intro
    ASSERT_TRUE(game->skipIntro());
    for (const char* screen : {"awal", "menu", "jp_menu1", "js5", "pz2", "dp3"}) {
        game->root()->moveTo(screen);
        game->frame();
        game->sound.clearEvents();
        game->press(400, 300);  // mid-drag, too
        game->key(Key::Back);
        game->release(400, 300);
        EXPECT_EQ(game->screen(), screen);
        EXPECT_EQ(countEvents(*game, RecordingSound::Event::StopAll), 0) << screen;
    }
    EXPECT_EQ(game->app.quits, 0);
    EXPECT_TRUE(game->app.defaultActions.empty());
}

// The headless platform does with a key nobody prevented what a phone does: Back leaves the app. So the
// test above fails the day the game stops preventing it.
TEST_F(Shell, BeforeTheGameTakesTheKeysBackLeavesTheAppAsOnAPhone) {
    HeadlessOptions o;
    o.contentDir = WOB_CONTENT_DIR;
    o.dataDir = dataDir;
    game = std::make_unique<HeadlessGame>(o);
    game->key(Key::Menu);
    EXPECT_EQ(game->app.quits, 0);
    game->key(Key::Back);
    EXPECT_EQ(game->app.quits, 1);
    EXPECT_EQ(game->app.defaultActions, (std::vector<int>{int(Key::Menu), int(Key::Back)}));
}

TEST_F(Shell, TheMenuKeySilencesTheJingleAndALaterStopDoesNoHarm) {
    toTitle();
    game->tap("btn_play");
    Feedback& fx = game->root()->fx();
    fx.playJingle();
    Channel jingle = fx.jingleChannel;
    EXPECT_TRUE(game->sound.isPlaying(jingle));
    game->key(Key::Menu);
    EXPECT_FALSE(game->sound.isPlaying(jingle));
    EXPECT_EQ(game->screen(), "menu");
    Channel pop = game->sound.play("pecah");
    fx.stopJingle();  // the leaving handler's stop: the channel has ended
    EXPECT_TRUE(game->sound.isPlaying(pop));
    EXPECT_EQ(game->app.defaultActions.size(), 0u);
}

TEST_F(Shell, APopInEndsExactlyAtItsEndScale) {
    toTitle();
    DisplayObject* b = obj("btn_play");
    game->root()->fx().popIn(b, 3, 0.7);
    EXPECT_EQ(b->scaleX(), 0.0);
    double peak = 0;
    for (int i = 0; i < 3 * 60 + 2; ++i) {
        game->frame();
        peak = std::max(peak, b->scaleX());
    }
    EXPECT_NEAR(peak, 0.7 * 1.37, 0.02);
    EXPECT_EQ(b->scaleX(), 0.7);
    EXPECT_EQ(b->scaleY(), 0.7);
}

// A game that goes takes with it all it gave the stage: its display, its key handler, the ticks its
// modes run; the stage it played on carries on with nothing of it left.
TEST_F(Shell, AGameGoneLeavesItsStageWithNothingOfIt) {
    launch();  // the content and the platform, for a second game on a stage of its own
    Stage stage;
    double t = 0;
    auto root = std::make_unique<GameRoot>(game->platform, stage, *game->library, nullptr, makeModes());
    root->start();
    for (int i = 0; i < 60 * 20 && root->currentScreen() != "awal"; ++i) stage.frame(t += 1.0 / 60);
    ASSERT_EQ(root->currentScreen(), "awal");
    root->moveTo("dp1");  // the start delay counts on the stage's tick
    stage.frame(t += 1.0 / 60);
    stage.pointerDown(400, 300);  // mid-press, too
    stage.frame(t += 1.0 / 60);
    ASSERT_TRUE(stage.busy());
    root.reset();
    EXPECT_EQ(stage.root(), nullptr);
    EXPECT_FALSE(stage.busy()) << "something of the game still runs on the stage";
    stage.keyDown(Key::Menu);
    stage.pointerMove(420, 300);
    stage.pointerUp(420, 300);
    for (int i = 0; i < 120; ++i) stage.frame(t += 1.0 / 60);
}

// A button swells under a finger until the finger lifts or slides off, on every kind of screen.
TEST_F(Shell, AButtonSwellsUnderAFingerUntilItLiftsOrSlidesOff) {
    struct Case {
        const char* screen;
        const char* button;
        double settle;  // seconds until its pop-in, or its level's start delay, is over
    };
    for (const Case& c : {Case{"awal", "btn_keluar", 0}, Case{"menu", "btn_kembalimenu", 0},
                          Case{"menu", "btn_main2", 2.1}, Case{"jp_menu1", "btn_puzzle1", 2.1},
                          Case{"js1", "btn_play_1", 3.1}, Case{"pz1", "btn_kembalipzbiasa_1", 0.1},
                          Case{"dp1", "btn_kembalib_1", 1}}) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.button);
        toScreen(c.screen);
        game->wait(c.settle);
        DisplayObject* b = obj(c.button);
        ASSERT_TRUE(b);
        const double own = b->scaleX();
        const Point at = centre(c.button);
        game->move(at.x, at.y);
        game->press(at.x, at.y);
        EXPECT_EQ(b->scaleX(), own * Feedback::kPressedScale);
        EXPECT_EQ(b->scaleY(), own * Feedback::kPressedScale);
        game->move(at.x + 1, at.y);  // a finger wobbles on it
        EXPECT_EQ(b->scaleX(), own * Feedback::kPressedScale);
        game->move(400, 470);  // and slides off
        EXPECT_EQ(b->scaleX(), own);
        EXPECT_EQ(b->scaleY(), own);
        game->release(400, 470);
        EXPECT_EQ(game->screen(), c.screen);
    }
}

// Pressed while it pops in, a button is left to its pop-in, which ends exactly at its end scale; a tap
// at the very rim of a button still counts, as the pressed look only ever makes it larger.
TEST_F(Shell, APressedLookNeverFightsAPopInNorLosesATapAtTheRim) {
    toTitle();
    ObjPtr play = obj("btn_play")->ptr();  // held past the tap, which leaves the title
    game->wait(0.1);
    const Point at = centre("btn_play");
    const double popping = play->scaleX();
    game->press(at.x, at.y);
    EXPECT_NE(play->scaleX(), popping * Feedback::kPressedScale);
    game->wait(2);
    EXPECT_EQ(play->scaleX(), 1.0);
    EXPECT_EQ(play->scaleY(), 1.0);
    game->release(at.x, at.y);
    EXPECT_EQ(play->scaleX(), 1.0);
    ASSERT_EQ(game->screen(), "menu");

    game->wait(2.1);
    Point rim = centre("btn_main1");
    while (obj("btn_main1")->hitTestPoint(rim.x + 1, rim.y)) rim.x += 1;
    game->press(rim.x, rim.y);
    game->release(rim.x, rim.y);
    EXPECT_EQ(game->screen(), "jp_menu1");
}

// A little life at rest: the mascot beside Play blinks and waves and clouds drift while a child is
// about; a few seconds after the last touch it all stops, so every resting screen costs nothing.
TEST_F(Shell, LifeAtRestStopsAFewSecondsAfterTheLastTouchAndATouchWakesIt) {
    toTitle();
    auto* mascot = static_cast<Clip*>(obj("maskot"));
    ASSERT_TRUE(mascot && mascot->kind() == Kind::Clip);
    EXPECT_LT(mascot->x(), obj("btn_play")->x());  // beside Play
    EXPECT_TRUE(game->root()->life().alive());
    game->wait(Life::kSeconds - 0.5);
    EXPECT_TRUE(mascot->playing());
    EXPECT_TRUE(game->stage.busy());
    game->wait(1);
    EXPECT_FALSE(mascot->playing());
    EXPECT_EQ(mascot->currentFrame(), 1);  // back at rest: eyes open, arm down
    EXPECT_FALSE(game->stage.busy());

    game->press(400, 470);  // a touch anywhere
    game->release(400, 470);
    EXPECT_TRUE(mascot->playing());
    game->wait(Life::kSeconds - 0.5);
    EXPECT_TRUE(mascot->playing());
    game->wait(1);
    EXPECT_FALSE(game->stage.busy());

    // Every kind of screen comes to rest once its own animations and its life are over.
    for (const char* screen : {"menu", "jp_menu1", "js1", "pz1", "dp1", "dp10", "pz2"}) {
        SCOPED_TRACE(screen);
        game->root()->moveTo(screen);
        game->frame();
        game->wait(Life::kSeconds + 0.5);
        EXPECT_FALSE(game->stage.busy());
    }
}
