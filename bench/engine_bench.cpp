// Engine benchmarks: composing masked, bevelled jigsaw pieces and compositing a whole frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/compose.h"
#include "engine/stage.h"

using namespace wob;

namespace {

ImagePtr solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, bool disc = false) {
    auto img = std::make_shared<Image>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double dx = x - w / 2.0, dy = y - h / 2.0;
            if (disc && dx * dx + dy * dy > (w / 2.0) * (w / 2.0)) continue;
            uint8_t* p = img->row(y) + x * 4;
            p[0] = uint8_t(r ^ (x & 15)); p[1] = g; p[2] = uint8_t(b ^ (y & 15)); p[3] = 255;
        }
    img->updateOpaque();
    return img;
}

// A 4 x 3 board of 120-pixel cells over a 480 x 360 picture, each piece masked by a rounded shape.
std::shared_ptr<Container> board(ImagePtr picture, ImagePtr shape) {
    auto game = std::make_shared<Container>();
    BevelFilter bevel;
    bevel.distance = 0.5;
    bevel.blurX = bevel.blurY = 6;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            auto piece = std::make_shared<Container>();
            piece->setPosition(c * 120, r * 120);
            auto pic = std::make_shared<Bitmap>(picture, 0, 0);
            pic->setPosition(-c * 120 - 60, -r * 120 - 60);
            auto mask = std::make_shared<Bitmap>(shape, 90, 90);
            piece->addChild(pic);
            piece->addChild(mask);
            pic->setMask(mask);
            pic->setFilters({bevel});
            game->addChild(piece);
        }
    return game;
}

void BM_ComposeTwelvePieces(benchmark::State& st) {
    auto picture = solid(960, 720, 200, 120, 60);
    auto shape = solid(360, 360, 255, 255, 255, true);
    for (auto _ : st) {
        auto game = board(picture, shape);
        for (auto& piece : game->children()) benchmark::DoNotOptimize(piece->children()[0]->composedCache().image);
    }
}
BENCHMARK(BM_ComposeTwelvePieces)->Unit(benchmark::kMillisecond);

// The bevel alone, on one masked piece as the board composes it (a 360 x 360 disc). Its work depends
// only on the alpha, which the bevel leaves alone, so the same image is bevelled again and again.
void BM_BevelOnePiece(benchmark::State& st) {
    Image img = *solid(360, 360, 200, 120, 60, true);
    BevelFilter bevel;
    bevel.distance = 0.5;
    bevel.blurX = bevel.blurY = 6;
    for (auto _ : st) {
        applyBevel(img, bevel, kContentScale);
        benchmark::DoNotOptimize(img.px.data());
    }
}
BENCHMARK(BM_BevelOnePiece)->Unit(benchmark::kMicrosecond);

void BM_CompositeFrame(benchmark::State& st) {
    auto root = std::make_shared<Container>();
    root->addChild(std::make_shared<Bitmap>(solid(1600, 960, 90, 160, 220), 0, 0));
    auto game = board(solid(960, 720, 200, 120, 60), solid(360, 360, 255, 255, 255, true));
    game->setPosition(220, 150);
    root->addChild(game);
    Image frame(1600, 960);
    renderTree(*root, frame, 2.0);  // compose the pieces once, as the game does at building
    for (auto _ : st) {
        renderTree(*root, frame, 2.0);
        benchmark::DoNotOptimize(frame.px.data());
    }
}
BENCHMARK(BM_CompositeFrame)->Unit(benchmark::kMillisecond);

void BM_PlainFrameCopy(benchmark::State& st) {
    Image a(1600, 960), b(1600, 960);
    for (auto _ : st) {
        std::memcpy(b.px.data(), a.px.data(), a.px.size());
        benchmark::DoNotOptimize(b.px.data());
    }
}
BENCHMARK(BM_PlainFrameCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
