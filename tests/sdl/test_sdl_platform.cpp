// The desktop platform's window-free parts: the letterbox, the pointer owner, sound handles, the
// frame statistics, a desktop that never opened a window, and one with no display to open it on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sdl/channel_book.h"
#include "platform/sdl/desktop.h"
#include "platform/common/frame_stats.h"
#include "platform/common/letterbox.h"
#include "platform/common/peak_limiter.h"
#include "platform/common/pointer_tracker.h"
#include "tests/engine/scoped_env.h"

using namespace wob;
namespace fs = std::filesystem;

// ---- letterbox ----

TEST(Letterbox, FitsTheStageAndMapsWindowPointsBack) {
    struct Case {
        const char* what;
        int winW, winH, outW, outH;
        double wx, wy;            // window point
        double sx, sy;            // expected stage point
        double scale, offX, offY; // expected fit
    };
    const Case cases[] = {
        {"exact fit", 1280, 768, 1280, 768, 640, 384, 400, 240, 1.6, 0, 0},
        {"bars left and right", 1600, 480, 1600, 480, 400, 0, 0, 0, 1, 400, 0},
        {"right edge of the stage", 1600, 480, 1600, 480, 1200, 480, 800, 480, 1, 400, 0},
        {"inside the left bar", 1600, 480, 1600, 480, 200, 10, -200, 10, 1, 400, 0},
        {"bars top and bottom", 800, 800, 800, 800, 400, 160, 400, 0, 1, 0, 160},
        {"below the stage", 800, 800, 800, 800, 0, 780, 0, 620, 1, 0, 160},
        {"HiDPI: twice the pixels", 1280, 768, 2560, 1536, 640, 384, 400, 240, 3.2, 0, 0},
        {"HiDPI with bars", 1000, 768, 2000, 1536, 500, 384, 400, 240, 2.5, 0, 168},
        {"odd bar rounds to a whole pixel", 1001, 480, 1001, 480, 101, 0, 0, 0, 1, 101, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Letterbox lb = fitStage(c.outW, c.outH);
        EXPECT_DOUBLE_EQ(lb.scale, c.scale);
        EXPECT_DOUBLE_EQ(lb.offX, c.offX);
        EXPECT_DOUBLE_EQ(lb.offY, c.offY);
        Point p = windowToStage(lb, c.wx, c.wy, c.winW, c.winH, c.outW, c.outH);
        EXPECT_NEAR(p.x, c.sx, 1e-9);
        EXPECT_NEAR(p.y, c.sy, 1e-9);
        // And back: the stage point lands on the same output pixel.
        Point o = lb.toOutput(p.x, p.y);
        EXPECT_NEAR(o.x, c.wx * c.outW / c.winW, 1e-9);
        EXPECT_NEAR(o.y, c.wy * c.outH / c.winH, 1e-9);
    }
}

// Every shape of screen: the stage fitted and centred, and what the rest of the output shows of the
// scene around it (160 stage pixels each side, 60 above and below), bars only past that.
TEST(Letterbox, EveryShapeOfScreenShowsTheSceneAroundTheStage) {
    struct Case {
        const char* what;
        int w, h;
        double scale, offX, offY;
        Rect visible;  // in stage coordinates
        bool upright;
    };
    const Case cases[] = {
        {"21:9 phone, the scene's own shape sideways", 1680, 720, 1.5, 240, 0, {-160, 0, 1120, 480}, false},
        {"2:1 phone", 1560, 780, 1.625, 130, 0, {-80, 0, 960, 480}, false},
        {"16:9", 1280, 720, 1.5, 40, 0, {-80.0 / 3, 0, 2560.0 / 3, 480}, false},
        {"16:10", 1280, 800, 1.6, 0, 16, {0, -10, 800, 500}, false},
        {"4:3 tablet, the scene's own height", 1024, 768, 1.28, 0, 77, {0, -60, 800, 600}, false},
        {"5:3, the stage's own shape", 1600, 960, 2, 0, 0, {0, 0, 800, 480}, false},
        {"wider than 21:9: bars past the scene", 1500, 480, 1, 350, 0, {-160, 0, 1120, 480}, false},
        {"upright phone", 390, 844, 0.4875, 0, 305, {0, -60, 800, 600}, true},
        {"tiny", 5, 3, 5.0 / 800, 0, 0, {0, 0, 800, 480}, false},
        {"zero (minimised): one pixel", 0, 0, 1.0 / 800, 0, 0, {0, 0, 800, 540}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Letterbox lb = fitStage(c.w, c.h);
        EXPECT_NEAR(lb.scale, c.scale, 1e-12);
        EXPECT_EQ(lb.offX, c.offX);
        EXPECT_EQ(lb.offY, c.offY);
        EXPECT_EQ(lb.upright, c.upright);
        // The view is the whole output; what it shows of the game never reaches past the scene and
        // always holds the whole stage.
        Rect out = lb.toOutput(lb.view);
        EXPECT_NEAR(out.x, 0, 1e-9);
        EXPECT_NEAR(out.w, std::max(c.w, 1), 1e-9);
        EXPECT_NEAR(out.h, std::max(c.h, 1), 1e-9);
        // (Within a quarter of a stage pixel: the stage stands on whole output pixels.)
        EXPECT_NEAR(lb.visible.x, c.visible.x, 0.25);
        EXPECT_NEAR(lb.visible.y, c.visible.y, 0.25);
        EXPECT_NEAR(lb.visible.w, c.visible.w, 0.25);
        EXPECT_NEAR(lb.visible.h, c.visible.h, 0.25);
    }
}

TEST(Letterbox, ADegenerateWindowStillGivesAUsableFit) {
    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 480}, std::pair{-5, 100}}) {
        Letterbox lb = fitStage(w, h);
        EXPECT_GT(lb.scale, 0);
        Point p = windowToStage(lb, 10, 10, 0, 0, w, h);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

// ---- the one pointer ----

using Act = PointerTracker::Act;

TEST(PointerTracker, TheFirstFingerOwnsThePointerUntilItLifts) {
    PointerTracker t;
    EXPECT_EQ(t.fingerDown(7), Act::Down);
    EXPECT_EQ(t.fingerDown(8), Act::None);   // a second finger is ignored
    EXPECT_EQ(t.fingerMove(8), Act::None);
    EXPECT_EQ(t.fingerMove(7), Act::Move);
    EXPECT_EQ(t.mouseDown(), Act::None);     // so is the mouse
    EXPECT_EQ(t.mouseMove(), Act::None);
    EXPECT_EQ(t.fingerUp(8), Act::None);     // lifting the other finger ends nothing
    EXPECT_TRUE(t.held());
    EXPECT_EQ(t.fingerUp(7), Act::Up);
    EXPECT_FALSE(t.held());
    EXPECT_EQ(t.fingerMove(8), Act::None);   // still down, but it never became the pointer
    EXPECT_EQ(t.fingerUp(8), Act::None);
    EXPECT_EQ(t.fingerDown(8), Act::Down);   // the next press of any finger does
}

TEST(PointerTracker, TheMouseIsThePointerWhileItsButtonIsDown) {
    PointerTracker t;
    EXPECT_EQ(t.mouseMove(), Act::None);  // hovering is not a touch
    EXPECT_EQ(t.mouseUp(), Act::None);    // a release without a press
    EXPECT_EQ(t.mouseDown(), Act::Down);
    EXPECT_EQ(t.mouseDown(), Act::None);
    EXPECT_EQ(t.fingerDown(1), Act::None);
    EXPECT_EQ(t.fingerUp(1), Act::None);
    EXPECT_EQ(t.mouseMove(), Act::Move);
    EXPECT_EQ(t.mouseUp(), Act::Up);
    EXPECT_EQ(t.mouseMove(), Act::None);
}

TEST(PointerTracker, ACancelEndsThePressAndItsOwnerIsForgotten) {
    PointerTracker t;
    EXPECT_EQ(t.cancel(), Act::None);  // nothing held: nothing to end
    t.fingerDown(3);
    EXPECT_EQ(t.cancel(), Act::Cancel);
    EXPECT_EQ(t.cancel(), Act::None);
    EXPECT_EQ(t.fingerMove(3), Act::None);  // the cancelled finger's later moves and lift are ignored
    EXPECT_EQ(t.fingerUp(3), Act::None);
    t.mouseDown();
    EXPECT_EQ(t.cancel(), Act::Cancel);
    EXPECT_EQ(t.mouseUp(), Act::None);  // a release after leaving the window
}

// ---- sound channel handles ----

TEST(ChannelBook, AHandleNamesOnlyItsOwnPlayback) {
    ChannelBook b(32);
    Channel first = b.issue(3);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(b.mixerChannel(first), 3);
    Channel other = b.issue(4);
    EXPECT_EQ(b.mixerChannel(other), 4);
    EXPECT_EQ(b.mixerChannel(first), 3);  // another mixer channel does not disturb it
    Channel again = b.issue(3);            // mixer channel 3 reused by a newer sound
    EXPECT_FALSE(again == first);
    EXPECT_EQ(b.mixerChannel(first), std::nullopt);
    EXPECT_EQ(b.mixerChannel(again), 3);
    // Handles of the same generation on different mixer channels differ.
    ChannelBook c(2);
    EXPECT_FALSE(c.issue(0) == c.issue(1));
}

TEST(ChannelBook, EmptyForgedAndOutOfRangeHandlesNameNothing) {
    ChannelBook b(4);
    Channel real = b.issue(2);
    EXPECT_EQ(b.mixerChannel(Channel{}), std::nullopt);
    EXPECT_EQ(b.mixerChannel(Channel{2}), std::nullopt);                  // mixer 2, generation 0
    EXPECT_EQ(b.mixerChannel(Channel{real.id + (1ull << 16)}), std::nullopt);  // a future generation
    EXPECT_EQ(b.mixerChannel(Channel{(1ull << 16) | 9}), std::nullopt);   // no mixer channel 9
    EXPECT_TRUE(b.issue(-1).empty());
    EXPECT_TRUE(b.issue(4).empty());
    EXPECT_EQ(b.mixerChannel(real), 2);
    ChannelBook none;  // no audio: no channels at all
    EXPECT_TRUE(none.issue(0).empty());
}

// ---- frame statistics ----

TEST(FrameStats, ReportsNearestRankPercentilesAndTheIdleShare) {
    FrameStats s;
    EXPECT_EQ(s.json(0), "{\"frames\": 0, \"p50_ms\": 0.000, \"p90_ms\": 0.000, \"p99_ms\": 0.000, "
                         "\"max_ms\": 0.000, \"idle_share\": 0.0000}");
    for (int i = 100; i >= 1; --i) s.addFrame(i * 1000);  // 1 .. 100 ms, out of order
    s.addIdle(7.5);
    EXPECT_EQ(s.json(10), "{\"frames\": 100, \"p50_ms\": 50.000, \"p90_ms\": 90.000, \"p99_ms\": 99.000, "
                          "\"max_ms\": 100.000, \"idle_share\": 0.7500}");
    FrameStats one;
    one.addFrame(1500);
    EXPECT_DOUBLE_EQ(one.quantileMs(0.5), 1.5);
    EXPECT_DOUBLE_EQ(one.quantileMs(0.99), 1.5);
}

// ---- a desktop without a window ----

TEST(Desktop, BeforeOpeningItIsSilentAndStoresInItsFolder) {
    fs::path dir = fs::temp_directory_path() / ("wob-sdl-" + std::to_string(::getpid())) / "nested";
    fs::remove_all(dir.parent_path());
    {
        DesktopOptions o;
        o.dataDir = dir.string();
        Desktop d(o);
        Platform& p = d.platform();
        ASSERT_TRUE(p.clock && p.random && p.sound && p.storage && p.app && p.log && p.ads);
        EXPECT_TRUE(fs::is_directory(dir));  // made when missing
        EXPECT_TRUE(p.storage->writeAtomic("progress.json", "{}").ok);
        EXPECT_TRUE(fs::exists(dir / "progress.json"));

        d.loadSound("pop", "/nonexistent.wav");
        Channel ch = p.sound->play("pop");
        EXPECT_TRUE(ch.empty());
        p.sound->stop(ch);
        p.sound->stop(Channel{12345});
        p.sound->stopAll();
        EXPECT_FALSE(d.audioOpen());

        EXPECT_FALSE(p.ads->isSupported());
        double t0 = p.clock->now();
        for (int i = 0; i < 1000; ++i) {
            double r = p.random->next();
            ASSERT_TRUE(r >= 0 && r < 1) << r;
        }
        EXPECT_GE(p.clock->now(), t0);
    }
    fs::remove_all(dir.parent_path());
}

// Without a folder asked for, progress goes to the user's data folder, or lasts for this run only when
// there is none (with one line saying so); never into the folder the game was started from.
TEST(Desktop, WithoutAFolderAskedForItNeverWritesWhereItWasStarted) {
    const fs::path top = fs::temp_directory_path() / ("wob-sdl-home-" + std::to_string(::getpid()));
    const fs::path startedIn = top / "started-here", home = top / "home";
    fs::remove_all(top);
    fs::create_directories(startedIn);
    fs::create_directories(home);
    const fs::path before = fs::current_path();
    fs::current_path(startedIn);
    test::ScopedEnv xdg("XDG_DATA_HOME"), homeVar("HOME");
    struct Case {
        const char* what;
        std::string xdg;  // XDG_DATA_HOME
        fs::path kept;    // where p1.txt lands; empty: nowhere
    };
    const Case cases[] = {
        {"a relative data home", "data", home / ".local/share/Wobble/WobblePuzzles"},
        {"an absolute data home", (top / "xdg").string(), top / "xdg/Wobble/WobblePuzzles"},
        {"a data home that cannot be made", "/dev/null/data", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xdg.set(c.xdg.c_str());
        homeVar.set(home.c_str());
        ::testing::internal::CaptureStderr();
        {
            Desktop d{DesktopOptions{}};
            Storage& s = *d.platform().storage;
            EXPECT_TRUE(s.writeAtomic("p1.txt", "1").ok);
            EXPECT_EQ(s.read("p1.txt").value_or(""), "1");
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.kept.empty()) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_NE(said.find("progress is kept for this run only"), std::string::npos) << said;
        } else {
            EXPECT_TRUE(fs::exists(c.kept / "p1.txt"));
            EXPECT_EQ(said, "");
        }
        EXPECT_TRUE(fs::is_empty(startedIn)) << "the game wrote where it was started";
    }
    fs::current_path(before);
    fs::remove_all(top);
}

TEST(Desktop, AFolderAskedForThatCannotBeUsedRefusesToOpenTheWindow) {
    const fs::path file = fs::temp_directory_path() / ("wob-sdl-file-" + std::to_string(::getpid()));
    std::ofstream(file) << "x";
    DesktopOptions o;
    o.dataDir = (file / "data").string();
    Desktop d(o);
    std::string why;
    EXPECT_FALSE(d.open(&why));
    EXPECT_EQ(why, "cannot keep the game's data in \"" + o.dataDir + "\": Not a directory");
    EXPECT_TRUE(d.platform().storage->writeAtomic("p1.txt", "1").ok);  // nothing outside the run
    fs::remove(file);
}

// The output's limiter: a sound alone comes out as it went in (a little later); sounds summed over
// the ceiling come out under it, and the level comes back once they are over.
TEST(PeakLimiter, LeavesOneSoundAsItIsAndKeepsASumUnderTheCeiling) {
    const int rate = 44100;
    PeakLimiter limiter(rate, 2, PeakLimiter::kCeiling);
    const size_t lag = limiter.latencyFrames();
    auto tone = [&](size_t f, double level) { return float(level * std::sin(2 * M_PI * 440 * double(f) / rate)); };
    std::vector<float> in, out;
    const size_t n = rate / 2;
    for (size_t f = 0; f < 3 * n; ++f) {
        const double level = f < n ? 0.8 : f < 2 * n ? 1.6 : 0.8;  // alone, summed, alone again
        in.push_back(tone(f, level));
        in.push_back(tone(f, level));
    }
    out = in;
    for (size_t at = 0; at < out.size() / 2; at += 512) limiter.process(out.data() + 2 * at, std::min<size_t>(512, out.size() / 2 - at));
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, float(PeakLimiter::kCeiling));
    EXPECT_GT(peak, PeakLimiter::kCeiling * 0.99) << "the sum was pushed down more than it needed";
    for (size_t f = lag; f < n; ++f) ASSERT_EQ(out[2 * f], in[2 * (f - lag)]) << "frame " << f << " of the sound alone";
    for (size_t f = 3 * n - rate / 10; f < 3 * n; ++f) ASSERT_NEAR(out[2 * f], in[2 * (f - lag)], 0.01) << "frame " << f << " after";
}

TEST(Desktop, WithoutADisplayTheWindowSaysSoInsteadOfPlayingUnseen) {
    test::ScopedEnv x("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
    x.set(nullptr);
    wayland.set(nullptr);
    driver.set(nullptr);
    SDL_Quit();
    std::string why;
    if (Desktop::startVideo(&why)) {
        const std::string found = SDL_GetCurrentVideoDriver();
        SDL_Quit();
        ASSERT_NE(found, "dummy") << "the window would play unseen";
        ASSERT_NE(found, "offscreen") << "the window would play unseen";
        GTEST_SKIP() << "this machine shows a window without X or Wayland (" << found << ")";
    }
    for (const char* option : {"--headless", "--screenshot", "--gallery"}) EXPECT_NE(why.find(option), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    // Asked for by name, as the window tests do, a driver that shows nothing is used.
    driver.set("dummy");
    EXPECT_TRUE(Desktop::startVideo(&why)) << why;
    SDL_Quit();
}
