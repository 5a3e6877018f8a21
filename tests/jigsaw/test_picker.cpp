// The picker pages: how they come up, where their buttons lead, and the completed look.
#include <algorithm>

#include "tests/jigsaw/jigsaw_fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

class Picker : public Jigsaw {
protected:
    static std::string button(int n) { return "btn_puzzle" + std::to_string(n); }
    int frameOf(int n) const {
        auto* b = named(button(n));
        return b && b->kind() == Kind::Clip ? static_cast<Clip*>(b)->currentFrame() : 0;
    }
    // The frames of every puzzle's button, in puzzle order, visiting the pages in turn.
    std::vector<int> looks() {
        std::vector<int> out;
        toPicker(1);
        for (int p = 1; p <= jigsaw::kPages; ++p) {
            if (p > 1) {
                EXPECT_TRUE(game->tap("btn_nextjpmenu" + std::to_string(p - 1)));
                game->wait(0.5);
            }
            for (const jigsaw::Puzzle& row : jigsaw::puzzlesOn(p)) out.push_back(frameOf(row.n));
        }
        return out;
    }
    std::vector<std::string> popping(int p) const {
        std::vector<std::string> names;
        for (const jigsaw::Puzzle& row : jigsaw::puzzlesOn(p)) names.push_back(button(row.n));
        names.push_back("btn_nextjpmenu" + std::to_string(p));
        if (p > 1) names.push_back("btn_backjpmenu" + std::to_string(p));
        return names;
    }
};

TEST_F(Picker, EachPageComesUpWithTheBalloonSoundAndItsButtonsPoppingIn) {
    toTitle();
    ASSERT_TRUE(game->tap("btn_play"));
    game->wait(0.5);
    for (int p = 1; p <= jigsaw::kPages; ++p) {
        SCOPED_TRACE(page(p));
        game->sound.clearEvents();
        ASSERT_TRUE(game->tap(p == 1 ? "btn_main1" : "btn_nextjpmenu" + std::to_string(p - 1)));
        ASSERT_EQ(game->screen(), page(p));
        EXPECT_EQ(played(), std::vector<std::string>{"s_balon"});
        EXPECT_EQ(stopAlls(), 1);  // the move there stopped all sounds first
        for (auto& nm : popping(p)) EXPECT_EQ(named(nm)->scaleX(), 0) << nm;
        const std::string home = "btn_kembalijpmenu" + std::to_string(p);
        EXPECT_EQ(named(home)->scaleX(), 1);
        EXPECT_EQ(named("btn_backjpmenu1"), nullptr);
        for (const jigsaw::Puzzle& row : jigsaw::puzzlesOn(p)) EXPECT_EQ(frameOf(row.n), 1) << row.n;
        game->wait(2.1);
        for (auto& nm : popping(p)) {
            EXPECT_EQ(named(nm)->scaleX(), 1) << nm;
            EXPECT_EQ(named(nm)->scaleY(), 1) << nm;
        }
    }
}

struct Way {
    int page;
    const char* control;
    const char* to;
    bool stopsSounds;
};
const Way kWays[] = {
    {1, "btn_kembalijpmenu1", "menu", true},  {2, "btn_kembalijpmenu2", "menu", true},
    {3, "btn_kembalijpmenu3", "menu", true},  {1, "btn_nextjpmenu1", "jp_menu2", true},
    {2, "btn_nextjpmenu2", "jp_menu3", true}, {2, "btn_backjpmenu2", "jp_menu1", true},
    {3, "btn_backjpmenu3", "jp_menu2", true}, {1, "btn_puzzle1", "js1", false},
    {2, "btn_puzzle12", "js12", false},       {3, "btn_puzzle24", "js24", false},
};

TEST_F(Picker, EveryControlLeadsWhereItShould) {
    for (const Way& w : kWays) {
        SCOPED_TRACE(std::string(w.control) + " on " + page(w.page));
        toPicker(w.page);
        game->wait(0.5);
        game->sound.clearEvents();
        game->root()->fx().play(SoundRole::Balloon);  // a sound still playing when the control is tapped
        const int ads = shows();
        ASSERT_TRUE(game->tap(w.control));
        EXPECT_EQ(game->screen(), w.to);
        EXPECT_EQ(stopAlls(), w.stopsSounds ? 1 : 0);
        if (!w.stopsSounds) {
            // A puzzle button lets the sound run on; the puzzle screen's own balloon sound overlaps it.
            EXPECT_EQ(game->sound.playingAssets(), (std::vector<std::string>{"s_balon", "s_balon"}));
        }
        EXPECT_EQ(shows(), ads);
        for (int s = 1; s <= ProgressStore::kSlots; ++s) EXPECT_EQ(slot(s), ProgressStore::kCreatedText) << s;
    }
}

