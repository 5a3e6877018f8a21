// The game in its window with the real content, drawn by the engine (on SDL's dummy video driver) or
// through an accelerated SDL renderer (OpenGL on Mesa's llvmpipe, on a virtual X display the tests
// start themselves): what is drawn where something changed is what a whole drawing would give, the
// window shows what the screenshots show, and each screen's textures are ready before the tap that
// leads there ends.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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

// An X server of its own (Xvfb, which scripts/deps.sh installs with Mesa), started for the first test
// that draws through an SDL renderer and stopped when the tests end.
class VirtualDisplay {
public:
    static const std::string& name() {
        static VirtualDisplay display;
        return display.name_;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the tests, however they end
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x1440x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display's number once it takes connections.
        char buf[16] = {};
        size_t n = 0;
        while (pid_ > 0 && n < sizeof buf - 1) {
            const ssize_t k = ::read(fds[0], buf + n, sizeof buf - 1 - n);
            if (k <= 0 || buf[n + size_t(k) - 1] == '\n') {
                n += k > 0 ? size_t(k) : 0;
                break;
            }
            n += size_t(k);
        }
        ::close(fds[0]);
        if (n > 0 && buf[0] >= '0' && buf[0] <= '9') name_ = ":" + std::to_string(std::atoi(buf));
    }
    pid_t pid_ = -1;
    std::string name_;
};

// The libraries loaded so far stay loaded to the end: what a window on the display loads (OpenGL's
// driver, Mesa's; D-Bus) keeps a little memory for good from its own globals, which the leak checker
// of the sanitized build would report as lost once SDL unloads them at the window's end.
void keepLoadedLibraries() {
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name) ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
    }, nullptr);
}

}  // namespace

// D-Bus, which SDL's X11 window uses, keeps a buffer it never frees: not the game's to mend.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

class Window : public ::testing::Test {
protected:
    std::string dir;
    std::unique_ptr<Manifest> manifest;
    std::unique_ptr<WindowGame> game;
    bool onDisplay = false;  // the engine's cases too on the virtual display, through X

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // asked for by name: open() may choose the display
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
        if (renderer == RendererChoice::Sdl || onDisplay) {
            // Mesa's llvmpipe is a software rasteriser, named here on purpose to stand in for a
            // graphics device.
            const std::string& display = VirtualDisplay::name();
            ASSERT_FALSE(display.empty()) << "no Xvfb (scripts/deps.sh installs it)";
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            if (renderer == RendererChoice::Sdl) setenv("SDL_RENDER_DRIVER", "opengl", 1);
            else unsetenv("SDL_RENDER_DRIVER");
        } else {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            unsetenv("SDL_RENDER_DRIVER");
        }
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
        if (renderer == RendererChoice::Sdl || onDisplay) keepLoadedLibraries();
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
    // Jigsaw 1 played, its pieces landed, and a finger holding its first piece at `at`.
    void pieceTaken(Point& at) {
        root().moveTo("js1");
        frames(0.6);
        tap("btn_play_1");
        frames(1.5);
        auto piece = grabPoint(stage().root()->findByName("keping1_1"));
        ASSERT_TRUE(piece);
        at = *piece;
        stage().pointerMove(at.x, at.y);
        stage().pointerDown(at.x, at.y);
        frames(0.1);
    }
    // A step's test: that long after it is first asked, and the library done decoding.
    std::function<bool()> after(double s) {
        auto until = std::make_shared<double>(-1);
        return [this, s, until] {
            double now = SDL_GetTicks() / 1000.0;
            if (*until < 0) *until = now + s;
            return now >= *until && !game->library->decoding();
        };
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
    // The window as drawn now, against the same frame drawn whole: to the bit, or within `levels` of it.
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
    // At the art's own scale and at one where the window draws from copies of every image, by the engine
    // and through the SDL renderer (its layer and picture textures). And on a wide window, where the
    // scene around the stage shows beside it.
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
        expectSameAsWholeDrawing("a piece carried, " + std::to_string(w));
        stage().pointerUp(piece->x + 80, piece->y - 40);
        frames(0.2);
        expectSameAsWholeDrawing("a piece dropped, " + std::to_string(w));
        game.reset();
    }
}

// Every pass held up before it draws, as a loaded machine holds up a pass whose core another program
// has: a pass that waited, rather than worked, draws its own move (left to the next pass, the window
// would show the move before, a frame late).
TEST_F(Window, AMoveHeldUpByTheMachineIsDrawnInItsOwnPass) {
    for (RendererChoice renderer : {RendererChoice::Software, RendererChoice::Sdl}) {
        SCOPED_TRACE(renderer == RendererChoice::Sdl ? "SDL renderer" : "the engine drawing");
        open(1280, 768, renderer);
        Point piece;
        ASSERT_NO_FATAL_FAILURE(pieceTaken(piece));
        Subscription heldUp = stage().root()->onTick([] { ::usleep(6000); });
        for (int i = 1; i <= 6; ++i) {
            stage().pointerMove(piece.x + 4 * i, piece.y + 2 * i);
            EXPECT_TRUE(game->desktop->frame(stage()).presented) << "move " << i << " left to the next pass";
        }
        heldUp.reset();
        expectSameAsWholeDrawing("a piece carried by held-up passes");
        stage().pointerUp(piece.x + 24, piece.y + 12);
        game.reset();
    }
}

