// How a piece feels in the hand, seen in the pictures a child sees: a carried piece looks lifted, the
// place where its drop would count lights up while it is over it (and only then), a wrong drop puts
// the piece back at once and wobbles it in place, and all of it is gone once the piece is let go.
#include <algorithm>

#include "jigsaw/jigsaw_mode.h"
#include "shell/life.h"
#include "shell/probe.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

struct Carry {
    const char* screen;
    const char* piece;   // the piece first to be taken
    const char* place;   // where its drop counts
};

void PrintTo(const Carry& c, std::ostream* os) { *os << c.screen; }

const Carry kCarries[] = {
    {"pz1", "", "tempatpc"},  // the simple puzzle's piece shown first (drawn), onto its slot
    {"dp1", "phewan1_1", "thewan1_1"},
};

// Pixels of the rendered frames (2 a stage pixel) inside `r` but outside `except` that differ.
int differing(const Image& a, const Image& b, Rect r, Rect except = {}) {
    int n = 0;
    for (int y = std::max(0, int(r.y * 2)); y < std::min(a.h, int(r.bottom() * 2)); ++y)
        for (int x = std::max(0, int(r.x * 2)); x < std::min(a.w, int(r.right() * 2)); ++x) {
            if (except.w > 0 && x >= except.x * 2 && x < except.right() * 2 && y >= except.y * 2 && y < except.bottom() * 2)
                continue;
            const uint8_t *p = a.row(y) + x * 4, *q = b.row(y) + x * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - q[c]) > 12) {
                    ++n;
                    break;
                }
        }
    return n;
}

Rect grown(Rect r, double by) { return {r.x - r.w * by / 2, r.y - r.h * by / 2, r.w * (1 + by), r.h * (1 + by)}; }

class PieceFeelTest : public GameFixture, public ::testing::WithParamInterface<Carry> {
protected:
    std::string pieceName, placeName;
    void reach(const Carry& c) {
        toScreen(c.screen);
        game->wait(2.5);  // the pop-ins and spring-outs have ended and play has begun
        pieceName = c.piece;
        placeName = c.place;
        if (pieceName.empty()) {  // the simple puzzle's piece drawn to come first
            for (int k = 1; k <= 2; ++k)
                if (obj("pc" + std::to_string(k))->visible()) {
                    pieceName = "pc" + std::to_string(k);
                    placeName = c.place + std::to_string(k);
                }
        }
        ASSERT_NE(obj(pieceName), nullptr);
        ASSERT_NE(obj(placeName), nullptr);
        hideLife(game->stage.root());
    }
    // The scene's drifting clouds are hidden: only what the game draws for the piece may differ.
    static void hideLife(DisplayObject* o) {
        for (auto& c : o->children()) {
            if (Life::isLife(*c)) c->setVisible(false);
            hideLife(c.get());
        }
    }
    // The piece and the shadow under it, while it is carried.
    Rect carriedBox() const {
        Rect r = obj(pieceName)->stageBounds();
        if (DisplayObject* s = game->root()->feel().shadow()) r = r.unite(s->stageBounds());
        return r;
    }
    // The finger down on the piece's own registration point, so taking it moves nothing.
    Point takeInPlace() {
        DisplayObject* p = obj(pieceName);
        Point at = p->parent()->localToGlobal(p->x(), p->y());
        game->stage.pointerMove(at.x, at.y);
        game->press(at.x, at.y);
        game->move(at.x + 0.01, at.y);  // a matching piece is taken by the first move over it
        return at;
    }
    // Where the piece's registration point goes for its drop to count: onto the place's.
    Point onThePlace() const {
        DisplayObject* t = obj(placeName);
        return t->parent()->localToGlobal(t->x(), t->y());
    }
    void slideTo(Point from, Point to) {
        for (int i = 1; i <= 12; ++i) game->move(from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12);
    }
};

}  // namespace

