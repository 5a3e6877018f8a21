// The matching levels as a child plays them: the pieces spring out, wait out the start delay, are
// dragged onto their places or go back, and the levels chain by Next in a ring.
#include <algorithm>
#include <cmath>
#include <set>

#include "matching/catalogue.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

struct Spot {
    double x, y;
};
// Where the pieces rest: layout A in every level but level 10, which has layout B.
constexpr Spot kLayoutA[4] = {{700, 200}, {231, 390}, {167, 119}, {714, 350}};
constexpr Spot kLayoutB[4] = {{700, 250}, {80, 390}, {100, 219}, {714, 350}};
Spot rest(int n, int k) { return n == 10 ? kLayoutB[k - 1] : kLayoutA[k - 1]; }

const std::set<int> kAdAtNext = {3, 6, 10};
const std::set<int> kAdAtBack = {2, 3, 6, 8, 10, 11};

std::string nm(const std::string& family, int k, int n) { return family + std::to_string(k) + "_" + std::to_string(n); }
std::string nm(const std::string& family, int n) { return family + std::to_string(n); }
std::string dp(int n) { return nm("dp", n); }

using Sounds = std::vector<std::string>;

class Matching : public GameFixture {
protected:
    // dp1 the way a child reaches it: the title's Play, then the third mode button.
    void enterFromMenu() {
        toTitle();
        ASSERT_TRUE(game->tap("btn_play"));
        game->wait(0.3);
        ASSERT_TRUE(game->tap("btn_main3"));
        ASSERT_EQ(game->screen(), "dp1");
    }
    // Any level directly: its set-up has run, and with it the start delay's first tick.
    void enter(int n) { toScreen(dp(n)); }
    // Past the spring-out and the start delay.
    void enterAndPlay(int n) {
        enter(n);
        game->wait(1);
        game->sound.clearEvents();
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) game->frame();
    }
    DisplayObject* piece(int n, int k) { return obj(nm("phewan", k, n)); }
    Spot pos(const std::string& name) { return {obj(name)->x(), obj(name)->y()}; }
    Spot targetOf(int n, int k) { return pos(nm("thewan", k, n)); }
    void expectAt(int n, int k, Spot s) {
        ASSERT_NE(piece(n, k), nullptr);
        EXPECT_EQ(piece(n, k)->x(), s.x) << "piece " << k << " of " << dp(n);
        EXPECT_EQ(piece(n, k)->y(), s.y) << "piece " << k << " of " << dp(n);
    }
    // A point where a finger lands on the piece itself (some animals are thin at their centre).
    Spot grab(int n, int k) {
        DisplayObject* p = piece(n, k);
        for (int r = 0; r <= 60; r += 3)
            for (int dx = -r; dx <= r; dx += 3)
                for (int dy = -r; dy <= r; dy += 3) {
                    if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                    if (game->stage.hitTarget(p->x() + dx, p->y() + dy) == p) return {p->x() + dx, p->y() + dy};
                }
        ADD_FAILURE() << "nowhere to take hold of " << p->name();
        return {p->x(), p->y()};
    }
    // A finger lands on the piece, slides until the piece stands at (x, y) and lifts there.
    void dragTo(int n, int k, Spot s) {
        Spot g = grab(n, k);
        Spot end = {s.x + g.x - piece(n, k)->x(), s.y + g.y - piece(n, k)->y()};
        game->move(g.x, g.y);
        game->press(g.x, g.y);
        for (int i = 1; i <= 12; ++i) game->move(g.x + (end.x - g.x) * i / 12, g.y + (end.y - g.y) * i / 12);
        game->release(end.x, end.y);
    }
    void place(int n, int k) { dragTo(n, k, targetOf(n, k)); }
    // Press and lift on one spot with no move in between.
    void tapAt(Spot s) {
        game->press(s.x, s.y);
        game->release(s.x, s.y);
    }
    void tapPiece(int n, int k) { tapAt(grab(n, k)); }
    bool visible(const std::string& name) { return obj(name) && obj(name)->visible(); }
    int shows() const { return game->ads->count("show"); }
    bool anyPieceOf(int n) {
        for (int k = 1; k <= 4; ++k)
            if (piece(n, k)) return true;
        return false;
    }
    // An interstitial is asked for after the pieces have gone, before the jingle stops and the screen
    // changes.
    void watchTheShow(Channel jingle) {
        const std::string screen = game->screen();
        const int n = std::stoi(screen.substr(2));
        const bool playing = game->sound.isPlaying(jingle);
        game->ads->onCall = [=, this](const RecordingAds::Call& c) {
            if (c.op != "show") return;
            EXPECT_FALSE(anyPieceOf(n));
            EXPECT_EQ(game->sound.isPlaying(jingle), playing);
            EXPECT_EQ(game->screen(), screen);
        };
    }
    DisplayObject* topmost() { return game->stage.root()->children().back().get(); }
};