// What is kept under a carried piece holds only where the piece has been, not the whole window, and
// goes when the piece is let go.
TEST_F(Window, WhatIsKeptUnderACarriedPieceIsWhereItWentAndGoesAtTheDrop) {
    const int w = 1280, h = 768;
    open(w, h, RendererChoice::Software);
    Point piece;
    ASSERT_NO_FATAL_FAILURE(pieceTaken(piece));
    const size_t before = game->desktop->textureBytes();
    for (int i = 1; i <= 20; ++i) {
        stage().pointerMove(piece.x + 3 * i, piece.y + 2 * i);
        game->desktop->frame(stage());
    }
    const size_t during = game->desktop->textureBytes();
    EXPECT_GT(during, before) << "nothing kept under the carried piece";
    // The layer where the piece went, a little more than the piece's box (3 x 2 pieces are about a
    // tenth of the window's pixels), and the piece's picture.
    EXPECT_LT(during - before, size_t(w) * size_t(h) * 3 / 2) << "three eighths of the window's pixels or more kept for a short drag";
    stage().pointerUp(piece.x + 60, piece.y + 40);
    game->desktop->frame(stage());
    EXPECT_LE(game->desktop->textureBytes() + 64 * 64 * 4, during) << "what lay under the piece was kept after the drop";
}

// At the art's own scale, on a window of the stage's shape and on a 21:9 one (the scene around the
// stage beside it), and on a 4:3 one (above and below it); through the SDL renderer at another scale too.
TEST_F(Window, TheWindowShowsWhatTheScreenshotsShow) {
    // The engine drawing to the bit. OpenGL (Mesa's llvmpipe) blends and filters with its own rounding:
    // within 2 levels (measured: about one pixel in 1,500 off by 1, a few dozen by 2), except in the
    // window's outermost columns, where the scene around the stage ends and OpenGL repeats its edge
    // pixel where the engine's filter fades it out. Colours in another byte order, a missing premultiplied
    // blend or a misplaced draw would differ by far more, nearly everywhere.
    for (auto [w, h, renderer] : {std::tuple{1600, 960, RendererChoice::Software}, {2240, 960, RendererChoice::Software},
                                  {1600, 1200, RendererChoice::Software}, {1600, 960, RendererChoice::Sdl},
                                  {2240, 960, RendererChoice::Sdl}, {1280, 768, RendererChoice::Sdl}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (renderer == RendererChoice::Sdl ? ", SDL renderer" : ""));
        const bool gl = renderer == RendererChoice::Sdl;
        const int levels = gl ? 2 : 0;
        open(w, h, renderer);
        root().moveTo("menu");
        frames(3);  // the pop-ins end
        std::vector<uint8_t> window = windowPixels();  // b, g, r, x
        Image shot(w, h);
        const Letterbox lb = game->desktop->letterbox();
        renderFrame(stage(), shot, lb.scale, lb.offX, lb.offY);
        size_t differ = 0, black = 0;
        for (size_t i = 0; i < shot.px.size(); i += 4) {
            const int x = int(i / 4 % size_t(w));
            if (gl && (x == 0 || x == w - 1)) continue;
            differ += std::abs(window[i] - shot.px[i + 2]) > levels || std::abs(window[i + 1] - shot.px[i + 1]) > levels ||
                      std::abs(window[i + 2] - shot.px[i]) > levels;
            black += window[i] == 0 && window[i + 1] == 0 && window[i + 2] == 0;
        }
        EXPECT_EQ(differ, 0u);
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

// On a display: a press, the window hidden (as minimised) with the button still down, the button let
// go while it is away (the display tells the window nothing of it), and the window back. SDL still
// takes the button for held and drops the next press; the window reads the display's button state
// when it comes back, so a tap on Play still leads to the menu.
TEST_F(Window, TheFirstTapAfterTheWindowComesBackIsTaken) {
    onDisplay = true;
    open(1280, 768, RendererChoice::Software, "none", 30);
    SDL_Window* win = game->desktop->window();
    auto pointer = [&](const std::string& what, Point stagePoint) {
        const Point o = game->desktop->letterbox().toOutput(stagePoint.x, stagePoint.y);
        int x = 0, y = 0;
        SDL_GetWindowPosition(win, &x, &y);
        const std::string command = "xdotool mousemove " + std::to_string(x + int(o.x)) + " " +
                                    std::to_string(y + int(o.y)) + " " + what;
        ASSERT_EQ(std::system(command.c_str()), 0) << command << " (scripts/deps.sh installs xdotool)";
    };
    auto title = [&] { return root().currentScreen() == "awal"; };
    runLoop({
        {title, [] {}},
        {after(1.5), [&] { pointer("mousedown 1", {20, 460}); }},  // on the title's ground
        {after(0.3), [&] {
             EXPECT_TRUE(stage().pointerHeld()) << "the press did not reach the stage";
             SDL_HideWindow(win);
         }},
        {after(0.3), [&] {
             EXPECT_FALSE(stage().pointerHeld()) << "the press outlived the window going away";
             pointer("mouseup 1", {20, 460});
         }},
        {after(0.3), [&] { SDL_ShowWindow(win); }},
        {after(0.5), [&] {
             auto at = tapPoint(stage(), root().named("btn_play"));
             ASSERT_TRUE(at);
             pointer("click 1", *at);
         }},
        {after(1), [&] { EXPECT_EQ(root().currentScreen(), "menu") << "the tap on Play was lost"; }},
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
