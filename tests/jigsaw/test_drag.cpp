// Taking, carrying, dropping and placing pieces, and the completion of a puzzle.
#include "tests/jigsaw/jigsaw_fixture.h"
#include "platform/common/letterbox.h"



using namespace wob;
using namespace wob::test;

namespace {

class Drag : public Jigsaw {
protected:
    // Free pieces of puzzle n under a stage point, lowest index first.
    std::vector<int> freeUnder(int n, Point at) const {
        std::vector<int> out;
        for (int i = 0; i < count(n); ++i)
            if (!piece(n, i).placed && piece(n, i).hitTestPoint(at.x, at.y)) out.push_back(i);
        return out;
    }
    // The piece being carried (-1: none).
    int carried(int n) const {
        int found = -1;
        for (int i = 0; i < count(n); ++i)
            if (piece(n, i).carried) {
                EXPECT_EQ(found, -1) << "two pieces carried";
                found = i;
            }
        return found;
    }
    bool onTop(int n, int i) const { return board(n)->children().back().get() == &piece(n, i); }
    Point at(int n, int i) const { return {piece(n, i).x(), piece(n, i).y()}; }
};

TEST_F(Drag, BeforePlayPressesAndDragsOverPiecesMoveNothing) {
    enter(9);
    for (int i = 0; i < count(9); ++i) carry(9, i, 400, 300);
    game->wait(0.5);
    for (int i = 0; i < count(9); ++i) {
        EXPECT_EQ(piece(9, i).x(), piece(9, i).homeX) << i;
        EXPECT_EQ(piece(9, i).y(), piece(9, i).homeY) << i;
        EXPECT_FALSE(piece(9, i).carried);
        EXPECT_FALSE(piece(9, i).placed);
    }
    EXPECT_EQ(st(9).placed, 0);
}

TEST_F(Drag, APressOnAFreePieceTakesItAndItsCellCentreJumpsUnderThePointer) {
    enter(9);
    play(9, {0.0});  // layout A
    const Point touch = stageOf(9, -160 + 23, 240 + 17);  // off the centre of piece 3
    ASSERT_EQ(freeUnder(9, touch), std::vector<int>{3});
    game->move(touch.x, touch.y);
    game->press(touch.x, touch.y);
    EXPECT_EQ(carried(9), 3);
    EXPECT_TRUE(st(9).taken);
    EXPECT_TRUE(onTop(9, 3));
    EXPECT_EQ(piece(9, 3).x(), touch.x - row(9).x);
    EXPECT_EQ(piece(9, 3).y(), touch.y - row(9).y);
    // It follows the pointer exactly, move by move, lifted off the board: its soft shadow lies right
    // under it and goes with it.
    game->move(500, 300);
    EXPECT_EQ(piece(9, 3).x(), 500 - row(9).x);
    EXPECT_EQ(piece(9, 3).y(), 300 - row(9).y);
    auto shadow = st(9).shadow.lock();
    ASSERT_TRUE(shadow);
    DisplayObject* board = piece(9, 3).parent();
    EXPECT_EQ(shadow->parent(), board);
    EXPECT_EQ(board->indexOf(shadow.get()) + 1, board->indexOf(&piece(9, 3)));
    EXPECT_EQ(shadow->symbol(), JigsawMode::shadowOf(row(9).mask, piece(9, 3).shapeFrame));
    EXPECT_EQ(shadow->x(), piece(9, 3).x());
    EXPECT_EQ(shadow->y(), piece(9, 3).y());
    game->release(500, 300);
    EXPECT_FALSE(shadow->parent());  // put down: no shadow
    EXPECT_EQ(carried(9), -1);
    EXPECT_FALSE(st(9).taken);
    EXPECT_FALSE(st(9).held);
}

TEST_F(Drag, APressThatBeginsAwayFromThePiecesTakesTheFreePieceItSlidesOnto) {
    enter(9);
    play(9, {0.0});
    const Point empty = stageOf(9, 120, 120), other = stageOf(9, 120, 200);
    const Point onto = stageOf(9, 360, 60);  // piece 4's centre
    ASSERT_TRUE(freeUnder(9, empty).empty());
    ASSERT_TRUE(freeUnder(9, other).empty());
    const std::vector<int> under = freeUnder(9, onto);
    ASSERT_FALSE(under.empty());
    game->move(empty.x, empty.y);
    game->press(empty.x, empty.y);
    game->move(other.x, other.y);
    EXPECT_EQ(carried(9), -1);
    game->move(onto.x, onto.y);
    // Of the free pieces under the pointer, the first in the piece list, whatever lies on top.
    EXPECT_EQ(carried(9), under.front());
    game->release(onto.x, onto.y);
}

TEST_F(Drag, AFreePieceCoveredByAnotherIsTakenThroughIt) {
    enter(17);
    play(17, {0.9});  // layout C: pieces 5 and 7 both land on (450, 210), 7 on top
    ASSERT_EQ(at(17, 5).x, 450);
    ASSERT_EQ(at(17, 7).x, 450);
    ASSERT_GT(board(17)->indexOf(&piece(17, 7)), board(17)->indexOf(&piece(17, 5)));
    const Point p = stageOf(17, 450, 210);
    ASSERT_EQ(freeUnder(17, p), (std::vector<int>{5, 7}));
    game->move(p.x, p.y);
    game->press(p.x, p.y);
    EXPECT_EQ(carried(17), 5);
    EXPECT_TRUE(onTop(17, 5));
    game->release(p.x, p.y);
}

TEST_F(Drag, WhileOnePieceIsCarriedNoOtherIsTakenAndADropAwayFromHomeStaysSilently) {
    enter(9);
    play(9, {0.0});
    const Point other = centreOf(9, 6), from = stageOf(9, -160, 240);
    const Point before6 = at(9, 6);
    game->sound.clearEvents();
    game->move(from.x, from.y);
    game->press(from.x, from.y);
    ASSERT_EQ(carried(9), 3);
    for (int i : {4, 5, 6, 7, 8}) {
        game->move(centreOf(9, i).x, centreOf(9, i).y);
        EXPECT_EQ(carried(9), 3);
    }
    game->move(other.x, other.y);
    game->release(other.x, other.y);
    // Dropped away from home: it stays exactly there, free and raised, and nothing is heard.
    EXPECT_EQ(at(9, 3).x, other.x - row(9).x);
    EXPECT_EQ(at(9, 3).y, other.y - row(9).y);
    EXPECT_FALSE(piece(9, 3).placed);
    EXPECT_TRUE(onTop(9, 3));
    EXPECT_EQ(at(9, 6).x, before6.x);
    EXPECT_EQ(at(9, 6).y, before6.y);
    EXPECT_TRUE(played().empty());
    game->wait(1);
    EXPECT_EQ(at(9, 3).x, other.x - row(9).x);
    // And it can be taken again (the first free piece under the pointer: 3 lies over 6 but 3 < 6).
    carryFrom(other, stageOf(9, 100, 300));
    EXPECT_EQ(at(9, 3).x, 100);
    EXPECT_EQ(at(9, 3).y, 300);
    EXPECT_EQ(at(9, 6).x, before6.x);
}

// Where the finger lifts, relative to home, and whether the piece is placed.
struct Drop {
    double dx, dy;
    bool placed;
};
const Drop kDrops[] = {
    {9.9, 0, true}, {0, -9.9, true}, {-7, 7, true},  // 9.9 pixels and less
    {10, 0, false}, {6, 8, false}, {0, -10, false},  // exactly 10
};

TEST_F(Drag, AReleaseNearerThanTenPixelsToHomePlacesThePieceThereForGood) {
    enter(9);
    play(9, {0.0});
    // Piece i takes case i; the pieces before it have left their scatter places, so a press on piece i's
    // centre takes piece i.
    for (int i = 0; i < int(std::size(kDrops)); ++i) {
        const Drop& d = kDrops[i];
        SCOPED_TRACE("piece " + std::to_string(i) + " dropped at (" + std::to_string(d.dx) + ", " +
                     std::to_string(d.dy) + ") from home");
        JigsawPiece& p = piece(9, i);
        const Point from = centreOf(9, i), to = stageOf(9, p.homeX + d.dx, p.homeY + d.dy);
        game->sound.clearEvents();
        game->move(from.x, from.y);
        game->press(from.x, from.y);
        ASSERT_EQ(carried(9), i);
        game->move(to.x, to.y);
        game->release(to.x, to.y);
        EXPECT_EQ(p.placed, d.placed);
        EXPECT_FALSE(p.carried);
        if (d.placed) {
            EXPECT_EQ(p.x(), p.homeX);
            EXPECT_EQ(p.y(), p.homeY);
            EXPECT_EQ(played(), std::vector<std::string>{"s_jadipz"});
        } else {
            EXPECT_EQ(p.x(), to.x - row(9).x);
            EXPECT_EQ(p.y(), to.y - row(9).y);
            EXPECT_TRUE(played().empty());
        }
    }
    EXPECT_EQ(st(9).placed, 3);

    // A placed piece is never taken again: a press on it takes nothing ...
    const Point home0 = stageOf(9, 0, 0);
    ASSERT_TRUE(freeUnder(9, home0).empty());
    carryFrom(home0, stageOf(9, 120, 0));  // over placed pieces only
    EXPECT_EQ(at(9, 0).x, 0);
    EXPECT_EQ(at(9, 0).y, 0);
    // ... unless a free piece lies under the pointer beneath it: piece 3, dropped 10 px right of its home,
    // is covered there by piece 4 once that one is placed above it.
    carry(9, 4, 120, 120);
    ASSERT_TRUE(piece(9, 4).placed);
    ASSERT_TRUE(onTop(9, 4));
    const Point both = stageOf(9, 65, 75);  // piece 4's left edge over piece 3's right side
    ASSERT_TRUE(piece(9, 4).hitTestPoint(both.x, both.y));
    ASSERT_EQ(freeUnder(9, both), std::vector<int>{3});
    game->move(both.x, both.y);
    game->press(both.x, both.y);
    EXPECT_EQ(carried(9), 3);
    game->release(both.x, both.y);
}

// Completion on each grid size: the last placement plays the placed sound and the jingle together and
// runs completion once.
// On a wide phone a piece let go beside the stage lies there in sight and is taken again; turned
// upright mid-carry the piece is let go where it was, nothing is taken while upright, and turned back
// the puzzle goes on.
TEST_F(Drag, BesideTheStageAndUprightAPieceStaysInReach) {
    enter(17);
    game->setOutputSize(1680, 720);  // 21:9: the scene reaches 160 past each side of the stage
    play(17);
    const Point from = centreOf(17, 0);
    carryFrom(from, {-120, 240});
    game->wait(0.2);
    EXPECT_EQ(game->stage.pointerX(), -120);
    EXPECT_EQ(stageOf(17, at(17, 0).x, 0).x, -120) << "the piece lies beside the stage, where it was let go";
    carryFrom({-120, 240}, {300, 100});
    game->wait(0.2);
    EXPECT_EQ(stageOf(17, at(17, 0).x, at(17, 0).y).x, 300) << "taken again beside the stage";

    // Let go beside the stage, then the window is made narrower: the piece comes back into sight at
    // the new edge, and is taken there again.
    carryFrom({300, 100}, {-140, 300});
    game->wait(0.2);
    ASSERT_EQ(stageOf(17, at(17, 0).x, at(17, 0).y).x, -140);
    game->setOutputSize(1280, 768);  // 5:3: the stage alone shows
    game->wait(0.2);
    const Rect shown = game->stage.visibleArea();
    EXPECT_EQ(stageOf(17, at(17, 0).x, at(17, 0).y).x, shown.x) << "brought back to the edge in sight";
    EXPECT_EQ(stageOf(17, at(17, 0).x, at(17, 0).y).y, 300);
    carryFrom({shown.x, 300}, {300, 100});
    game->wait(0.2);
    EXPECT_EQ(stageOf(17, at(17, 0).x, at(17, 0).y).x, 300) << "taken again at the edge";
    game->setOutputSize(1680, 720);

    // Taken, then the phone turns upright while the finger still holds it.
    const Point held = centreOf(17, 0);
    game->move(held.x, held.y);
    game->press(held.x, held.y);
    game->move(held.x + 40, held.y + 20);
    ASSERT_EQ(carried(17), 0);
    const Point before = at(17, 0);
    game->setOutputSize(390, 844);
    game->wait(0.5);
    game->move(held.x + 200, held.y + 100);  // the finger goes on: nothing follows it
    game->release(held.x + 200, held.y + 100);
    game->wait(0.5);
    EXPECT_EQ(at(17, 0).x, before.x);
    EXPECT_EQ(at(17, 0).y, before.y);
    ASSERT_TRUE(game->tap(backOf(17)));
    EXPECT_EQ(game->screen(), js(17)) << "a tap reached the game beneath the picture";

    game->setOutputSize(1560, 780);
    game->wait(0.5);
    EXPECT_EQ(carried(17), -1) << "the piece was let go when the phone turned";
    EXPECT_EQ(at(17, 0).x, before.x);
    carry(17, 0, piece(17, 0).homeX, piece(17, 0).homeY);
    EXPECT_TRUE(piece(17, 0).placed) << "the puzzle goes on once turned back";
}

// Every scatter target keeps its piece's middle on the stage and its whole cell within the scene
// drawn around it, so a wide screen shows all of every piece and none is out of reach.
TEST_F(Drag, EveryScatterTargetLiesInReach) {
    for (int n : {1, 9, 17}) {
        const jigsaw::Puzzle& p = row(n);
        for (int i = 0; i < count(n); ++i)
            for (auto l : {jigsaw::A, jigsaw::B, jigsaw::C}) {
                const jigsaw::Target t = jigsaw::target(p, i, l);
                const double x = p.x + t.x, y = p.y + t.y;
                SCOPED_TRACE("puzzle " + std::to_string(n) + " piece " + std::to_string(i));
                EXPECT_TRUE(x >= 0 && x <= Stage::kWidth && y >= 0 && y <= Stage::kHeight);
                EXPECT_GE(x - p.cell / 2, -kSceneMarginX);
                EXPECT_LE(x + p.cell / 2, Stage::kWidth + kSceneMarginX);
                EXPECT_GE(y - p.cell / 2, -kSceneMarginY);
                EXPECT_LE(y + p.cell / 2, Stage::kHeight + kSceneMarginY);
            }
    }
}

class Completion : public Drag, public ::testing::WithParamInterface<int> {};

TEST_P(Completion, TheLastPlacementWinsThePuzzleOnce) {
    const int n = GetParam();
    enter(n);
    play(n);
    const int before = shows();
    for (int i = 0; i + 1 < count(n); ++i) carry(n, i, piece(n, i).homeX, piece(n, i).homeY);
    EXPECT_FALSE(named(nextOf(n))->visible());
    EXPECT_TRUE(named(backOf(n))->visible());
    EXPECT_EQ(slot(n), ProgressStore::kCreatedText);
    game->sound.clearEvents();
    const int last = count(n) - 1;
    carry(n, last, piece(n, last).homeX, piece(n, last).homeY);

    EXPECT_EQ(played(), (std::vector<std::string>{"s_jadipz", "yey"}));
    const auto& ev = game->sound.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].t, ev[1].t);  // together
    EXPECT_TRUE(game->sound.isPlaying(game->root()->fx().jingleChannel));
    EXPECT_EQ(st(n).placed, count(n));
    EXPECT_EQ(slot(n), ProgressStore::kCompletedText);
    EXPECT_EQ(game->root()->progress().slotValue(n), ProgressStore::kCompleted);
    EXPECT_EQ(static_cast<TextField*>(named("txtp_" + std::to_string(n)))->text(), ProgressStore::kCompletedText);

    // Next pops in above the board, Back is gone, the win effect lies above Next.
    DisplayObject* next = named(nextOf(n));
    DisplayObject* root = game->root()->display();
    EXPECT_TRUE(next->visible());
    EXPECT_LT(next->scaleX(), 0.1);
    EXPECT_FALSE(named(backOf(n))->visible());
    EXPECT_TRUE(named("efek_menang")->visible());
    EXPECT_EQ(root->children().back().get(), named("efek_menang"));
    EXPECT_GT(root->indexOf(next), root->indexOf(board(n)));
    game->wait(3.1);
    const double end = n <= 16 ? 1 : 0.7;
    EXPECT_EQ(next->scaleX(), end);
    EXPECT_EQ(next->scaleY(), end);

    // Nothing more can be taken and nothing runs again.
    game->sound.clearEvents();
    carryFrom(stageOf(n, 0, 0), stageOf(n, 200, 200));
    EXPECT_EQ(piece(n, 0).x(), 0);
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(st(n).placed, count(n));
    EXPECT_EQ(shows(), before);
}

INSTANTIATE_TEST_SUITE_P(Grids, Completion, ::testing::Values(1, 9, 17),
                         [](const auto& info) { return "puzzle" + std::to_string(info.param); });

}  // namespace