TEST_F(Matching, EveryLevelIsPlayedToItsWinAndNextLeadsRoundTheRing) {
    enterFromMenu();
    for (int n = 1; n <= matching::kLevelCount; ++n) {
        SCOPED_TRACE(dp(n));
        ASSERT_EQ(game->screen(), dp(n));
        ASSERT_FALSE(played().empty());
        EXPECT_EQ(played().back(), "pecah");  // the pieces spring out with the pop sound
        EXPECT_FALSE(visible(nm("btnnextplayb_", n)));
        EXPECT_FALSE(visible("efek_menang"));
        game->wait(0.6);
        for (int k = 1; k <= 4; ++k) expectAt(n, k, rest(n, k));
        game->wait(0.2);
        for (int k = 1; k <= 4; ++k) {
            game->sound.clearEvents();
            place(n, k);
            expectAt(n, k, targetOf(n, k));
            const Sounds heard = k < 4 ? Sounds{"s_balon"} : Sounds{"s_balon", "yey"};
            EXPECT_EQ(played(), heard) << "piece " << k;
            EXPECT_EQ(visible(nm("btnnextplayb_", n)), k == 4) << "piece " << k;
        }
        // The win: Back gone, Next shown, the win effect on, the places hidden under their animals.
        EXPECT_FALSE(visible(nm("btn_kembalib_", n)));
        EXPECT_TRUE(visible("efek_menang"));
        for (int k = 1; k <= 4; ++k) EXPECT_FALSE(visible(nm("thewan", k, n)));
        Channel jingle = game->root()->fx().jingleChannel;
        EXPECT_TRUE(game->sound.isPlaying(jingle));

        int before = shows();
        game->sound.clearEvents();
        watchTheShow(jingle);
        ASSERT_TRUE(game->tap(nm("btnnextplayb_", n)));
        EXPECT_EQ(shows() - before, kAdAtNext.count(n) ? 1 : 0);
        EXPECT_FALSE(game->sound.isPlaying(jingle));
        EXPECT_FALSE(anyPieceOf(n));
    }
    // dp11 led back to dp1, which starts afresh.
    ASSERT_EQ(game->screen(), "dp1");
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(visible(nm("thewan", k, 1)));
        EXPECT_NE(piece(1, k)->x(), rest(1, k).x);  // still on its way out
    }
    EXPECT_TRUE(visible("btn_kembalib_1"));
    EXPECT_FALSE(visible("btnnextplayb_1"));
    game->wait(1);
    for (int k = 1; k <= 3; ++k) place(1, k);
    EXPECT_FALSE(visible("btnnextplayb_1"));  // the count started again from 0
    place(1, 4);
    EXPECT_TRUE(visible("btnnextplayb_1"));
}

TEST_F(Matching, BackFromEveryLevelTakesAllFourPiecesAway) {
    for (int n = 1; n <= matching::kLevelCount; ++n) {
        SCOPED_TRACE(dp(n));
        enterAndPlay(n);
        const int placed = n % 3;  // none, one or two placed before leaving
        for (int k = 1; k <= placed; ++k) place(n, k);
        dragTo(n, 4, {600, 260});  // and one that missed
        expectAt(n, 4, rest(n, 4));
        int before = shows();
        game->sound.clearEvents();
        watchTheShow(game->root()->fx().jingleChannel);
        ASSERT_TRUE(game->tap(nm("btn_kembalib_", n)));
        EXPECT_EQ(game->screen(), "menu");
        EXPECT_EQ(shows() - before, kAdAtBack.count(n) ? 1 : 0);
        EXPECT_FALSE(anyPieceOf(n));
        // The jingle's channel is stopped on the way out, silent as it is.
        const auto& ev = game->sound.events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.front().type, RecordingSound::Event::Stop);
        EXPECT_EQ(ev.front().ch, game->root()->fx().jingleChannel);
    }
}

