// The game in its window on SDL's offscreen video driver with the real content, drawn by the engine
// or through an SDL renderer: what is drawn where something changed is what a whole drawing would
// give, the window shows what the screenshots show, and each screen's textures are ready before the
// tap that leads there ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <tuple>

#include "app/window_game.h"
#include "engine/compose.h"
#include "engine/pointing.h"
#include "platform/common/letterbox.h"
#include "shell/probe.h"

using namespace wob;
namespace fs = std::filesystem;

namespace {

class Window : public ::testing::Test {
protected:
    std::string dir;
    std::unique_ptr<Manifest> manifest;
    std::unique_ptr<WindowGame> game;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir = (fs::temp_directory_path() / ("wob-window-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir);
        std::string err;
        auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
        ASSERT_TRUE(m) << err;
        manifest = std::make_unique<Manifest>(std::move(*m));
    }
    void TearDown() override {
        game.reset();
        fs::remove_all(dir);
    }
    void open(int w, int h, RendererChoice renderer = RendererChoice::Software, const std::string& ads = "none",
              double quitAfter = 0) {
        DesktopOptions o;
        o.dataDir = dir;
        o.width = w;
        o.height = h;
        o.renderer = renderer;
        o.quitAfter = quitAfter;
        game = std::make_unique<WindowGame>(*manifest, WOB_CONTENT_DIR, o, ads);
        std::string err;
        ASSERT_TRUE(game->open(&err)) << err;
        ASSERT_EQ(game->desktop->softwareDrawing(), renderer == RendererChoice::Software);
        game->start();
    }
    Stage& stage() { return game->stage; }
    GameRoot& root() { return *game->root; }
    // Frames of the loop, a sixtieth of a second apart; then until the library has decoded what it was
    // asked for.
    FrameInfo frames(double seconds) {
        FrameInfo last;
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            last = game->desktop->frame(stage());
            ::usleep(16667);
        }
        while (game->library->decoding()) ::usleep(2000);
        return last;
    }
    void tap(const std::string& name, double hold = 0.1) {
        auto at = tapPoint(stage(), root().named(name));
        ASSERT_TRUE(at) << name << " on " << root().currentScreen();
        stage().pointerMove(at->x, at->y);
        stage().pointerDown(at->x, at->y);
        frames(hold);
        stage().pointerUp(at->x, at->y);
        frames(1.0 / 60);
    }
    // The window's own loop, fed by a list of steps, each taken once its test holds (the loop is asked
    // back every twentieth of a second); the run ends when the game quits, or when the last step is
    // taken, or at the window's own deadline.
    struct Step {
        std::function<bool()> when;
        std::function<void()> act;
    };
    void runLoop(std::vector<Step> steps) {
        size_t next = 0;
        game->desktop->pump = [&](double now) {
            while (next < steps.size() && (!steps[next].when || steps[next].when())) steps[next++].act();
            if (next == steps.size()) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
            return now + 0.05;
        };
        game->desktop->run(stage());
        game->desktop->pump = nullptr;
        EXPECT_EQ(next, steps.size()) << "the window's loop ended before step " << next;
    }
    // A left-button mouse event at a stage point as the window reports it (outside the stage too).
    void mouse(Uint32 type, Point stagePoint) {
        Point o = game->desktop->letterbox().toOutput(stagePoint.x, stagePoint.y);
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SDL_GetWindowID(game->desktop->window());
            e.motion.state = SDL_BUTTON_LMASK;
            e.motion.x = int(std::lround(o.x));
            e.motion.y = int(std::lround(o.y));
        } else {
            e.button.windowID = SDL_GetWindowID(game->desktop->window());
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(std::lround(o.x));
            e.button.y = int(std::lround(o.y));
        }
        SDL_PushEvent(&e);
    }
    // b, g, r, x a pixel.
    std::vector<uint8_t> windowPixels() {
        std::vector<uint8_t> px;
        if (SDL_Renderer* ren = game->desktop->renderer(); ren && !game->desktop->softwareDrawing()) {
            int w = 0, h = 0;
            SDL_GetRendererOutputSize(ren, &w, &h);
            px.resize(size_t(w) * size_t(h) * 4);
            EXPECT_EQ(SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4), 0);
            return px;
        }
        SDL_Surface* s = SDL_GetWindowSurface(game->desktop->window());
        for (int y = 0; y < s->h; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
            px.insert(px.end(), row, row + size_t(s->w) * 4);
        }
        return px;
    }
    // The window as drawn now, against the same frame drawn whole.
    // To the bit, or within `levels` of it (a carried piece is put over what lies under it as one
    // picture, its shadow and itself blended together first: the same sums rounded in another order).
    void expectSameAsWholeDrawing(const std::string& when, int levels = 0) {
        std::vector<uint8_t> partial = windowPixels();
        game->desktop->requestRedraw();
        game->desktop->frame(stage());
        std::vector<uint8_t> whole = windowPixels();
        ASSERT_EQ(partial.size(), whole.size());
        size_t differ = 0;
        int W = 0, H = 0;
        SDL_GetWindowSizeInPixels(game->desktop->window(), &W, &H);
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, maxd = 0;
        for (size_t i = 0; i < whole.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(partial[i + c] - whole[i + c]) > levels) {
                    ++differ;
                    int x = int(i / 4) % W, y = int(i / 4) / W;
                    x0 = std::min(x0, x); x1 = std::max(x1, x); y0 = std::min(y0, y); y1 = std::max(y1, y);
                    maxd = std::max(maxd, std::abs(partial[i + c] - whole[i + c]));
                }
        EXPECT_EQ(differ, 0u) << when << " in " << x0 << "," << y0 << " .. " << x1 << "," << y1 << " by " << maxd;
    }
};

}  // namespace

