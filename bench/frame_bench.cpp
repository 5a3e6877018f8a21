// Frames of the desktop game as the window draws them, with the real content, on SDL's offscreen
// ("dummy") video driver: the same drawing code as the real window, without a display.
//   BM_DragFrame/<window width>/<renderer>: one frame while a finger carries a piece round a scattered 4 x 3 board
//     (the pointer's move, the drag's logic, the drawing of what changed): the 50th and 99th
//     percentiles and the longest, over every frame measured.
//   BM_DragLargePiece/<window width>/<renderer>: the same with the first piece of the 3 x 2 jigsaw 1
//     (the largest), carried as the side-by-side measurement carries it; with the pixels drawn a frame.
//   BM_EnterScreen/<screen>: the longest of the first three frames after a tap moves into a screen
//     from one next to it (the set-up, the first drawing and whatever was not ready), the tap made as
//     a finger would after the screen before had rested; 1280 x 768, textures planned as in the game.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/window_game.h"
#include "shell/probe.h"

using namespace wob;

namespace {

// The game in its window as the program puts it together, on the offscreen video driver.
struct Game {
    std::string dir;
    std::unique_ptr<Manifest> manifest;
    std::unique_ptr<WindowGame> game;
    Desktop* desktop = nullptr;
    Library* library = nullptr;
    GameRoot* root = nullptr;
    Stage& stage() { return game->stage; }

