// The win effect as a child sees it: it bursts out of the finished picture (or the placed pieces),
// settles clear of the picture and of Next, and its calm loop comes to rest with the screen's life.
#include <limits>

#include "jigsaw/catalogue.h"
#include "shell/life.h"
#include "shell/probe.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

struct Won {
    const char* screen;
    const char* next;
};
void PrintTo(const Won& w, std::ostream* os) { *os << w.screen; }

const Won kWins[] = {
    {"js1", "btn_nextplay1_1"}, {"js17", "btn_nextplay1_17"}, {"pz1", "btnnextcp_1"},
    {"pz9", "btnnextcp_9"},     {"dp1", "btnnextplayb_1"},    {"dp6", "btnnextplayb_6"},
};

// The box (stage pixels) of what differs between two frames rendered at 2 a stage pixel, and how
// many pixels differ inside `within`.
struct Difference {
    Rect box;
    int inside = 0;
};
Difference compare(const Image& a, const Image& b, Rect within) {
    Difference d;
    int x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const uint8_t *p = a.row(y) + x * 4, *q = b.row(y) + x * 4;
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 6) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            if (x >= within.x * 2 && x < within.right() * 2 && y >= within.y * 2 && y < within.bottom() * 2) ++d.inside;
        }
    if (x1 >= 0) d.box = {x0 / 2.0, y0 / 2.0, (x1 - x0 + 1) / 2.0, (y1 - y0 + 1) / 2.0};
    return d;
}

class WinEffect : public GameFixture, public ::testing::WithParamInterface<Won> {
protected:
    Rect picture;  // the finished picture, or the placed pieces together
    void win(const Won& w) {
        toScreen(w.screen);
        game->wait(2.5);
        // Played as playToWin plays, but looked at from the very frame of the win.
        for (int moves = 0; moves < 60 && !obj(w.next)->visible(); ++moves) {
            auto h = hint(*game->root());
            ASSERT_TRUE(h) << "no move left and not won";
            game->gesture(h->from, h->to);
            if (!obj(w.next)->visible()) game->wait(0.35);
        }
        ASSERT_TRUE(obj(w.next)->visible()) << "not won";
        picture = {};
        const std::string n = std::string(w.screen).substr(2);
        if (w.screen[0] == 'j') {
            // The grid of cells around the board's origin (the centre of its first cell).
            const jigsaw::Puzzle& row = jigsaw::puzzle(std::stoi(n));
            picture = {row.x - row.cell / 2, row.y - row.cell / 2, row.columns * row.cell, row.rows * row.cell};
            return;
        }
        for (int k = 1; k <= 4; ++k)
            for (const std::string& name : {"pc" + std::to_string(k), "phewan" + std::to_string(k) + "_" + n})
                if (auto* p = obj(name); p && p->visible()) picture = picture.unite(p->stageBounds());
    }
    // The frame as it is, and the same frame without the win effect.
    std::pair<Image, Image> withAndWithout() {
        Image with = game->render();
        DisplayObject* effect = obj("efek_menang");
        effect->setVisible(false);
        Image without = game->render();
        effect->setVisible(true);
        return {std::move(with), std::move(without)};
    }
};

}  // namespace

TEST_P(WinEffect, BurstsFromThePictureAndSettlesClearOfItAndOfNext) {
    const Won& w = GetParam();
    win(w);
    // Just after the win, all the effect draws lies around the picture's middle (but for the mascot
    // who pops up cheering in its corner).
    game->wait(0.1);
    obj("efek_menang")->findByName("cheer")->setVisible(false);
    auto [early, earlyWithout] = withAndWithout();
    obj("efek_menang")->findByName("cheer")->setVisible(true);
    const Difference start = compare(early, earlyWithout, picture);
    ASSERT_GT(start.box.w, 0) << "nothing drawn at the win";
    const double cx = picture.x + picture.w / 2, cy = picture.y + picture.h / 2;
    const double bx = start.box.x + start.box.w / 2, by = start.box.y + start.box.h / 2;
    EXPECT_LT(std::hypot(bx - cx, by - cy), 40) << "the burst does not start at the picture: it spans " << start.box.x
                                                << "," << start.box.y << " " << start.box.w << "x" << start.box.h;
    EXPECT_LT(start.box.w, 260) << "the effect starts spread out";

    game->wait(3.5);  // the burst is over, Next has popped in and carries its ring
    ASSERT_NE(obj("feel_next_glow"), nullptr) << "Next carries no ring";
    auto [settled, settledWithout] = withAndWithout();
    // Next's own area, ring and all, shows Next alone; the picture shows the picture alone.
    const Rect next = obj(w.next)->stageBounds();
    const Rect around{next.x - next.w * 0.4, next.y - next.h * 0.4, next.w * 1.8, next.h * 1.8};
    EXPECT_EQ(compare(settled, settledWithout, around).inside, 0) << "the settled effect lies over Next";
    const Rect inner{picture.x + 4, picture.y + 4, picture.w - 8, picture.h - 8};
    const Difference over = compare(settled, settledWithout, inner);
    EXPECT_EQ(over.inside, 0) << "the settled effect lies over the picture " << inner.x << "," << inner.y << " "
                              << inner.w << "x" << inner.h << "; it spans " << over.box.x << "," << over.box.y << " "
                              << over.box.w << "x" << over.box.h;
    // And it is there: around the stage's edges.
    EXPECT_GT(compare(settled, settledWithout, {0, 0, 800, 480}).inside, 2000);
}

TEST_P(WinEffect, ItsCalmLoopComesToRestWithTheScreensLife) {
    const Won& w = GetParam();
    win(w);
    game->wait(2);
    EXPECT_LT(game->driver.nextDue(), std::numeric_limits<double>::infinity()) << "nothing moves after the win";
    game->wait(Life::kSeconds + 2);
    EXPECT_EQ(game->driver.nextDue(), std::numeric_limits<double>::infinity()) << "the won screen never rests";
    const Image rest = game->render();
    game->wait(1);
    EXPECT_EQ(compare(rest, game->render(), {0, 0, 800, 480}).box.w, 0);
    // A touch wakes it again.
    game->press(5, 470);
    game->release(5, 470);
    game->wait(0.5);
    EXPECT_LT(game->driver.nextDue(), std::numeric_limits<double>::infinity());
}

INSTANTIATE_TEST_SUITE_P(EveryMode, WinEffect, ::testing::ValuesIn(kWins),
                         [](const auto& info) { return std::string(info.param.screen); });
