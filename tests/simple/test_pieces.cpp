// Single pieces: the first-piece draw, pick-up, drops that hit or miss, presses that do nothing, and
// the snap size of piece 4.
#include <functional>

#include "tests/simple/simple_fixture.h"

using namespace wob;
using namespace wob::test;

static constexpr double kAppearX = 373.8, kAppearY = 209.75;

TEST_F(SimplePuzzles, TheFirstPieceShownReturnsToTheAppearancePointTheSecondToItsDesignedPlace) {
    // A draw below one half shows pc1 first, from one half on pc2.
    for (int n : {1, 2, 3}) {
        for (auto [u, first] : std::vector<std::pair<double, int>>{{0.0, 1}, {0.4999, 1}, {0.5, 2}, {0.9999, 2}}) {
            SCOPED_TRACE(pz(n) + " draw " + std::to_string(u));
            enter(n, {u});
            const int second = 3 - first;
            ASSERT_EQ(shown(n), first);
            EXPECT_EQ(piece(first)->x(), kAppearX);
            EXPECT_EQ(piece(first)->y(), kAppearY);
            EXPECT_FALSE(piece(second)->visible());
            game->wait(0.4);
            game->sound.clearEvents();
            carry(first, 640, 420);  // far from every slot
            EXPECT_EQ(piece(first)->x(), kAppearX);
            EXPECT_EQ(piece(first)->y(), kAppearY);
            EXPECT_EQ(played(), (std::vector<std::string>{"s_balon", "pecah"}));
            if (u != 0.4999 && u != 0.5) continue;  // the rest of the level once per piece order
            putOnSlot(first);
            ASSERT_EQ(shown(n), second);
            EXPECT_EQ(piece(second)->x(), kAppearX);
            EXPECT_EQ(piece(second)->y(), kAppearY);
            game->wait(0.4);
            carry(second, 640, 420);
            Point home = designed(n, pieceName(second));
            EXPECT_EQ(piece(second)->x(), home.x);
            EXPECT_EQ(piece(second)->y(), home.y);
            EXPECT_TRUE(placed(first));
        }
    }
}

TEST_F(SimplePuzzles, EachPieceOfATwoPieceLevelComesFirstAboutHalfTheTime) {
    int piece1First = 0, entries = 0;
    for (uint64_t seed : {3u, 17u, 101u, 2024u}) {
        toTitle(seed);
        game->tap("btn_play");
        for (int i = 0; i < 50; ++i) {
            game->wait(0.2);
            ASSERT_TRUE(game->tap("btn_main2"));
            ASSERT_EQ(game->screen(), "pz1");
            int k = shown(1);
            ASSERT_TRUE(k == 1 || k == 2);
            piece1First += k == 1;
            ++entries;
            ASSERT_TRUE(game->tap("btn_kembalipzbiasa_1"));
        }
    }
    EXPECT_NEAR(double(piece1First) / entries, 0.5, 0.08) << piece1First << " of " << entries;
}

