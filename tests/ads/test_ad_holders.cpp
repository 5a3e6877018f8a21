// The banner and interstitial holders as a run of the game meets them: what is asked of the ad client,
// how often, with which flags, and that the game never waits for an ad.
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ads/ad_holders.h"
#include "app/script_runner.h"
#include "jigsaw/catalogue.h"
#include "matching/catalogue.h"
#include "platform/common/child_directed_ads.h"
#include "simple_puzzles/catalogue.h"
#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;
using json = nlohmann::json;

namespace {

// Records the banner position too, which the headless client leaves out.
class PlacingAds : public RecordingAds {
public:
    using RecordingAds::RecordingAds;
    void showBanner(const std::string& unit, int w, int h, BannerPosition pos, const AdRequest& r) override {
        positions.push_back(pos);
        RecordingAds::showBanner(unit, w, h, pos, r);
    }
    std::vector<BannerPosition> positions;
};

// Every load fails (no network): it holds nothing, and a show finds nothing to show.
class FailingAds : public RecordingAds {
public:
    FailingAds() : RecordingAds(true) {}
    void loadInterstitial(const std::string& unit, const AdRequest& r) override {
        RecordingAds::loadInterstitial(unit, r);
        ++failures;
    }
    int failures = 0;
};

// Loads, and on show covers the game with its ad and never closes it, nor tells the game anything.
class CoveringAds : public RecordingAds {
public:
    CoveringAds() : RecordingAds(true) {}
    void loadInterstitial(const std::string& unit, const AdRequest& r) override {
        RecordingAds::loadInterstitial(unit, r);
        loaded = true;
    }
    void showInterstitial() override {
        RecordingAds::showInterstitial();
        if (loaded) covering = true, loaded = false;
    }
    bool loaded = false, covering = false;
};

void setUnits(const char* banner, const char* inter) {
    if (banner) setenv("WOBBLE_BANNER_UNIT", banner, 1);
    else unsetenv("WOBBLE_BANNER_UNIT");
    if (inter) setenv("WOBBLE_INTERSTITIAL_UNIT", inter, 1);
    else unsetenv("WOBBLE_INTERSTITIAL_UNIT");
}

}  // namespace

class Ads : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        setUnits("unit-banner", "unit-inter");
    }
    void TearDown() override {
        GameFixture::TearDown();
        setUnits(nullptr, nullptr);
    }
    // Launches the game on the given ad client (the recording one if none) and waits to the title.
    HeadlessGame& run(std::unique_ptr<RecordingAds> client = nullptr, bool supported = true) {
        game.reset();
        HeadlessOptions o;
        o.contentDir = WOB_CONTENT_DIR;
        o.dataDir = dataDir;
        o.supportedAds = supported;
        game = std::make_unique<HeadlessGame>(o);
        if (client) {
            game->ads = std::move(client);
            game->platform.ads = game->ads.get();
        }
        std::string err;
        EXPECT_TRUE(game->load(&err)) << err;
        game->start();
        EXPECT_TRUE(game->skipIntro());
        return *game;
    }
    // A child's tour: the menu, every mode's first screen, back to the title and round again.
    void tour() {
        for (const char* label : {"menu", "jp_menu1", "js3", "menu", "pz1", "pz2", "menu", "dp1", "dp11", "awal",
                                  "menu", "js24"}) {
            game->root()->moveTo(label);
            game->wait(0.3);
        }
    }
    // A handler that asks for an interstitial and then moves on, as the level screens' handlers do.
    void showAndMoveTo(const std::string& label) {
        game->root()->showInterstitial();
        game->root()->moveTo(label);
    }
    int count(const std::string& op) const { return game->ads->count(op); }
};

TEST_F(Ads, ARunMakesOneBannerRequestAndOneLoadEveryRequestChildDirectedAndNonPersonalised) {
    auto placing = std::make_unique<PlacingAds>(true);
    PlacingAds* ads = placing.get();
    run(std::move(placing));
    tour();
    showAndMoveTo("menu");
    tour();

    EXPECT_EQ(count("banner"), 1);
    EXPECT_EQ(count("load"), 1);
    for (auto& c : ads->calls) {
        if (c.op == "banner") {
            EXPECT_EQ(c.unit, "unit-banner");
            EXPECT_EQ(c.width, 320);
            EXPECT_EQ(c.height, 50);
        }
        if (c.op == "load") {
            EXPECT_EQ(c.unit, "unit-inter");
        }
        if (c.op == "request" || c.op == "banner" || c.op == "load") {
            EXPECT_TRUE(c.request.childDirected) << c.op;
            EXPECT_TRUE(c.request.nonPersonalized) << c.op;
        }
    }
    EXPECT_EQ(ads->positions, std::vector<BannerPosition>{BannerPosition::TopCenter});
    // The interstitial holder stands on the root throughout, for the level screens to reach.
    for (const char* label : {"js1", "pz14", "dp11"}) {
        game->root()->moveTo(label);
        EXPECT_NE(game->root()->named("mc_intersitial"), nullptr) << label;
    }
    EXPECT_EQ(count("load"), 1);
}

