// Building a jigsaw board of each grid size with the real baked content: the board, its outline tray and
// every piece with its masked, bevelled picture composed, as the first frame of a puzzle screen needs it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/headless_game.h"
#include "jigsaw/jigsaw_mode.h"

using namespace wob;

namespace {

struct Game {
    std::string dir;
    std::unique_ptr<HeadlessGame> game;
    explicit Game(int n) {
        dir = (std::filesystem::temp_directory_path() / ("wob-jigsaw-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(dir);
        HeadlessOptions o;
        o.contentDir = WOB_CONTENT_DIR;
        o.dataDir = dir;
        game = std::make_unique<HeadlessGame>(o);
        std::string err;
        if (!game->load(&err)) throw std::runtime_error(err);
        game->library->preload();
        game->start();
        game->skipIntro();
        game->root()->moveTo("js" + std::to_string(n));  // the screen builds its board once: textures are warm
        game->frame();
    }
    ~Game() {
        game.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_BuildBoard(benchmark::State& st) {
    const int n = int(st.range(0));
    Game g(n);
    JigsawMode& mode = *jigsawMode(*g.game->root());
    const jigsaw::Puzzle& row = jigsaw::puzzle(n);
    for (auto _ : st) {
        st.PauseTiming();
        if (auto old = mode.state(n).game.lock()) old->removeFromParent();
        st.ResumeTiming();
        mode.buildBoard(n, row.x, row.y);
        for (auto& p : mode.pieces(n)) benchmark::DoNotOptimize(p->children()[0]->composedCache().image);
    }
    st.SetLabel(std::to_string(row.columns) + "x" + std::to_string(row.rows) + " board, " +
                std::to_string(row.columns * row.rows) + " pieces");
}
// Puzzle 1 (3 x 2, S 150), puzzle 9 (3 x 3, S 120), puzzle 17 (4 x 3, S 120).
BENCHMARK(BM_BuildBoard)->ArgName("puzzle")->Arg(1)->Arg(9)->Arg(17)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