    Game(int width, int height, RendererChoice renderer) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir = (std::filesystem::temp_directory_path() / ("wob-frame-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        std::string err;
        auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
        if (!m) throw std::runtime_error(err);
        manifest = std::make_unique<Manifest>(std::move(*m));
        DesktopOptions o;
        o.dataDir = dir;
        o.width = width;
        o.height = height;
        o.renderer = renderer;
        game = std::make_unique<WindowGame>(*manifest, WOB_CONTENT_DIR, o);
        if (!game->open(&err)) throw std::runtime_error(err);
        desktop = game->desktop.get();
        library = game->library;
        root = game->root;
        game->start();
        settle(0.2);
    }
    ~Game() {
        game.reset();
        std::filesystem::remove_all(dir);
    }

    double now() const { return desktop->platform().clock->now(); }
    // Frames at 60 a second for that long; then until the library has decoded what it was asked for.
    void settle(double seconds) {
        const double end = now() + seconds;
        while (now() < end) {
            desktop->frame(stage());
            waitFrame();
        }
        while (library->decoding()) waitFrame();
    }
    static void waitFrame() { ::usleep(16667); }
    bool reachable(const std::string& name) {
        DisplayObject* o = root->named(name);
        return o && o->visible() && tapPoint(stage(), o);
    }
    // Press, hold, slide to `to` a step a frame, release (a tap when they are the same point).
    void stroke(Point from, Point to, double hold) {
        stage().pointerMove(from.x, from.y);
        stage().pointerDown(from.x, from.y);
        desktop->frame(stage());
        settle(hold);
        for (int i = 1; i <= 8 && (from.x != to.x || from.y != to.y); ++i) {
            stage().pointerMove(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
            desktop->frame(stage());
            waitFrame();
        }
        stage().pointerUp(to.x, to.y);
    }
    // The next tap: the frame after this one sees its release.
    bool tap(const std::string& name) {
        DisplayObject* o = root->named(name);
        auto at = tapPoint(stage(), o);
        if (!at) return false;
        stroke(*at, *at, 0.1);  // a finger's tap
        return true;
    }
    // The screen shown played to its win by hinted moves, as a child would.
    void playToWin() {
        const std::string here = root->currentScreen();
        for (int moves = 0; moves < 60 && root->currentScreen() == here; ++moves) {
            auto h = hint(*root);
            if (!h) break;
            stroke(h->from, h->to, 2.0 / 60);
            desktop->frame(stage());
            settle(0.4);
        }
    }
};

// Benchmark keeps the message's pointer: the messages live as long as the program.
void skip(benchmark::State& st, const std::string& why) {
    static std::vector<std::unique_ptr<std::string>> messages;
    messages.push_back(std::make_unique<std::string>(why));
    st.SkipWithError(messages.back()->c_str());
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void report(benchmark::State& st, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    auto q = [&](double p) { return times[std::min(times.size() - 1, size_t(std::ceil(p * double(times.size()))) - 1)]; };
    st.counters["p50_ms"] = q(0.5);
    st.counters["p99_ms"] = q(0.99);
    st.counters["max_ms"] = times.back();
}

// One frame a step while a finger carries `pieceName` of jigsaw `n` round a circle of `radius` stage
// pixels, a turn every `period` frames.
void dragFrames(benchmark::State& st, int n, const std::string& pieceName, double radius, int period) {
    const int w = int(st.range(0)), h = w * 3 / 5;
    Game g(w, h, st.range(1) ? RendererChoice::Sdl : RendererChoice::Software);
    const std::string js = "js" + std::to_string(n);
    g.root->moveTo(js);
    g.settle(2.5);  // the Play button pops in
    if (!g.tap("btn_play_" + std::to_string(n))) {
        skip(st, "no Play button");
        return;
    }
    g.settle(1.5);  // the pieces fly out to their places
    DisplayObject* piece = g.stage().root()->findByName(pieceName);
    auto at = piece ? grabPoint(piece) : std::nullopt;
    if (!at) {
        skip(st, "no piece to carry");
        return;
    }
    g.stage().pointerMove(at->x, at->y);
    g.stage().pointerDown(at->x, at->y);
    g.desktop->frame(g.stage());
    std::vector<double> times;
    double pixels = 0;
    int i = 0;
    for (auto _ : st) {
        const double a = ++i * 2 * M_PI / period;
        g.stage().pointerMove(at->x + radius * std::sin(a), at->y - radius * (1 - std::cos(a)));
        auto t0 = std::chrono::steady_clock::now();
        FrameInfo f = g.desktop->frame(g.stage());
        auto t1 = std::chrono::steady_clock::now();
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        times.push_back(ms(t1 - t0));
        pixels += double(f.pixels);
        benchmark::DoNotOptimize(f);
    }
    g.stage().pointerUp(at->x, at->y);
    report(st, times);
    st.counters["pixels"] = pixels / std::max(1, i);
    st.SetLabel(g.desktop->rendererName() + " " + std::to_string(w) + "x" + std::to_string(h));
}

void BM_DragFrame(benchmark::State& st) { dragFrames(st, 17, "keping5_17", 60, 90); }  // a turn every 1.5 s

// The first piece of the first jigsaw (3 x 2: the largest pieces), round a circle of a fifth of the
// stage's height a turn a second, as the side-by-side measurement's pointer carries it.
void BM_DragLargePiece(benchmark::State& st) { dragFrames(st, 1, "keping1_1", 96, 60); }

// renderer 0: the engine draws the window itself (what a machine without a graphics device gets; on
// this driver there is no accelerated SDL renderer to measure).
BENCHMARK(BM_DragFrame)->ArgNames({"width", "renderer"})->Args({1600, 0})->Args({1280, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_DragLargePiece)->ArgNames({"width", "renderer"})->Args({1280, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

// Where to come from to enter a screen, and the control tapped there.
struct Way {
    std::string from, control;
};
Way wayInto(GameRoot& root, const Manifest& m, const std::string& label) {
    for (auto& l : m.timeline)
        if (l != label)
            for (auto& e : root.links(l).exits)
                if (e.screen == label && !e.control.empty()) return {l, e.control};
    return {};
}

void BM_EnterScreen(benchmark::State& st, std::string label) {
    Game g(1280, 768, RendererChoice::Software);
    Way way = wayInto(*g.root, *g.manifest, label);
    if (way.from.empty()) {
        skip(st, "no way into " + label);
        return;
    }
    std::vector<double> times;
    for (auto _ : st) {
        st.PauseTiming();
        // Back the way a child would go (a puzzle takes its board away as it is left), or straight.
        bool back = false;
        for (auto& e : g.root->links(g.root->currentScreen()).exits)
            if (e.screen == way.from && g.reachable(e.control)) {
                back = g.tap(e.control);
                g.settle(0.1);
                break;
            }
        if (!back || g.root->currentScreen() != way.from) g.root->moveTo(way.from);
        g.settle(1.5);  // its controls pop in; the screens next to it are made ready
        // A level's Next shows once it is won.
        if (!g.reachable(way.control)) g.playToWin();
        g.settle(0.5);
        if (!g.tap(way.control)) {
            skip(st, "no " + way.control + " to tap on " + way.from);
            return;
        }
        st.ResumeTiming();
        double longest = 0;
        for (int k = 0; k < 3; ++k) {
            auto t0 = std::chrono::steady_clock::now();
            g.desktop->frame(g.stage());
            longest = std::max(longest, ms(std::chrono::steady_clock::now() - t0));
            if (k < 2) Game::waitFrame();
        }
        times.push_back(longest);
        st.SetIterationTime(longest / 1000);
        if (g.root->currentScreen() != label) {
            skip(st, "the tap on " + way.control + " did not lead to " + label);
            return;
        }
    }
    report(st, times);
}

}  // namespace

int main(int argc, char** argv) {
    // Every screen of the game, each entered from one next to it.
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    if (!m) return 1;
    for (auto& label : m->timeline)
        benchmark::RegisterBenchmark(("BM_EnterScreen/" + label).c_str(), BM_EnterScreen, label)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