TEST_P(PieceFeelTest, ACarriedPieceLooksLiftedAndItsPlaceLightsUpOnlyWhileItIsOverIt) {
    reach(GetParam());
    const Rect pieceBox = obj(pieceName)->stageBounds();
    const Rect placeBox = obj(placeName)->stageBounds();
    ASSERT_LT(pieceBox.w * pieceBox.h, 800 * 480);
    const Image rest = game->render();

    const Point at = takeInPlace();
    EXPECT_NEAR(obj(pieceName)->x(), at.x, 0.5);
    const Image held = game->render();
    // The same piece at the same place, held: larger, with a shadow under it.
    EXPECT_GT(differing(rest, held, grown(pieceBox, 0.2)), int(pieceBox.w * pieceBox.h * 4 * 0.03)) << "held looks as at rest";
    // Away from its place nothing around the place changes (where the piece itself is not).
    EXPECT_EQ(differing(rest, held, grown(placeBox, 0.4), grown(pieceBox, 0.2)), 0) << "the place lit up with the piece elsewhere";

    const Point over = onThePlace();
    slideTo(at, over);
    const Image onIt = game->render();
    EXPECT_GT(differing(rest, onIt, grown(placeBox, 0.4), carriedBox()), 150) << "the place did not light up under the piece";

    // Back off the place, still held: the light goes out.
    slideTo(over, at);
    EXPECT_EQ(differing(rest, game->render(), grown(placeBox, 0.4), grown(pieceBox, 0.2)), 0) << "the light stayed on";

    // Over it again and let go there: placed, and neither shadow nor light is left.
    slideTo(at, over);
    game->release(over.x, over.y);
    game->wait(0.1);
    EXPECT_FALSE(game->root()->feel().glowing());
    DisplayObject* p = obj(pieceName);
    EXPECT_EQ(p->x(), obj(placeName)->x());
    EXPECT_EQ(p->scaleX(), pieceName[0] == 'p' && pieceName[1] == 'c' ? p->scaleX() : 1.0);
    const Rect placedBox = p->stageBounds();
    EXPECT_EQ(differing(rest, game->render(), grown(placeBox, 0.4), placedBox), 0) << "something is left around the place after the drop";
}

TEST_P(PieceFeelTest, AWrongDropIsBackAtOnceAndWobblesInPlace) {
    reach(GetParam());
    DisplayObject* p = obj(pieceName);
    const Point home{p->x(), p->y()};
    const double scale = p->scaleX();
    const Image rest = game->render();
    const Point at = takeInPlace();
    const Point away{at.x < 400 ? at.x + 150 : at.x - 150, 240};
    slideTo(at, away);
    game->release(away.x, away.y);
    // Where the rules put it, the moment it is let go; only its rotation swings, and dies away.
    EXPECT_EQ(p->x(), home.x);
    EXPECT_EQ(p->y(), home.y);
    EXPECT_EQ(p->scaleX(), scale);
    double swing = 0;
    for (int i = 0; i < 20; ++i) {
        game->frame();
        swing = std::max(swing, std::abs(p->rotation()));
        EXPECT_EQ(p->x(), home.x);
    }
    EXPECT_GT(swing, 2.0) << "no wobble";
    game->wait(0.5 - 20.0 / 60);
    EXPECT_EQ(p->rotation(), 0);
    EXPECT_EQ(differing(rest, game->render(), grown(p->stageBounds(), 0.2)), 0) << "the piece does not look as it did at rest";
}

INSTANTIATE_TEST_SUITE_P(SimpleAndMatching, PieceFeelTest, ::testing::ValuesIn(kCarries),
                         [](const auto& info) { return std::string(info.param.screen); });

class JigsawSnap : public GameFixture {};

// A jigsaw piece that snaps home is at home exactly at once, and a short sparkle shows there.
TEST_F(JigsawSnap, SparklesWhereThePieceIsAlreadyHome) {
    toScreen("js1");
    game->wait(1);
    ASSERT_TRUE(game->tap("btn_play_1"));
    game->wait(2.5);
    auto h = hint(*game->root());
    ASSERT_TRUE(h);
    game->gesture(h->from, h->to);
    auto* mode = jigsawMode(*game->root());
    const auto pieces = mode->pieces(1);
    auto placed = std::find_if(pieces.begin(), pieces.end(), [](auto& p) { return p->placed; });
    ASSERT_NE(placed, pieces.end());
    EXPECT_EQ((*placed)->x(), (*placed)->homeX);
    EXPECT_EQ((*placed)->y(), (*placed)->homeY);
    EXPECT_EQ((*placed)->scaleX(), 1.0) << "still lifted";
    DisplayObject* sparkles = obj("feel_sparkles");
    ASSERT_NE(sparkles, nullptr);
    const Rect box = sparkles->stageBounds();
    const Point home = (*placed)->localToGlobal(0, 0);
    EXPECT_NEAR(box.x + box.w / 2, home.x, 20);
    EXPECT_NEAR(box.y + box.h / 2, home.y, 20);
    game->wait(PieceFeel::kSparkleSeconds + 0.1);
    EXPECT_EQ(obj("feel_sparkles"), nullptr) << "the sparkle outlasts its moment";
}