TEST_F(Matching, BackAfterTwoPlacementsAndAFreshEntryStartsOver) {
    enterFromMenu();
    game->wait(1);
    place(1, 1);
    place(1, 2);
    ASSERT_TRUE(game->tap("btn_kembalib_1"));
    game->wait(0.5);
    ASSERT_TRUE(game->tap("btn_main3"));
    ASSERT_EQ(game->screen(), "dp1");
    for (int k = 1; k <= 4; ++k) EXPECT_TRUE(visible(nm("thewan", k, 1)));
    game->wait(1);
    for (int k = 1; k <= 4; ++k) expectAt(1, k, rest(1, k));
    for (int k = 1; k <= 3; ++k) place(1, k);
    EXPECT_FALSE(visible("btnnextplayb_1"));
    place(1, 4);
    EXPECT_TRUE(visible("btnnextplayb_1"));
}

TEST_F(Matching, NothingAnswersUntilTheStartDelayHasPassed) {
    enter(2);   // tick 1 of 40
    ticks(33);  // the spring-out is over; the pieces rest
    game->sound.clearEvents();
    Spot at = grab(2, 1);
    Spot onto = {at.x + targetOf(2, 1).x - rest(2, 1).x, at.y + targetOf(2, 1).y - rest(2, 1).y};
    game->move(at.x, at.y);         // tick 35
    game->press(at.x, at.y);        // 36
    game->move(onto.x, onto.y);     // 37
    game->release(onto.x, onto.y);  // 38
    expectAt(2, 1, rest(2, 1));
    EXPECT_EQ(game->stage.dragTarget(), nullptr);
    ASSERT_TRUE(game->tap("btn_kembalib_2"));  // pressed on tick 39, let go before tick 40
    EXPECT_EQ(game->screen(), "dp2");
    EXPECT_TRUE(played().empty());

    // From the 40th tick on the level plays; the hidden Next button still does nothing.
    tapAt({744, 48});
    EXPECT_EQ(game->screen(), "dp2");
    place(2, 1);
    expectAt(2, 1, targetOf(2, 1));
    EXPECT_EQ(played(), Sounds{"s_balon"});
    ASSERT_TRUE(game->tap("btn_kembalib_2"));
    EXPECT_EQ(game->screen(), "menu");
}

TEST_F(Matching, AMoveOverARestingPiecePicksItUpWhereverThePressBegan) {
    for (bool pressed : {true, false}) {
        SCOPED_TRACE(pressed ? "press on the meadow" : "no press at all");
        enterAndPlay(1);
        Spot from = {60, 300}, at = grab(1, 3);
        if (pressed) game->press(from.x, from.y);
        for (int i = 1; i <= 10; ++i) {
            double u = i / 10.0;
            game->move(from.x + (at.x - from.x) * u, from.y + (at.y - from.y) * u);
        }
        ASSERT_EQ(game->stage.dragTarget(), piece(1, 3));
        EXPECT_EQ(topmost(), piece(1, 3));  // raised above everything on the screen
        Spot held = pos("phewan3_1");
        game->move(at.x + 40, at.y + 30);
        expectAt(1, 3, {held.x + 40, held.y + 30});  // it follows, keeping the grab offset,
        EXPECT_EQ(pos("bphewan3_1").x, held.x + 40);  // and its hit box is put on it at each move
        Spot onto = targetOf(1, 3);
        game->move(at.x + onto.x - held.x, at.y + onto.y - held.y);
        game->release(at.x + onto.x - held.x, at.y + onto.y - held.y);
        expectAt(1, 3, onto);
        EXPECT_EQ(played(), Sounds{"s_balon"});
        EXPECT_EQ(game->stage.dragTarget(), nullptr);
    }
}

TEST_F(Matching, AMissGoesBackToTheRestPositionWithTheWrongSound) {
    struct Row {
        int n, k;
        int ontoTargetOf;  // 0: the spot below
        Spot spot;
    };
    const Row rows[] = {
        {1, 1, 2, {}}, {1, 2, 3, {}}, {1, 3, 4, {}}, {1, 4, 1, {}},  // another piece's place
        {4, 2, 0, {-80, 240}}, {4, 4, 0, {880, 240}}, {4, 3, 0, {400, 540}},  // off the screen
        {10, 1, 0, {400, 240}}, {10, 2, 0, {400, 240}}, {10, 3, 0, {400, 240}}, {10, 4, 3, {}},  // layout B
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(dp(r.n) + " piece " + std::to_string(r.k));
        enterAndPlay(r.n);
        dragTo(r.n, r.k, r.ontoTargetOf ? targetOf(r.n, r.ontoTargetOf) : r.spot);
        expectAt(r.n, r.k, rest(r.n, r.k));
        EXPECT_EQ(played(), Sounds{"tidako"});
        EXPECT_EQ(game->stage.dragTarget(), nullptr);
        place(r.n, r.k);  // it keeps its handlers: the next try may go right
        expectAt(r.n, r.k, targetOf(r.n, r.k));
    }
}

