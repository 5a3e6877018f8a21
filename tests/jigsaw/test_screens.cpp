// The puzzle screens js<N> as a child plays them: the whole picture, Play and the scatter, Back,
// completion and Next, and what each asks of the ad holder.
#include <cmath>
#include <set>

#include "tests/jigsaw/jigsaw_fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

class Screens : public Jigsaw {
protected:
    // The layout the pieces of puzzle n rest in (A 0, B 1, C 2), or -1 when they rest in none.
    int layoutShown(int n) const {
        int found = -1;
        for (int l = 0; l < 3; ++l) {
            bool all = true;
            for (int i = 0; i < count(n); ++i) {
                jigsaw::Target t = jigsaw::target(row(n), i, jigsaw::Layout(l));
                all = all && piece(n, i).x() == t.x && piece(n, i).y() == t.y;
            }
            if (all) {
                EXPECT_EQ(found, -1) << "two layouts alike";
                found = l;
            }
        }
        return found;
    }
    // From the page shown, on to the page of puzzle n.
    void toPageOf(int n) {
        for (int p = std::stoi(game->screen().substr(7)); p < row(n).page; ++p) {
            ASSERT_TRUE(game->tap("btn_nextjpmenu" + std::to_string(p)));
            game->wait(0.5);
        }
        ASSERT_EQ(game->screen(), page(row(n).page));
    }
    void back(int n) {
        ASSERT_TRUE(game->tap(backOf(n)));
        ASSERT_EQ(game->screen(), page(row(n).page));
    }
    int jingleStops() const {
        int k = 0;
        for (auto& e : game->sound.events())
            k += e.type == RecordingSound::Event::Stop && e.ch.id == game->root()->fx().jingleChannel.id;
        return k;
    }
};

TEST_F(Screens, AWholeJigsawFromTheModeMenuToItsCompletedLookOnThePickerPage) {
    toPicker(1);
    open(4);
    EXPECT_EQ(played().back(), "s_balon");
    play(4);
    placeAll(4);
    game->wait(1);
    ASSERT_TRUE(game->tap(nextOf(4)));
    EXPECT_EQ(game->screen(), "jp_menu1");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(slot(4), ProgressStore::kCompletedText);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(static_cast<Clip*>(named("btn_puzzle" + std::to_string(n)))->currentFrame(), n == 4 ? 2 : 1) << n;

    // A completed puzzle opens again on the whole picture and can be played again.
    open(4);
    for (int i = 0; i < count(4); ++i) EXPECT_FALSE(piece(4, i).placed);
    play(4);
    placeAll(4);
    EXPECT_EQ(slot(4), ProgressStore::kCompletedText);
    EXPECT_TRUE(named(nextOf(4))->visible());
}

TEST_F(Screens, ScatterStartsEveryPieceOnTheTopLeftHomeAndFliesOutOnAQuinticEaseIn) {
    enter(17);
    game->random.queued = {0.5};  // layout B
    ASSERT_TRUE(game->tap(playOf(17)));
    EXPECT_TRUE(st(17).playing);
    EXPECT_FALSE(named(playOf(17))->visible());
    for (int i = 0; i < count(17); ++i) {
        EXPECT_EQ(piece(17, i).x(), 0) << i;
        EXPECT_EQ(piece(17, i).y(), 0) << i;
    }
    game->wait(0.1);
    // Halfway through 0.2 s a quintic ease-in has covered 1/32 of the way; piece 0's 0.1 s rise is done.
    for (int i = 0; i < count(17); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        jigsaw::Target t = jigsaw::target(row(17), i, jigsaw::B);
        EXPECT_NEAR(piece(17, i).x(), t.x / 32, 1e-6);
        EXPECT_NEAR(piece(17, i).y(), i == 0 ? t.y : t.y / 32, 1e-6);
    }
    game->wait(0.1);
    for (int i = 0; i < count(17); ++i) {
        jigsaw::Target t = jigsaw::target(row(17), i, jigsaw::B);
        EXPECT_NEAR(piece(17, i).x(), t.x, 1e-6) << i;
        EXPECT_NEAR(piece(17, i).y(), t.y, 1e-6) << i;
    }
    game->frame();  // and at rest exactly there
    EXPECT_EQ(layoutShown(17), jigsaw::B);
}