TEST_F(Window, WhatIsDrawnWhereSomethingChangedIsTheWholeDrawing) {
    // At the art's own scale and at one where the window draws from copies of every image; through an
    // SDL renderer (here SDL's software one) at the art's scale and at one where it keeps images scaled
    // to the size they are drawn. And on a wide window, where the scene around the stage shows beside it.
    for (auto [w, h, renderer] : {std::tuple{1600, 960, RendererChoice::Software},
                                  {1280, 768, RendererChoice::Software}, {1600, 960, RendererChoice::Sdl},
                                  {1280, 768, RendererChoice::Sdl}, {1680, 720, RendererChoice::Software},
                                  {2240, 960, RendererChoice::Sdl}}) {
        SCOPED_TRACE(renderer == RendererChoice::Sdl ? "SDL renderer" : "the engine drawing");
        open(w, h, renderer);
        root().moveTo("js17");
        frames(0.5);  // the Play button still popping in: scaled draws
        // Held where it is, so that the whole drawing to compare with shows the same moment.
        stage().cancelTweensOf(root().named("btn_play_17"));
        if (auto* play = root().named("btn_play_17"); play->kind() == Kind::Clip) static_cast<Clip*>(play)->stop();
        expectSameAsWholeDrawing("Play popping in");
        frames(0.5);
        tap("btn_play_17");
        frames(1);
        auto piece = grabPoint(stage().root()->findByName("keping5_17"));
        ASSERT_TRUE(piece);
        stage().pointerMove(piece->x, piece->y);
        stage().pointerDown(piece->x, piece->y);
        size_t drawn = 0;
        for (int i = 1; i <= 20; ++i) {
            stage().pointerMove(piece->x + 4 * i, piece->y - 2 * i);
            FrameInfo f = game->desktop->frame(stage());
            drawn = std::max(drawn, f.pixels);
        }
        EXPECT_LT(drawn, size_t(w) * size_t(h) / 4) << "a carried piece redraws only around it";
        expectSameAsWholeDrawing("a piece carried, " + std::to_string(w), 2);
        stage().pointerUp(piece->x + 80, piece->y - 40);
        frames(0.2);
        expectSameAsWholeDrawing("a piece dropped, " + std::to_string(w));
        game.reset();
    }
}

