#pragma once
// The simple puzzle levels as a child meets them: a piece pops in, the child puts a finger on it, moves
// it over its slot in small steps and lets go.
#include <string>

#include "tests/game/fixture.h"

namespace wob::test {

class SimplePuzzles : public GameFixture {
public:
    static int piecesOf(int n) { return n <= 3 ? 2 : n <= 8 ? 3 : 4; }
    static std::string pz(int n) { return "pz" + std::to_string(n); }
    static std::string pieceName(int k) { return "pc" + std::to_string(k); }

    DisplayObject* piece(int k) const { return game->root()->named(pieceName(k)); }
    DisplayObject* slotOf(int k) const { return game->root()->named("tempatpc" + std::to_string(k)); }
    DisplayObject* named(const std::string& n) const { return game->root()->named(n); }

    // Straight into level n on a fresh game; `draws` are the next values of the random source.
    void enter(int n, std::deque<double> draws = {}, uint64_t seed = 1) {
        toTitle(seed);
        game->random.queued = std::move(draws);
        game->root()->moveTo(pz(n));
        game->frame();
    }
    // Where the screen design puts an instance of level n.
    Point designed(int n, const std::string& name) const {
        for (auto& c : game->manifest->screens.at(pz(n)).instances)
            if (c.name == name) return {c.x, c.y};
        ADD_FAILURE() << name << " is not on " << pz(n);
        return {};
    }
    bool placed(int k) const {
        return piece(k)->visible() && piece(k)->x() == slotOf(k)->x() && piece(k)->y() == slotOf(k)->y();
    }
    // The one piece the child can see and has not placed yet (0: none).
    int shown(int n) const {
        int found = 0;
        for (int k = 1; k <= piecesOf(n); ++k)
            if (piece(k)->visible() && !placed(k)) {
                EXPECT_EQ(found, 0) << "two unplaced pieces are shown on " << pz(n);
                found = k;
            }
        return found;
    }
    // Press on the piece's own origin (the piece always covers it), carry it to (x, y), let go there.
    void carry(int k, double x, double y) {
        Point from{piece(k)->x(), piece(k)->y()};
        game->move(from.x, from.y);
        game->press(from.x, from.y);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i)
            game->move(from.x + (x - from.x) * i / steps, from.y + (y - from.y) * i / steps);
        game->release(x, y);
    }
    void putOnSlot(int k) { carry(k, slotOf(k)->x(), slotOf(k)->y()); }
    // Every piece onto its slot, the way they come, a little while after each one appears.
    void playToWin(int n) {
        for (int placedCount = 0; placedCount < piecesOf(n); ++placedCount) {
            game->wait(0.4);
            int k = shown(n);
            ASSERT_NE(k, 0) << pz(n) << " after " << placedCount << " placements";
            putOnSlot(k);
            ASSERT_TRUE(placed(k)) << pz(n) << " piece " << k;
        }
    }
    int shows() const { return game->ads->count("show"); }
    int count(RecordingSound::Event::Type t) const {
        int c = 0;
        for (auto& e : game->sound.events()) c += e.type == t;
        return c;
    }
};

}  // namespace wob::test