TEST_F(Screens, APieceTakenDuringItsFlightStaysUnderTheFinger) {
    enter(9);
    game->random.queued = {0.0};
    ASSERT_TRUE(game->tap(playOf(9)));
    const Point o = stageOf(9, 0, 0);
    game->move(o.x, o.y);
    game->press(o.x, o.y);  // every piece still (nearly) stacked on the top-left home
    ASSERT_TRUE(piece(9, 0).carried);
    game->move(o.x + 30, o.y + 20);
    EXPECT_EQ(piece(9, 0).x(), 30);
    EXPECT_EQ(piece(9, 0).y(), 20);
    // Let go while the others still fly: the piece stays where the finger left it.
    game->release(o.x + 30, o.y + 20);
    ASSERT_LT(std::abs(piece(9, 1).x()), 100);
    game->wait(0.3);
    EXPECT_EQ(piece(9, 0).x(), 30);
    EXPECT_EQ(piece(9, 0).y(), 20);
    for (int i = 1; i < count(9); ++i) {
        jigsaw::Target t = jigsaw::target(row(9), i, jigsaw::A);
        EXPECT_EQ(piece(9, i).x(), t.x) << i;
        EXPECT_EQ(piece(9, i).y(), t.y) << i;
    }
}

TEST_F(Screens, PuzzleOneAlwaysScattersToLayoutAWithoutADraw) {
    enter(1);
    for (int round = 0; round < 3; ++round) {
        play(1, {0.5, 0.9});
        EXPECT_EQ(layoutShown(1), jigsaw::A);
        EXPECT_EQ(piece(1, 0).x(), -170);
        EXPECT_EQ(piece(1, 0).y(), 40);
        EXPECT_EQ(piece(1, 5).x(), 390);
        EXPECT_EQ(piece(1, 5).y(), 230);
        EXPECT_EQ(game->random.queued.size(), 2u);  // nothing drawn
        back(1);
        open(1);
    }
}

TEST_F(Screens, EveryOtherPuzzleDrawsOneOfItsThreeLayouts) {
    // Where the draw falls: k = floor(3u).
    enter(2);
    const std::pair<double, int> draws[] = {{0.0, 0}, {0.3333, 0}, {0.3334, 1}, {0.6666, 1}, {0.6667, 2}, {0.999999, 2}};
    for (auto [u, want] : draws) {
        play(2, {u});
        EXPECT_EQ(layoutShown(2), want) << "u = " << u;
        EXPECT_TRUE(game->random.queued.empty());
        back(2);
        open(2);
    }
    back(2);
    // With the game's own draws, every puzzle but the first meets all three layouts over a few Plays.
    for (int n = 2; n <= jigsaw::kPuzzleCount; ++n) {
        SCOPED_TRACE(js(n));
        toPageOf(n);
        std::set<int> seen;
        for (int plays = 0; plays < 40 && seen.size() < 3; ++plays) {
            open(n);
            play(n);
            seen.insert(layoutShown(n));
            // Pieces whose target is the same in all three layouts of their table.
            if (row(n).columns == 3 && row(n).rows == 3) {
                EXPECT_EQ(piece(n, 2).x(), -190);
                EXPECT_EQ(piece(n, 2).y(), 50);
                EXPECT_EQ(piece(n, 6).x(), 390);
                EXPECT_EQ(piece(n, 6).y(), 120);
            } else if (row(n).columns == 4 && row(n).rows == 3) {
                EXPECT_EQ(piece(n, 4).x(), 490);
                EXPECT_EQ(piece(n, 4).y(), 60);
            }
            back(n);
        }
        EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
    }
}