// A drop that misses sends the piece straight back with the pop sound and changes nothing else.
TEST_F(SimplePuzzles, MissedDropsSendThePieceBack) {
    struct Case {
        const char* what;
        int level;
        std::deque<double> draws;
        std::vector<int> placeFirst;
        int piece;
        std::function<Point(SimplePuzzles&)> where;
        bool backToDesign = false;  // shown second on a two-piece level: back to its designed place
    };
    std::vector<Case> cases{
        {"on another piece's slot", 9, {}, {}, 1,
         [](SimplePuzzles& t) { return Point{t.slotOf(2)->x(), t.slotOf(2)->y()}; }},
        {"on another piece's slot, two pieces", 2, {0.1}, {}, 1,
         [](SimplePuzzles& t) { return Point{t.slotOf(2)->x(), t.slotOf(2)->y()}; }},
        // The wagon's box covers its slot here, but its drawn shape (a rounded corner) does not.
        {"with the slot under a bare corner of the piece", 9, {}, {1, 2, 3}, 4,
         [](SimplePuzzles& t) { return Point{t.slotOf(4)->x() + 103, t.slotOf(4)->y() + 73}; }},
        {"over the Menu button", 4, {}, {}, 1, [](SimplePuzzles&) { return Point{52, 48}; }},
        {"over the piece already placed", 1, {0.1}, {1}, 2,
         [](SimplePuzzles& t) { return Point{t.slotOf(1)->x(), t.slotOf(1)->y()}; }, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        enter(c.level, c.draws);
        for (int k : c.placeFirst) {
            game->wait(0.4);
            putOnSlot(k);
            ASSERT_TRUE(placed(k));
        }
        game->wait(0.4);
        ASSERT_EQ(shown(c.level), c.piece);
        Point from{piece(c.piece)->x(), piece(c.piece)->y()};
        Point back = c.backToDesign ? designed(c.level, pieceName(c.piece)) : from;
        Point to = c.where(*this);
        if (c.piece == 4) {
            // What a bounding-box test would have counted as a hit.
            Rect box = piece(4)->stageBounds();
            box.x += to.x - from.x;
            box.y += to.y - from.y;
            ASSERT_TRUE(box.contains(slotOf(4)->x(), slotOf(4)->y()));
        }
        game->sound.clearEvents();
        int shows = game->ads->count("show");
        carry(c.piece, to.x, to.y);
        EXPECT_EQ(played(), (std::vector<std::string>{"s_balon", "pecah"}));
        EXPECT_EQ(piece(c.piece)->x(), back.x);
        EXPECT_EQ(piece(c.piece)->y(), back.y);
        EXPECT_TRUE(game->root()->stage().dragTarget() == nullptr);
        EXPECT_EQ(shown(c.level), c.piece);  // no other piece came
        EXPECT_EQ(game->screen(), pz(c.level));
        EXPECT_EQ(game->ads->count("show"), shows);
        for (int k : c.placeFirst) EXPECT_TRUE(placed(k));
        // The piece can still be placed after its miss.
        putOnSlot(c.piece);
        EXPECT_TRUE(placed(c.piece));
    }
}

TEST_F(SimplePuzzles, AReleaseOverTheShownPieceWithoutAPressOnItRunsTheDrop) {
    for (int n : {1, 9}) {
        SCOPED_TRACE(pz(n));
        enter(n, {0.1});
        game->wait(0.5);
        const int k = shown(n);
        Point at{piece(k)->x(), piece(k)->y()};
        game->sound.clearEvents();
        game->press(560, 120);  // the sky
        for (int i = 1; i <= 6; ++i) game->move(560 + (at.x - 560) * i / 6, 120 + (at.y - 120) * i / 6);
        game->release(at.x, at.y);
        EXPECT_EQ(played(), (std::vector<std::string>{"pecah"}));
        EXPECT_EQ(piece(k)->x(), at.x);
        EXPECT_EQ(piece(k)->y(), at.y);
        EXPECT_FALSE(placed(k));
    }
}

TEST_F(SimplePuzzles, PressingWhereAHiddenOrPlacedPieceLiesDoesNothing) {
    struct Case {
        const char* what;
        int level;
        std::vector<int> placeFirst;
        std::function<Point(SimplePuzzles&)> where;
        double wait = 0.4;  // before the press
    };
    std::vector<Case> cases{
        {"hidden second piece at its designed place", 1, {}, [](SimplePuzzles& t) { return t.designed(1, "pc2"); }},
        // pc4 waits under pc1 and reaches further out to the left.
        {"hidden wagon beside the first piece", 9, {}, [](SimplePuzzles& t) {
             return Point{t.designed(9, "pc4").x - 85, t.designed(9, "pc4").y};
         }},
        {"placed piece", 4, {1}, [](SimplePuzzles& t) { return Point{t.slotOf(1)->x(), t.slotOf(1)->y()}; }},
        // The next piece has just begun its pop-in at scale 0: it covers nothing yet.
        {"anywhere as the next piece appears", 4, {1}, [](SimplePuzzles&) { return Point{560, 120}; }, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        enter(c.level, {0.1});
        for (int k : c.placeFirst) {
            game->wait(0.4);
            putOnSlot(k);
        }
        game->wait(c.wait);
        std::vector<Point> before;
        std::vector<bool> visible;
        for (int k = 1; k <= piecesOf(c.level); ++k) {
            before.push_back({piece(k)->x(), piece(k)->y()});
            visible.push_back(piece(k)->visible());
        }
        Point p = c.where(*this);
        game->sound.clearEvents();
        game->press(p.x, p.y);
        game->move(p.x + 60, p.y + 40);
        game->release(p.x + 60, p.y + 40);
        EXPECT_TRUE(played().empty());
        for (int k = 1; k <= piecesOf(c.level); ++k) {
            EXPECT_EQ(piece(k)->x(), before[size_t(k - 1)].x) << k;
            EXPECT_EQ(piece(k)->y(), before[size_t(k - 1)].y) << k;
            EXPECT_EQ(piece(k)->visible(), visible[size_t(k - 1)]) << k;
        }
    }
}

TEST_F(SimplePuzzles, APiecePressedWhilePoppingInFollowsTheFingerAndKeepsGrowing) {
    enter(5);
    game->wait(0.1);
    DisplayObject* p = piece(1);
    // What lies above it (its shadow, drawn while it is carried, lies just below it).
    auto above = [&] {
        const auto& all = game->root()->display()->children();
        return std::vector<ObjPtr>(all.begin() + long(game->root()->display()->indexOf(p)) + 1, all.end());
    };
    const auto over = above();
    game->sound.clearEvents();
    game->press(p->x() + 3, p->y() + 4);
    EXPECT_EQ(played(), (std::vector<std::string>{"s_balon"}));
    EXPECT_EQ(p->x(), game->root()->stage().pointerX());  // its origin onto the finger
    EXPECT_EQ(p->y(), game->root()->stage().pointerY());
    const double early = p->scaleX();
    for (int i = 1; i <= 10; ++i) game->move(p->x() - 30, p->y() + 12);
    EXPECT_EQ(p->x(), game->root()->stage().pointerX());
    EXPECT_EQ(p->y(), game->root()->stage().pointerY());
    EXPECT_NE(p->scaleX(), early);
    EXPECT_EQ(above(), over);  // nothing raised it
    // Carried off the stage: the finger counts at the stage's edge, and the piece stops there, in sight.
    game->move(-40, 520);
    EXPECT_EQ(p->x(), 0);
    EXPECT_EQ(p->y(), 480);
    game->release(-40, 520);
    game->wait(2);
    EXPECT_EQ(p->scaleX(), 1.0);
}

// Piece 4 takes its snap size when placed, also while its own 2 s pop-in still runs; the other pieces
// finish their pop-in at their designed size.
TEST_F(SimplePuzzles, PieceFourKeepsItsSnapSizeWhenPlacedDuringItsPopIn) {
    for (double after : {0.05, 0.3, 1.5, 2.5}) {
        SCOPED_TRACE(after);
        enter(13);
        for (int k = 1; k <= 3; ++k) {
            game->wait(0.05);  // each placed while popping in
            putOnSlot(k);
        }
        game->wait(after);
        putOnSlot(4);
        ASSERT_TRUE(placed(4));
        EXPECT_NEAR(piece(4)->width(), 209.55, 1e-9);
        EXPECT_NEAR(piece(4)->height(), 149.55, 1e-9);
        game->wait(2.5);
        EXPECT_NEAR(piece(4)->width(), 209.55, 1e-9);
        EXPECT_NEAR(piece(4)->height(), 149.55, 1e-9);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(piece(k)->scaleX(), 1.0) << k;
            EXPECT_EQ(piece(k)->scaleY(), 1.0) << k;
        }
    }
}
