// Whole simple puzzle levels: won piece by piece, left by Next or Menu, chained from level to level.
#include "simple_puzzles/catalogue.h"
#include "tests/simple/simple_fixture.h"

using namespace wob;
using namespace wob::test;

// Drives levels from entry to exit through the shared fixture and checks what changes on the way:
// pieces, buttons, sounds, ads and progress slots. One test follows single levels placement by
// placement, one chains levels through Next, and one leaves levels unwon through Menu. The two
// name helpers build the per-level button names they tap and look up.
static std::string nextOf(int n) { return "btnnextcp_" + std::to_string(n); }
static std::string menuOf(int n) { return "btn_kembalipzbiasa_" + std::to_string(n); }

TEST_F(SimplePuzzles, AWholeLevelOfEachGroupIsWonPieceByPieceAndLeftByNext) {
    // One level for each piece count: piecesOf gives 2 for level 1, 3 for level 5 and 4 for level
    // 9.
    for (int n : {1, 5, 9}) {
        SCOPED_TRACE(pz(n));
        enter(n);
        EXPECT_TRUE(named(menuOf(n))->visible());
        EXPECT_FALSE(named(nextOf(n))->visible());
        EXPECT_FALSE(named("efek_menang")->visible());
        const int pieces = piecesOf(n);
        for (int i = 1; i <= pieces; ++i) {
            // A piece starts its pop-in at scale 0 and covers nothing then, so it needs time to
            // grow before a press can pick it up.
            game->wait(0.4);
            int k = shown(n);
            ASSERT_NE(k, 0);
            // Levels 1 to 3 draw at random which of their two pieces comes first, so only later
            // levels have a fixed order.
            if (n > 3) {
                EXPECT_EQ(k, i);  // pc1, pc2, pc3, pc4 in turn
            }
            // Cleared before each placement, so that played() below holds the sounds of this one
            // alone.
            game->sound.clearEvents();
            putOnSlot(k);
            EXPECT_TRUE(placed(k));
            std::vector<std::string> heard{"s_balon", "s_jadipz"};
            if (i == pieces) heard.push_back("yey");
            EXPECT_EQ(played(), heard) << "placement " << i;
            if (i < pieces) {
                // The next piece pops in at once; the level is not won yet.
                int next = shown(n);
                ASSERT_NE(next, 0);
                EXPECT_LT(piece(next)->scaleX(), 0.1);
                EXPECT_FALSE(named(nextOf(n))->visible());
                EXPECT_TRUE(named(menuOf(n))->visible());
            }
        }
        // Won in the same handler as the last placement.
        EXPECT_EQ(shown(n), 0);
        EXPECT_FALSE(named(menuOf(n))->visible());
        EXPECT_TRUE(named("efek_menang")->visible());
        EXPECT_TRUE(named(nextOf(n))->visible());
        EXPECT_LT(named(nextOf(n))->scaleX(), 0.1);
        EXPECT_TRUE(game->sound.isPlaying(game->root()->fx().jingleChannel));
        // Placed pieces stay where they are.
        game->sound.clearEvents();
        // Piece 1 now lies on its slot, so this press lands on a placed piece; it must neither
        // move nor sound.
        carry(1, 700, 420);
        EXPECT_TRUE(placed(1));
        EXPECT_TRUE(played().empty());
        // Just past the 3 s pop-in of Next, so its scale must be exactly 1.
        game->wait(3.1);
        EXPECT_EQ(named(nextOf(n))->scaleX(), 1.0);

        ASSERT_TRUE(game->tap(nextOf(n)));
        EXPECT_EQ(game->screen(), pz(n + 1));
        EXPECT_FALSE(game->sound.isPlaying(game->root()->fx().jingleChannel));
        EXPECT_EQ(game->ads->count("show"), 0);
        for (int s = 1; s <= ProgressStore::kSlots; ++s) EXPECT_EQ(slot(s), ProgressStore::kCreatedText) << "progress slot " << s;
    }
}