TEST_F(Matching, AnUntouchedPieceTappedMissesInEveryLevel) {
    // With no move over it, the drop test takes the hit box from the piece's designed place, which
    // never reaches its own target: a tap alone places nothing.
    for (int n = 1; n <= matching::kLevelCount; ++n) {
        enterAndPlay(n);
        for (int k = 1; k <= 4; ++k) {
            tapPiece(n, k);
            expectAt(n, k, rest(n, k));
        }
        EXPECT_EQ(played(), Sounds(4, "tidako")) << dp(n);
    }
}

TEST_F(Matching, TheDropTestUsesTheHitBoxWhereTheLastMovePutIt) {
    // After a miss the hit box stays at the missed place, so a tap on the piece misses again.
    enterAndPlay(1);
    dragTo(1, 1, {600, 260});
    tapPiece(1, 1);
    expectAt(1, 1, rest(1, 1));
    EXPECT_EQ(pos("bphewan1_1").x, 600);
    EXPECT_EQ(played(), Sounds(2, "tidako"));

    // The finger lifts somewhere else than its last move: the last move decides.
    for (bool lastMoveOnTarget : {true, false}) {
        SCOPED_TRACE(lastMoveOnTarget ? "last move on the place" : "lifted on the place");
        enterAndPlay(1);
        Spot at = grab(1, 2), home = rest(1, 2);
        auto finger = [&](Spot pieceAt) { return Spot{at.x + pieceAt.x - home.x, at.y + pieceAt.y - home.y}; };
        Spot onto = finger(targetOf(1, 2)), away = finger({420, 240});
        Spot last = lastMoveOnTarget ? onto : away, lift = lastMoveOnTarget ? away : onto;
        game->move(at.x, at.y);
        game->press(at.x, at.y);
        game->move((at.x + last.x) / 2, (at.y + last.y) / 2);
        game->move(last.x, last.y);
        game->release(lift.x, lift.y);
        expectAt(1, 2, lastMoveOnTarget ? targetOf(1, 2) : home);
        EXPECT_EQ(played(), Sounds{lastMoveOnTarget ? "s_balon" : "tidako"});
    }
}

TEST_F(Matching, APlacedPieceStaysAndTheFourthPlacementWinsOnce) {
    enterAndPlay(1);
    place(1, 1);
    auto tryToMoveIt = [&] {
        Spot on = grab(1, 1);
        game->sound.clearEvents();
        game->move(on.x, on.y);
        game->press(on.x, on.y);
        game->move(400, 400);
        game->release(400, 400);
        tapAt(on);
        expectAt(1, 1, targetOf(1, 1));
        EXPECT_EQ(game->stage.dragTarget(), nullptr);
        EXPECT_TRUE(played().empty());
    };
    tryToMoveIt();
    for (int k = 2; k <= 4; ++k) place(1, k);
    tryToMoveIt();
    for (int k = 2; k <= 4; ++k) {  // releases over the other placed pieces
        Spot on = grab(1, k);
        game->move(on.x, on.y);
        game->release(on.x, on.y);
    }
    for (int k = 1; k <= 4; ++k) expectAt(1, k, targetOf(1, k));
    EXPECT_TRUE(played().empty());
    EXPECT_FALSE(game->tap("btn_kembalib_1"));  // Back is gone: Next is the only way on
    EXPECT_EQ(game->screen(), "dp1");
}