TEST_F(Ads, EachCreationOfAHolderMakesItsOwnRequest) {
    run();
    ASSERT_EQ(count("banner"), 1);
    ASSERT_EQ(count("load"), 1);
    game->library->create("iklan_banner");
    EXPECT_EQ(count("banner"), 2);
    EXPECT_EQ(count("load"), 1);
    game->library->create("iklanintersitial_105");
    EXPECT_EQ(count("banner"), 2);
    EXPECT_EQ(count("load"), 2);
    // A new launch is a new run: its holders request afresh.
    run();
    EXPECT_EQ(count("banner"), 1);
    EXPECT_EQ(count("load"), 1);
}

TEST_F(Ads, ShowingNeverLoadsAnotherNorAsksTheDeviceAgain) {
    run();
    int asked = count("supported");
    for (const char* to : {"menu", "pz1", "dp3", "js2"}) showAndMoveTo(to);
    EXPECT_EQ(count("show"), 4);
    EXPECT_EQ(count("load"), 1);
    EXPECT_EQ(count("supported"), asked);
    EXPECT_EQ(game->ads->calls.back().op, "show");
}

TEST_F(Ads, AnUnsupportedDeviceGetsNoRequestAndEveryShowReturnsAtOnce) {
    run(nullptr, /*supported=*/false);
    tour();
    for (const char* to : {"pz1", "dp2", "menu"}) {
        showAndMoveTo(to);
        EXPECT_EQ(game->screen(), to);
    }
    EXPECT_EQ(count("banner"), 0);
    EXPECT_EQ(count("load"), 0);
    EXPECT_EQ(count("show"), 3);
}

TEST_F(Ads, WithoutAUnitSetThatHolderRequestsNothing) {
    struct Case {
        const char* banner;
        const char* inter;
        int banners, loads;
    };
    for (auto c : {Case{nullptr, nullptr, 0, 0}, Case{"b", nullptr, 1, 0}, Case{nullptr, "i", 0, 1},
                   Case{"", "", 0, 0}}) {
        setUnits(c.banner, c.inter);
        run();
        tour();
        EXPECT_EQ(count("banner"), c.banners) << (c.banner ? c.banner : "(unset)");
        EXPECT_EQ(count("load"), c.loads) << (c.inter ? c.inter : "(unset)");
        showAndMoveTo("menu");
        EXPECT_EQ(game->screen(), "menu");
    }
}

TEST_F(Ads, UnitsComeFromTheSettingsFileUnlessTheEnvironmentSetsThem) {
    std::string file = dataDir + "/ads.txt";
    writeFile(file, "# the ad network's units\n\n  banner_unit = ca-banner-1 \r\ninterstitial_unit=ca-inter-1\n"
                    "other=x\nnot a setting\n");
    setUnits(nullptr, nullptr);
    AdSettings s = AdSettings::load(file);
    EXPECT_EQ(s.bannerUnit, "ca-banner-1");
    EXPECT_EQ(s.interstitialUnit, "ca-inter-1");
    setUnits("env-banner", "");  // set to nothing: as if not set
    s = AdSettings::load(file);
    EXPECT_EQ(s.bannerUnit, "env-banner");
    EXPECT_EQ(s.interstitialUnit, "ca-inter-1");
    setUnits(nullptr, nullptr);
    s = AdSettings::load(dataDir + "/missing.txt");
    EXPECT_EQ(s.bannerUnit, "");
    EXPECT_EQ(s.interstitialUnit, "");
}