TEST_F(Picker, NextOnTheLastPageCutsTheSoundsAndLeavesThePageAsItWas) {
    const int last = jigsaw::kPages;
    const std::string firstButton = button(jigsaw::puzzlesOn(last).front().n);
    toPicker(last - 1);
    ASSERT_TRUE(game->tap("btn_nextjpmenu" + std::to_string(last - 1)));
    game->wait(0.1);
    ASSERT_EQ(game->sound.playingAssets(), std::vector<std::string>{"s_balon"});
    const DisplayObject* first = named(firstButton);
    game->sound.clearEvents();
    ASSERT_TRUE(game->tap("btn_nextjpmenu" + std::to_string(last)));
    EXPECT_EQ(game->screen(), page(last));
    EXPECT_EQ(stopAlls(), 1);
    EXPECT_TRUE(game->sound.playingAssets().empty());
    EXPECT_TRUE(played().empty());  // no balloon sound: the page is not set up again
    EXPECT_EQ(named(firstButton), first);
    EXPECT_GT(named(firstButton)->scaleX(), 0.3);  // its pop-in runs on, it does not start again
    game->wait(2.1);
    EXPECT_EQ(named(firstButton)->scaleX(), 1);
    EXPECT_TRUE(played().empty());
}

TEST_F(Picker, APuzzleShowsItsCompletedLookWhenItsSlotHoldsOne) {
    const std::pair<int, const char*> files[] = {{1, "1"},  {2, "2"},    {3, "01"}, {4, "1\n"},
                                                 {5, "-1"}, {6, ""},     {7, "1abc"}, {9, "1"},
                                                 {16, "x1"}, {24, "1"}};
    for (auto [n, text] : files) writeSlot(n, text);
    std::vector<int> want(jigsaw::kPuzzleCount, 1);
    for (int n : {1, 3, 4, 7, 9, 24}) want[size_t(n - 1)] = 2;
    EXPECT_EQ(looks(), want);
    // Showing the look writes nothing.
    EXPECT_EQ(slot(2), "2");
}

// The designed pages are those of the catalogue: each lists the buttons of its rows and no other puzzle's,
// and shows a dot for every page, lit for its own; the timeline holds a screen for every page and every
// puzzle, and none beyond them. The code checks that each page has its rows' buttons; this also catches a
// button put on the wrong page and a page that still shows as many dots as before a page was added.
TEST(PickerContent, ThePagesAndTheirDotsFollowTheCatalogue) {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    ASSERT_TRUE(m) << err;
    for (int p = 1; p <= jigsaw::kPages; ++p) {
        const std::string label = Jigsaw::page(p);
        SCOPED_TRACE(label);
        const ScreenDef* screen = m->screen(label);
        ASSERT_NE(screen, nullptr);
        std::vector<std::string> want, buttons;
        for (const jigsaw::Puzzle& row : jigsaw::puzzlesOn(p)) want.push_back("btn_puzzle" + std::to_string(row.n));
        std::vector<std::pair<double, bool>> dots;  // x, lit
        for (const ClipChildDef& c : screen->instances) {
            if (c.name.rfind("btn_puzzle", 0) == 0) buttons.push_back(c.name);
            if (c.symbol == "dot_on" || c.symbol == "dot_off") dots.emplace_back(c.x, c.symbol == "dot_on");
        }
        std::sort(want.begin(), want.end());
        std::sort(buttons.begin(), buttons.end());
        EXPECT_EQ(buttons, want);
        std::sort(dots.begin(), dots.end());
        ASSERT_EQ(int(dots.size()), jigsaw::kPages);
        for (int k = 1; k <= jigsaw::kPages; ++k) EXPECT_EQ(dots[size_t(k - 1)].second, k == p) << "dot " << k;
    }
    const auto& t = m->timeline;
    auto shown = [&](const std::string& label) { return std::find(t.begin(), t.end(), label) != t.end(); };
    for (int n = 1; n <= jigsaw::kPuzzleCount; ++n) EXPECT_TRUE(shown(Jigsaw::js(n))) << n;
    EXPECT_FALSE(shown(Jigsaw::js(jigsaw::kPuzzleCount + 1)));
    for (int p = 1; p <= jigsaw::kPages; ++p) EXPECT_TRUE(shown(Jigsaw::page(p))) << p;
    EXPECT_FALSE(shown(Jigsaw::page(jigsaw::kPages + 1)));
}

TEST_F(Picker, WithEveryPuzzleCompletedEveryButtonShowsItsCompletedLook) {
    for (int n = 1; n <= jigsaw::kPuzzleCount; ++n) writeSlot(n, ProgressStore::kCompletedText);
    EXPECT_EQ(looks(), std::vector<int>(jigsaw::kPuzzleCount, 2));
}

}  // namespace