// What is kept under a carried piece holds only where the piece has been, not the whole window, and
// goes when the piece is let go (with the piece's own picture, its shadow in it).
TEST_F(Window, WhatIsKeptUnderACarriedPieceIsWhereItWentAndGoesAtTheDrop) {
    const int w = 1280, h = 768;
    open(w, h, RendererChoice::Software);
    root().moveTo("js1");
    frames(0.6);
    tap("btn_play_1");
    frames(1.5);
    auto piece = grabPoint(stage().root()->findByName("keping1_1"));
    ASSERT_TRUE(piece);
    stage().pointerMove(piece->x, piece->y);
    stage().pointerDown(piece->x, piece->y);
    frames(0.1);
    const size_t before = game->desktop->textureBytes();
    for (int i = 1; i <= 20; ++i) {
        stage().pointerMove(piece->x + 3 * i, piece->y + 2 * i);
        game->desktop->frame(stage());
    }
    const size_t during = game->desktop->textureBytes();
    EXPECT_GT(during, before) << "nothing kept under the carried piece";
    // The layer where the piece went, a little more than the piece's box (3 x 2 pieces are about a
    // tenth of the window's pixels), and the piece's picture.
    EXPECT_LT(during - before, size_t(w) * size_t(h) * 3 / 2) << "three eighths of the window's pixels or more kept for a short drag";
    stage().pointerUp(piece->x + 60, piece->y + 40);
    game->desktop->frame(stage());
    EXPECT_LE(game->desktop->textureBytes() + 64 * 64 * 4, during) << "what lay under the piece was kept after the drop";
}

// At the art's own scale, on a window of the stage's shape and on a 21:9 one (the scene around the
// stage beside it), and on a 4:3 one (above and below it).
TEST_F(Window, AtTheArtsOwnScaleTheWindowShowsWhatTheScreenshotsShow) {
    // The engine drawing to the bit. SDL's software renderer blends straight alpha with its own
    // rounding, so there soft edges differ (about one pixel in 300 by more than 3 levels), but colours
    // in another byte order would differ nearly everywhere.
    for (auto [w, h, renderer] : {std::tuple{1600, 960, RendererChoice::Software}, {2240, 960, RendererChoice::Software},
                                  {1600, 1200, RendererChoice::Software}, {1600, 960, RendererChoice::Sdl}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (renderer == RendererChoice::Sdl ? ", SDL renderer" : ""));
        const int levels = renderer == RendererChoice::Sdl ? 3 : 0;
        open(w, h, renderer);
        root().moveTo("menu");
        frames(3);  // the pop-ins end
        std::vector<uint8_t> window = windowPixels();  // b, g, r, x
        Image shot(w, h);
        const Letterbox lb = game->desktop->letterbox();
        renderFrame(stage(), shot, lb.scale, lb.offX, lb.offY);
        size_t differ = 0, black = 0;
        for (size_t i = 0; i < shot.px.size(); i += 4) {
            differ += std::abs(window[i] - shot.px[i + 2]) > levels || std::abs(window[i + 1] - shot.px[i + 1]) > levels ||
                      std::abs(window[i + 2] - shot.px[i]) > levels;
            black += window[i] == 0 && window[i + 1] == 0 && window[i + 2] == 0;
        }
        if (renderer == RendererChoice::Sdl) EXPECT_LT(differ, size_t(w) * size_t(h) / 200);
        else EXPECT_EQ(differ, 0u);
        EXPECT_LT(black, shot.px.size() / 4 / 1000) << "bars around the stage";
        game.reset();
    }
}

TEST_F(Window, EachScreensTexturesAreReadyBeforeTheTapThatLeadsThereEnds) {
    open(1280, 768);
    frames(3);  // the intro plays into the title
    ASSERT_EQ(root().currentScreen(), "awal");
    frames(2);
    const size_t onDemand = game->library->counts().onDemand;
    // Title to menu to the first page to a puzzle (whose picture is decoded on the press).
    for (auto [control, screen] : {std::pair{"btn_play", "menu"}, {"btn_main1", "jp_menu1"}, {"btn_puzzle3", "js3"}}) {
        frames(1.5);
        tap(control);
        ASSERT_EQ(root().currentScreen(), screen);
        FrameInfo f = frames(1.0 / 60);
        EXPECT_EQ(game->library->counts().onDemand, onDemand) << screen << ": a texture decoded while entering";
        (void)f;
    }
    // What a screen two taps away showed is let go; the title's background is not kept on a puzzle.
    EXPECT_FALSE(game->library->decoded(bakedName("art/shell/bg_title.svg", kContentScale)));
    // The window keeps the pixels only of what pieces are cut from: the rest went to its copies, and
    // hit tests still find the shapes.
    auto* play = root().named("btn_play_3");
    ASSERT_NE(play, nullptr);
    if (const Image* img = play->kind() == Kind::Bitmap ? play->ownImage() : nullptr) {
        EXPECT_TRUE(img->handedOver());
    }
    frames(1.5);
    tap("btn_play_3");
    EXPECT_FALSE(root().named("btn_play_3")->visible()) << "the tap reached Play through its hit mask";
}

