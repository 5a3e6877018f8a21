#pragma once
// The jigsaw puzzles as a child meets them: a picker page, a puzzle button, the whole picture, Play, and
// then pieces taken with a finger, carried and let go.
#include <deque>
#include <string>

#include "jigsaw/jigsaw_mode.h"
#include "tests/game/fixture.h"

namespace wob::test {

class Jigsaw : public GameFixture {
public:
    static const jigsaw::Puzzle& row(int n) { return jigsaw::puzzle(n); }
    static std::string js(int n) { return "js" + std::to_string(n); }
    static std::string page(int p) { return "jp_menu" + std::to_string(p); }
    static std::string playOf(int n) { return "btn_play_" + std::to_string(n); }
    static std::string backOf(int n) { return "btn_kembalijs_" + std::to_string(n); }
    static std::string nextOf(int n) { return "btn_nextplay1_" + std::to_string(n); }
    static int count(int n) { return row(n).columns * row(n).rows; }

    JigsawMode& mode() const { return *jigsawMode(*game->root()); }
    PuzzleState& st(int n) const { return mode().state(n); }
    DisplayObject* named(const std::string& n) const { return game->root()->named(n); }
    DisplayObject* board(int n) const { return game->root()->display()->childByName(JigsawMode::boardName(n)); }
    JigsawPiece& piece(int n, int i) const { return *mode().pieces(n).at(size_t(i)); }
    // Board coordinates to stage pixels.
    Point stageOf(int n, double bx, double by) const { return {row(n).x + bx, row(n).y + by}; }
    Point centreOf(int n, int i) const { return stageOf(n, piece(n, i).x(), piece(n, i).y()); }

    // From the title, the way a child goes: the jigsaw button, on to the page, the puzzle's button.
    void toPicker(int p, uint64_t seed = 1) {
        toTitle(seed);
        ASSERT_TRUE(game->tap("btn_play"));
        game->wait(0.5);
        ASSERT_TRUE(game->tap("btn_main1"));
        game->wait(0.5);
        for (int k = 1; k < p; ++k) {
            ASSERT_TRUE(game->tap("btn_nextjpmenu" + std::to_string(k)));
            game->wait(0.5);
        }
        ASSERT_EQ(game->screen(), page(p));
    }
    // From the picker page shown, into puzzle n (its Play button grown enough to be tapped).
    void open(int n) {
        ASSERT_TRUE(game->tap("btn_puzzle" + std::to_string(n)));
        ASSERT_EQ(game->screen(), js(n));
        game->wait(0.5);
    }
    void enter(int n, uint64_t seed = 1) {
        toPicker(row(n).page, seed);
        open(n);
    }
    // Play, with the given draws for the layout; the pieces are left to land.
    void play(int n, std::deque<double> draws = {}) {
        game->random.queued = std::move(draws);
        ASSERT_TRUE(game->tap(playOf(n)));
        game->wait(0.25);
    }
    // Finger down at (x, y) and, one move at a time, on to (tx, ty), where it lifts.
    void carryFrom(Point from, Point to, int steps = 6) {
        game->move(from.x, from.y);
        game->press(from.x, from.y);
        for (int k = 1; k <= steps; ++k)
            game->move(from.x + (to.x - from.x) * k / steps, from.y + (to.y - from.y) * k / steps);
        game->release(to.x, to.y);
    }
    // Piece i, taken at its cell centre, let go at board position (bx, by).
    void carry(int n, int i, double bx, double by) { carryFrom(centreOf(n, i), stageOf(n, bx, by)); }
    // Every piece home in piece-list order: the pieces before it are placed and can no longer be taken,
    // so a press on a piece's cell centre takes that piece.
    void placeAll(int n) {
        for (int i = 0; i < count(n); ++i) carry(n, i, piece(n, i).homeX, piece(n, i).homeY);
    }
    int shows() const { return game->ads->count("show"); }
    int stopAlls() const {
        int k = 0;
        for (auto& e : game->sound.events()) k += e.type == RecordingSound::Event::StopAll;
        return k;
    }
    // Objects that code added and that a screen left behind: a board, a Next button or a win effect.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (auto& c : game->root()->display()->children()) {
            const std::string& nm = c->name();
            if (nm.rfind("game_", 0) == 0 || nm.rfind("btn_nextplay1_", 0) == 0 || nm == "efek_menang") out.push_back(nm);
        }
        return out;
    }
};

}  // namespace wob::test