TEST_F(SimplePuzzles, NextLeadsFromOneToFourteenThenOnFromThreeAndOnlyPieceFourChangesSize) {
    toTitle();
    std::vector<std::string> levels;
    // Set before the first tap, so the entry into level 1 is recorded too.
    game->onScreen = [&](const std::string& s) {
        if (s.rfind("pz", 0) == 0) levels.push_back(s);
    };
    game->tap("btn_play");
    game->wait(0.3);
    ASSERT_TRUE(game->tap("btn_main2"));
    std::vector<int> nextAds;
    // 26 wins: levels 1 to 14 are 14 visits, then 3 to 14 are 12 more.
    for (int visit = 0; visit < 26; ++visit) {
        ASSERT_EQ(game->screen().rfind("pz", 0), 0u);
        const int n = std::stoi(game->screen().substr(2));
        SCOPED_TRACE(pz(n) + " visit " + std::to_string(visit));
        // Every entry starts the level afresh.
        for (int k = 1; k <= piecesOf(n); ++k) EXPECT_FALSE(placed(k)) << k;
        EXPECT_NE(shown(n), 0);
        EXPECT_TRUE(named(menuOf(n))->visible());
        EXPECT_FALSE(named(nextOf(n))->visible());

        playToWin(n);
        game->wait(2.1);  // every piece's pop-in has ended; Next is still popping in (3 s)
        for (int k = 1; k <= piecesOf(n); ++k) {
            // Only levels from 9 up have a piece 4. Placing it gives it a snap size of its own, so
            // its size is checked instead of a scale of 1.
            if (k == 4) {
                EXPECT_NEAR(piece(k)->width(), 209.55, 1e-9);
                EXPECT_NEAR(piece(k)->height(), 149.55, 1e-9);
            } else {
                EXPECT_EQ(piece(k)->scaleX(), 1.0) << k;
                EXPECT_EQ(piece(k)->scaleY(), 1.0) << k;
            }
        }
        // Counted around the tap alone, so that a show is credited to Next and not to the play
        // before it.
        int before = shows();
        ASSERT_TRUE(game->tap(nextOf(n)));
        if (shows() > before) nextAds.push_back(n);
    }
    std::vector<std::string> expected;
    for (int n = 1; n <= simple::kLevelCount; ++n) expected.push_back(pz(n));
    for (int n = 3; n <= simple::kLevelCount; ++n) expected.push_back(pz(n));
    // The tap that ends the last visit enters level 3 once more, so 26 visits record 27 entries.
    expected.push_back(pz(3));
    EXPECT_EQ(levels, expected);
    // Levels 4, 8 and 12 come up once in each of the two passes.
    EXPECT_EQ(nextAds, (std::vector<int>{4, 8, 12, 4, 8, 12}));
}

TEST_F(SimplePuzzles, MenuAsksForAnInterstitialOnItsLevelsAndStopsAllSoundsFromLevelFour) {
    toTitle();
    std::vector<std::string> showScreens;
    // Notes the screen at the moment of the call, which tells a show asked for before the move
    // from one asked for after it.
    game->ads->onCall = [&](const RecordingAds::Call& c) {
        if (c.op == "show") showScreens.push_back(game->screen());
    };
    std::vector<int> asked;
    for (int n = 1; n <= simple::kLevelCount; ++n) {
        SCOPED_TRACE(pz(n));
        // Entered directly and left without placing a piece, so no win sound or jingle is
        // involved.
        game->root()->moveTo(pz(n));
        game->wait(0.5);
        // Drops the sounds of entering, so that ev[0] below is the first thing the Menu tap does.
        game->sound.clearEvents();
        int before = shows();
        ASSERT_TRUE(game->tap(menuOf(n)));
        EXPECT_EQ(game->screen(), "menu");
        if (shows() > before) asked.push_back(n);
        // The jingle channel is stopped first (before any win it holds nothing), then all sounds.
        const auto& ev = game->sound.events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[0].type, RecordingSound::Event::Stop);
        EXPECT_EQ(ev[0].ch.id, game->root()->fx().jingleChannel.id);
        EXPECT_EQ(count(RecordingSound::Event::StopAll), n >= 4 ? 1 : 0);
    }
    EXPECT_EQ(asked, (std::vector<int>{2, 4, 5, 7, 8, 10, 12}));
    // Each interstitial is asked for before the move, from the level itself.
    EXPECT_EQ(showScreens, (std::vector<std::string>{"pz2", "pz4", "pz5", "pz7", "pz8", "pz10", "pz12"}));
}