// A finger goes first to the middle of an animal, and so does `tap NAME`: every animal is drawn there,
// and no two animals at rest lie over each other, so each one is taken where it is seen. No art is cut
// off at the edge of its canvas.
TEST_F(Matching, EveryAnimalIsWholeAndDrawnAtItsMiddleAndNoneLiesOverAnotherAtRest) {
    for (int n = 1; n <= matching::kLevelCount; ++n) {
        SCOPED_TRACE(dp(n));
        enter(n);
        game->wait(1);
        // Nothing of the scene's art runs off its own canvas (the background fills the stage).
        std::set<std::string> cut;
        for (auto& c : game->stage.root()->children()) {
            const Image* img = c->ownImage();
            if (!img || c.get() == game->stage.root()->children().front().get()) continue;
            for (int i = 0; i < img->w; ++i)
                if (img->alphaAt(i, 0) || img->alphaAt(i, img->h - 1)) cut.insert(c->symbol());
            for (int j = 0; j < img->h; ++j)
                if (img->alphaAt(0, j) || img->alphaAt(img->w - 1, j)) cut.insert(c->symbol());
        }
        for (auto& symbol : cut) ADD_FAILURE() << symbol << " is cut at the edge of its canvas";
        for (int k = 1; k <= 4; ++k) {
            Rect b = piece(n, k)->stageBounds();
            EXPECT_TRUE(piece(n, k)->hitTestPoint(b.x + b.w / 2, b.y + b.h / 2)) << "piece " << k;
            for (int j = k + 1; j <= 4; ++j) {
                Rect o = b.intersect(piece(n, j)->stageBounds());
                for (double x = o.x; x < o.right(); x += 2)
                    for (double y = o.y; y < o.bottom(); y += 2)
                        ASSERT_FALSE(piece(n, k)->hitTestPoint(x, y) && piece(n, j)->hitTestPoint(x, y))
                            << "pieces " << k << " and " << j << " both drawn at " << x << ", " << y;
            }
        }
    }
}

// A place's ring sits on what its home or food draws: the middle of the drawing is the ring's
// middle, where the animal lands.
TEST_F(Matching, EveryHomeAndFoodIsDrawnCentredOnItsRing) {
    for (int n : {2, 3, 5, 6, 8, 9, 11}) {
        SCOPED_TRACE(dp(n));
        enter(n);
        int homes = 0;
        for (auto& c : game->stage.root()->children()) {
            if (c->symbol().rfind("dp_home_", 0) != 0 && c->symbol().rfind("dp_food_", 0) != 0) continue;
            ++homes;
            const Rect b = c->stageBounds();
            double left = b.right(), right = b.x, top = b.bottom(), bottom = b.y;
            for (double x = b.x; x < b.right(); x += 1)
                for (double y = b.y; y < b.bottom(); y += 1)
                    if (c->hitTestPoint(x, y))
                        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                        bottom = std::max(bottom, y);
            Spot ring = targetOf(n, 1);
            for (int k = 2; k <= 4; ++k) {
                Spot t = targetOf(n, k);
                if (std::hypot(t.x - c->x(), t.y - c->y()) < std::hypot(ring.x - c->x(), ring.y - c->y())) ring = t;
            }
            EXPECT_NEAR((left + right) / 2, ring.x, 4) << c->symbol();
            EXPECT_NEAR((top + bottom) / 2, ring.y, 4) << c->symbol();
        }
        EXPECT_EQ(homes, 4);
    }
}

// Where the places are homes or food, those are part of the scene: the win hides only the markers
// over them, and every animal is seen at its home or beside its food.
TEST_F(Matching, AWonLevelShowsEveryAnimalAtItsHomeOrFood) {
    for (int n : {2, 3, 5, 6, 8, 9, 11}) {
        SCOPED_TRACE(dp(n));
        enterAndPlay(n);
        for (int k = 1; k <= 4; ++k) place(n, k);
        ASSERT_TRUE(visible(nm("btnnextplayb_", n)));
        DisplayObject* scene = game->stage.root();
        DisplayObject* background = scene->children().front().get();
        for (int k = 1; k <= 4; ++k) {
            Rect spot = obj(nm("bthewan", k, n))->stageBounds();
            bool home = false;
            for (auto& c : scene->children()) {
                if (c.get() == background || !c->visible() || c->kind() == Kind::Box) continue;
                if (c->name().rfind("phewan", 0) == 0 || c->name() == "efek_menang") continue;
                Rect o = spot.intersect(c->stageBounds());
                for (double x = o.x; !home && x < o.right(); x += 3)
                    for (double y = o.y; !home && y < o.bottom(); y += 3) home = c->hitTestPoint(x, y);
            }
            EXPECT_TRUE(home) << "nothing drawn at the place of piece " << k;
        }
    }
}

}  // namespace
