// The browser's packs as the game's code names them: every screen has one, the jigsaw's follow the
// catalogue's picker pages, and wob-web-screens lists them in the order the release step reads.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "jigsaw/catalogue.h"
#include "jigsaw/jigsaw_mode.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

namespace {

std::vector<std::string> everyScreen(const GameRoot& root) {
    std::vector<std::string> out{"intro"};
    for (auto& l : root.library().manifest().timeline) out.push_back(l);
    return out;
}

}  // namespace

class WebPacks : public GameFixture {};

// A screen without a pack would stop the release step; a pack holding two modes' screens would blur
// what the common pack is (what more than one mode shows).
TEST_F(WebPacks, EveryScreenHasAPackOfOneMode) {
    launch();
    const GameRoot& root = *game->root();
    std::map<std::string, std::string> modeOfPack;
    for (auto& label : everyScreen(root)) {
        const auto pack = root.packOf(label);
        ASSERT_TRUE(pack) << label << " has no pack: the mode that sets it up must name one (packOf)";
        EXPECT_FALSE(pack->mode.empty() || pack->pack.empty()) << label;
        auto [at, fresh] = modeOfPack.emplace(pack->pack, pack->mode);
        EXPECT_EQ(at->second, pack->mode) << label << ": pack " << pack->pack << " holds two modes' screens";
    }
    EXPECT_EQ(root.packOf("intro")->pack, "start");  // fetched with the manifest, before the first frame
    EXPECT_EQ(root.packOf("awal")->pack, root.packOf("menu")->pack);
    EXPECT_FALSE(root.packOf("no_such_screen"));
}

// A picker page comes with its own puzzles, whatever the page sizes: a puzzle's pack is its row's page's,
// and no two pages share one.
TEST_F(WebPacks, EachJigsawPageAndItsPuzzlesShareAPackOfTheirOwn) {
    launch();
    const GameRoot& root = *game->root();
    std::set<std::string> pagePacks;
    for (int page = 1; page <= jigsaw::kPages; ++page) {
        const auto pack = root.packOf(JigsawMode::pageOf(page));
        ASSERT_TRUE(pack) << JigsawMode::pageOf(page);
        EXPECT_TRUE(pagePacks.insert(pack->pack).second) << pack->pack << " holds two pages";
        EXPECT_EQ(pack->mode, "jigsaw");
    }
    for (const jigsaw::Puzzle& p : jigsaw::kCatalogue) {
        const auto pack = root.packOf(JigsawMode::screenOf(p.n));
        ASSERT_TRUE(pack) << JigsawMode::screenOf(p.n);
        EXPECT_EQ(pack->pack, root.packOf(JigsawMode::pageOf(p.page))->pack) << JigsawMode::screenOf(p.n);
    }
}

// The tool's lines, "LABEL MODE PACK FILE...": every screen once, with the pack the game names, the
// intro first, then the root's own screens, then each mode's together, the modes in the mode menu's
// order (the release step orders the packs by it).
TEST_F(WebPacks, TheToolListsEveryScreenWithItsPackModeByModeInTheMenusOrder) {
    launch();
    const GameRoot& root = *game->root();
    FILE* out = ::popen((std::string(WOB_WEB_SCREENS) + " " + WOB_CONTENT_DIR).c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    ASSERT_EQ(::pclose(out), 0);

    std::vector<std::string> labels, modes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string label, mode, pack, file;
        words >> label >> mode >> pack >> file;
        const auto named = root.packOf(label);
        ASSERT_TRUE(named) << line;
        EXPECT_EQ(mode, named->mode) << label;
        EXPECT_EQ(pack, named->pack) << label;
        EXPECT_FALSE(file.empty()) << label << " shows nothing";
        labels.push_back(label);
        if (modes.empty() || modes.back() != mode) modes.push_back(mode);
    }
    auto sorted = [](std::vector<std::string> v) { std::sort(v.begin(), v.end()); return v; };
    EXPECT_EQ(sorted(labels), sorted(everyScreen(root)));
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "intro");
    std::vector<std::string> expected{root.packOf("intro")->mode};
    for (auto& mode : root.modes())
        for (auto& label : everyScreen(root))
            if (auto pack = mode->packOf(label)) {
                expected.push_back(pack->mode);
                break;
            }
    EXPECT_EQ(modes, expected) << "each mode's screens together, in the mode menu's order";
}