TEST_F(Ads, ATransitionThatAsksForAnInterstitialHappensAtOnceWhateverTheClientDoes) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<RecordingAds>()> make;
    };
    std::vector<Case> cases = {
        {"never answers", [] { return std::make_unique<RecordingAds>(true); }},
        {"fails every load", [] { return std::make_unique<FailingAds>(); }},
        {"covers the game and never closes", [] { return std::make_unique<CoveringAds>(); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.make());
        ASSERT_TRUE(game->tap("btn_play"));
        ASSERT_EQ(game->screen(), "menu");
        game->wait(0.5);
        game->sound.clearEvents();
        showAndMoveTo("awal");
        // The new screen is in place and set up within the same handler.
        EXPECT_EQ(game->screen(), "awal");
        EXPECT_NE(obj("btn_play"), nullptr);
        EXPECT_EQ(played(), std::vector<std::string>{"s_balon"});
        // And play goes on beneath whatever the client shows.
        game->wait(2.5);
        EXPECT_EQ(obj("btn_play")->scaleX(), 1.0);
        ASSERT_TRUE(game->tap("btn_play"));
        EXPECT_EQ(game->screen(), "menu");
        EXPECT_EQ(count("show"), 1);
    }
}

// The gate in front of a real network client: the game's own requests pass; a request without both
// flags is refused with a debug line and never reaches the network.
TEST_F(Ads, TheChildDirectedGateLetsOnlyChildDirectedNonPersonalisedRequestsThrough) {
    struct Lines : Log {
        void debug(const std::string& line) override { lines.push_back(line); }
        std::vector<std::string> lines;
    };
    RecordingAds network(true);
    Lines log;
    ChildDirectedAds gate(network, log);
    game.reset();
    HeadlessOptions o;
    o.contentDir = WOB_CONTENT_DIR;
    o.dataDir = dataDir;
    game = std::make_unique<HeadlessGame>(o);
    game->platform.ads = &gate;
    std::string err;
    ASSERT_TRUE(game->load(&err)) << err;
    game->start();
    ASSERT_TRUE(game->skipIntro());
    game->root()->showInterstitial();
    EXPECT_EQ(network.count("banner"), 1);
    EXPECT_EQ(network.count("load"), 1);
    EXPECT_EQ(network.count("show"), 1);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();

    for (auto [childDirected, nonPersonalized] : {std::pair{false, true}, {true, false}, {false, false}}) {
        SCOPED_TRACE(std::to_string(childDirected) + std::to_string(nonPersonalized));
        network.calls.clear();
        log.lines.clear();
        AdRequest r = gate.makeRequest(childDirected, nonPersonalized);
        gate.showBanner("unit-banner", 320, 50, BannerPosition::TopCenter, r);
        gate.loadInterstitial("unit-inter", r);
        EXPECT_EQ(network.count("banner") + network.count("load"), 0);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_NE(log.lines[0].find("banner request refused"), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[1].find("interstitial request refused"), std::string::npos) << log.lines[1];
    }    game.reset();  // before the gate it plays through goes
}

TEST_F(Ads, TheTraceShowsEveryAdCallWithItsUnitAndBothFlags) {
    launch(1, /*supportedAds=*/true);
    std::ostringstream out;
    traceGame(*game, out);
    ASSERT_TRUE(game->skipIntro());
    showAndMoveTo("menu");
    std::vector<json> ads;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);)
        if (auto j = json::parse(l); j["ev"] == "ad") ads.push_back(j);
    int banners = 0, loads = 0, shows = 0;
    for (auto& j : ads) {
        std::string op = j["op"];
        if (op == "banner" || op == "load" || op == "request") {
            EXPECT_EQ(j["child_directed"], true) << j;
            EXPECT_EQ(j["non_personalized"], true) << j;
        }
        if (op == "banner") {
            ++banners;
            EXPECT_EQ(j["unit"], "unit-banner");
            EXPECT_EQ(j["size"], json::array({320, 50}));
        }
        if (op == "load") {
            ++loads;
            EXPECT_EQ(j["unit"], "unit-inter");
        }
        shows += op == "show";
    }
    EXPECT_EQ(banners, 1);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(ads.back()["op"], "show");
}

TEST_F(Ads, ContentWithoutTheInterstitialHolderOnTheLevelScreensIsRefused) {
    std::string err;
    auto m = loadManifest(std::string(WOB_CONTENT_DIR) + "/manifest.json", &err);
    ASSERT_TRUE(m) << err;
    for (auto& g : m->globals)
        if (g.instance.name == "mc_intersitial") g.last = "menu";  // only on the title and the menu
    std::vector<Requirement> reqs;
    RecordingAds client;
    AdHoldersImpl(client, {}).requirements(reqs);
    auto errs = validate(*m, reqs);
    ASSERT_EQ(errs.size(), size_t(jigsaw::kPuzzleCount + simple::kLevelCount + matching::kLevelCount));
    EXPECT_EQ(errs.front(), "screen \"js1\": instance \"mc_intersitial\" is missing");
}