// Every puzzle, left by Back before and during play, then won and left by Next: the interstitials asked
// for, the page reached, the slot, the jingle, and nothing left on the display.
TEST_F(Screens, EachPuzzleLeavesByBackAndNextAskingForInterstitialsWhereItShould) {
    // The choices of the designed puzzles, which their rows keep; a puzzle added after them brings its
    // own in its row.
    constexpr int kDesigned = 24;
    const std::set<int> adOnPlay{2, 5, 6, 9, 11, 12, 14, 15, 17, 19, 21, 23, 24};
    toPicker(1);
    for (int n = 1; n <= jigsaw::kPuzzleCount; ++n) {
        SCOPED_TRACE(js(n));
        if (n <= kDesigned) {
            EXPECT_EQ(row(n).playInterstitial, adOnPlay.count(n) > 0);
            EXPECT_EQ(row(n).nextInterstitial, n != 3 && n != 6);
            EXPECT_EQ(row(n).backStopsJingle, n >= 9);
        }
        const bool playAd = row(n).playInterstitial, nextAd = row(n).nextInterstitial,
                   backStopsJingle = row(n).backStopsJingle;
        const std::string picker = page(row(n).page);
        toPageOf(n);

        // Back before Play.
        int ads = shows();
        open(n);
        EXPECT_TRUE(named(backOf(n))->visible());
        EXPECT_FALSE(named(nextOf(n))->visible());
        EXPECT_FALSE(named("efek_menang")->visible());
        int stops = jingleStops();
        back(n);
        EXPECT_EQ(jingleStops() - stops, backStopsJingle ? 1 : 0);
        EXPECT_EQ(shows(), ads);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_EQ(slot(n), ProgressStore::kCreatedText);

        // Back during play.
        open(n);
        play(n);
        EXPECT_EQ(shows() - ads, playAd ? 1 : 0);
        carry(n, 0, 0, 0);
        ads = shows();
        back(n);
        EXPECT_EQ(shows(), ads);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_EQ(slot(n), ProgressStore::kCreatedText);

        // Won, and left by Next.
        open(n);
        play(n);
        ads = shows();
        placeAll(n);
        EXPECT_EQ(slot(n), ProgressStore::kCompletedText);
        EXPECT_TRUE(game->sound.isPlaying(game->root()->fx().jingleChannel));
        game->wait(0.5);
        ASSERT_TRUE(game->tap(nextOf(n)));
        EXPECT_EQ(game->screen(), picker);
        EXPECT_EQ(shows() - ads, nextAd ? 1 : 0);
        EXPECT_FALSE(game->sound.isPlaying(game->root()->fx().jingleChannel));
        EXPECT_TRUE(leftovers().empty());
        EXPECT_EQ(static_cast<Clip*>(named("btn_puzzle" + std::to_string(n)))->currentFrame(), 2);
    }
}

TEST_F(Screens, ASecondVisitStartsAgainFromTheWholePicture) {
    enter(9);
    play(9);
    for (int i = 0; i < 3; ++i) carry(9, i, piece(9, i).homeX, piece(9, i).homeY);
    carry(9, 3, 200, 200);
    std::weak_ptr<DisplayObject> first = st(9).game;
    back(9);
    EXPECT_TRUE(first.expired());
    open(9);
    ASSERT_NE(board(9), nullptr);
    EXPECT_FALSE(st(9).playing);
    EXPECT_FALSE(st(9).held);
    EXPECT_FALSE(st(9).taken);
    EXPECT_EQ(st(9).placed, 0);
    ASSERT_EQ(int(st(9).pieceList.size()), count(9));
    for (int i = 0; i < count(9); ++i) {
        EXPECT_EQ(piece(9, i).x(), piece(9, i).homeX);
        EXPECT_EQ(piece(9, i).y(), piece(9, i).homeY);
        EXPECT_FALSE(piece(9, i).placed);
        EXPECT_FALSE(piece(9, i).carried);
    }
    // Every piece must be placed again before the puzzle is won.
    play(9);
    for (int i = 0; i + 1 < count(9); ++i) carry(9, i, piece(9, i).homeX, piece(9, i).homeY);
    EXPECT_FALSE(named(nextOf(9))->visible());
    carry(9, 8, piece(9, 8).homeX, piece(9, 8).homeY);
    EXPECT_TRUE(named(nextOf(9))->visible());
}

}  // namespace