TEST_F(Window, TheFirstScreensPicturesDecodedEarlyAreTakenOverNotDecodedAgain) {
    EarlyTextures early(WOB_CONTENT_DIR);
    ASSERT_FALSE(early.names().empty()) << "the build lists the textures shown first";
    DesktopOptions o;
    o.dataDir = dir;
    o.width = 1280;
    o.height = 768;
    o.renderer = RendererChoice::Software;
    game = std::make_unique<WindowGame>(*manifest, WOB_CONTENT_DIR, o, "none", AdSettings{}, &early);
    std::string err;
    ASSERT_TRUE(game->open(&err)) << err;
    const auto intro = game->library->texturesOfScreen("intro");
    for (auto& n : early.names()) EXPECT_TRUE(intro.count(n)) << n << " is not the intro's";
    for (auto& n : intro) EXPECT_TRUE(game->library->decoded(n)) << n;
    const Library::Counts c = game->library->counts();
    EXPECT_EQ(c.ahead, intro.size()) << "each decoded once, early or by the library";
    EXPECT_EQ(c.onDemand, 0u);
    game->start();
    frames(0.2);
    EXPECT_EQ(game->library->counts().onDemand, 0u);
}

// In a window wider than the stage, a piece let go beside the stage lies there, in sight over the
// scene around the stage; one carried past the end of that scene lies at its edge; and a finger
// takes it there again.
TEST_F(Window, APieceLetGoBesideTheStageLiesInSight) {
    open(1600, 480, RendererChoice::Software, "none", 30);
    ASSERT_EQ(game->desktop->letterbox().offX, 400);
    const double sceneEdge = Stage::kWidth + kSceneMarginX;
    DisplayObject* piece = nullptr;
    Point from;
    auto title = [&] { return root().currentScreen() == "awal"; };
    auto after = [&](double s) {
        auto until = std::make_shared<double>(-1);
        return [this, s, until] {
            double now = SDL_GetTicks() / 1000.0;
            if (*until < 0) *until = now + s;
            return now >= *until && !game->library->decoding();
        };
    };
    runLoop({
        {title, [&] { root().moveTo("js1"); }},
        {after(0.6), [&] {
             auto at = tapPoint(stage(), root().named("btn_play_1"));
             ASSERT_TRUE(at);
             mouse(SDL_MOUSEBUTTONDOWN, *at);
             mouse(SDL_MOUSEBUTTONUP, *at);
         }},
        {after(1.5), [&] {  // the pieces have landed
             piece = stage().root()->findByName("keping1_1");
             ASSERT_NE(piece, nullptr);
             auto at = grabPoint(piece);
             ASSERT_TRUE(at);
             from = *at;
             mouse(SDL_MOUSEBUTTONDOWN, from);
         }},
        {after(0.1), [&] { mouse(SDL_MOUSEMOTION, {Stage::kWidth + 60, 300}); }},  // beside the stage
        {after(0.1), [&] { mouse(SDL_MOUSEBUTTONUP, {Stage::kWidth + 100, 300}); }},
        {after(0.1), [&] {
             Point o = piece->localToGlobal(0, 0);
             EXPECT_EQ(o.x, Stage::kWidth + 100) << "the piece did not stay where it was let go";
             EXPECT_EQ(o.y, 300);
             mouse(SDL_MOUSEBUTTONDOWN, {Stage::kWidth + 100, 300});
         }},
        {after(0.1), [&] { mouse(SDL_MOUSEMOTION, {sceneEdge + 100, 300}); }},  // past the scene
        {after(0.1), [&] { mouse(SDL_MOUSEBUTTONUP, {sceneEdge + 150, 300}); }},
        {after(0.1), [&] {
             Point o = piece->localToGlobal(0, 0);
             EXPECT_EQ(o.x, sceneEdge) << "the piece lies out of sight";
             EXPECT_EQ(o.y, 300);
             mouse(SDL_MOUSEBUTTONDOWN, {sceneEdge - 3, 300});  // where it shows
         }},
        {after(0.1), [&] { mouse(SDL_MOUSEMOTION, {600, 200}); }},
        {after(0.1), [&] {
             Point o = piece->localToGlobal(0, 0);
             EXPECT_EQ(o.x, 600) << "the piece at the edge was not taken again";
             EXPECT_EQ(o.y, 200);
             mouse(SDL_MOUSEBUTTONUP, {600, 200});
         }},
    });
}

// The window game quit by a child with the demonstration ads on: what draws into the window (the
// demonstration client's placeholders) goes before the window does. The sanitized build catches any
// write into what is gone.
TEST_F(Window, QuittingWithTheDemonstrationAdsLeavesNothingBehind) {
    setenv("WOBBLE_BANNER_UNIT", "demo-banner", 1);
    open(1280, 768, RendererChoice::Software, "demo", 30);
    unsetenv("WOBBLE_BANNER_UNIT");
    ASSERT_TRUE(game->desktop->overlay);
    bool tapped = false;
    game->desktop->pump = [&](double now) {
        if (!tapped && root().currentScreen() == "awal") {
            auto at = tapPoint(stage(), root().named("btn_keluar"));
            if (at) {
                mouse(SDL_MOUSEBUTTONDOWN, *at);
                mouse(SDL_MOUSEBUTTONUP, *at);
                tapped = true;
            }
        }
        return now + 0.05;
    };
    const Uint32 start = SDL_GetTicks();
    game->desktop->run(stage());
    EXPECT_TRUE(tapped);
    EXPECT_LT(SDL_GetTicks() - start, 25000u) << "Exit did not quit the window game";
    game.reset();
}

// The sounds a win starts together (the last placement's sound and the jingle) summed on the desktop's
// own output, as SDL's disk audio driver writes it: loud, and never over 1 dB under full scale.
TEST_F(Window, TheSoundsOfAWinTogetherStayUnderTheCeiling) {
    const std::string raw = dir + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    open(800, 480, RendererChoice::Software);
    for (const char* level : {"pz1", "dp1"}) {
        root().moveTo(level);
        frames(1.2);  // the matching pieces spring out and play begins
        for (int moves = 0; moves < 8; ++moves) {
            auto h = hint(root());
            if (!h) break;
            stage().pointerMove(h->from.x, h->from.y);
            stage().pointerDown(h->from.x, h->from.y);
            frames(0.05);
            for (int i = 1; i <= 10; ++i) {
                stage().pointerMove(h->from.x + (h->to.x - h->from.x) * i / 10, h->from.y + (h->to.y - h->from.y) * i / 10);
                game->desktop->frame(stage());
            }
            stage().pointerUp(h->to.x, h->to.y);
            frames(0.4);
        }
        ASSERT_FALSE(hint(root())) << level << " was not won";
        frames(3.2);  // the jingle to its end
    }
    game.reset();  // the output is closed and written out
    const std::string bytes = [&] {
        std::ifstream in(raw, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    ASSERT_GT(bytes.size(), size_t(44100) * 4 * 4) << "the disk output holds less than four seconds";
    int peak = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        peak = std::max(peak, std::abs(int(s)));
    }
    const double dbfs = 20 * std::log10(std::max(peak, 1) / 32768.0);
    EXPECT_LE(dbfs, -1.0) << "the mixed win peaks above -1 dBFS";
    EXPECT_GT(dbfs, -4.0) << "the win is hardly heard";
    std::printf("the mixed wins peak at %.2f dBFS\n", dbfs);
}
