#include "ads/ad_holders.h"

#include <cstdlib>
#include <sstream>

#include "engine/read_file.h"
#include "jigsaw/catalogue.h"
#include "matching/catalogue.h"
#include "simple_puzzles/catalogue.h"

namespace wob {

namespace {
std::string trimmed(std::string s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && space(s[i])) ++i;
    return s.substr(i);
}
}  // namespace

bool AdSettings::read(const std::string& settingsFile, AdSettings* out, std::string* error) {
    std::string text, why;
    if (!readBounded(settingsFile, kMaxFileBytes, text, why)) {
        if (error) *error = why;
        return false;
    }
    AdSettings s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        std::string k = trimmed(line.substr(0, eq)), v = trimmed(line.substr(eq + 1));
        if (k == "banner_unit") s.bannerUnit = v;
        if (k == "interstitial_unit") s.interstitialUnit = v;
    }
    if (out) *out = std::move(s);
    return true;
}

AdSettings AdSettings::load(const std::string& settingsFile) {
    AdSettings s;
    if (!settingsFile.empty()) read(settingsFile, &s, nullptr);
    return withEnvironment(std::move(s));
}

AdSettings AdSettings::withEnvironment(AdSettings s) {
    // The environment wins over the file; a variable set to nothing counts as not set.
    if (const char* b = std::getenv("WOBBLE_BANNER_UNIT"); b && *b) s.bannerUnit = b;
    if (const char* i = std::getenv("WOBBLE_INTERSTITIAL_UNIT"); i && *i) s.interstitialUnit = i;
    return s;
}

void AdHoldersImpl::install(Library& lib) {
    lib.onCreate["iklan_banner"] = [this](DisplayObject&) { bannerCreated(); };
    lib.onCreate["iklanintersitial_105"] = [this](DisplayObject& h) { interstitialCreated(h); };
}

void AdHoldersImpl::bannerCreated() {
    AdClient& client = client_;  // the shared client
    AdRequest req = client.makeRequest(/*childDirected=*/true, /*nonPersonalized=*/true);
    if (settings_.bannerUnit.empty()) return;  // no unit set: no request
    if (client.isSupported()) client.showBanner(settings_.bannerUnit, 320, 50, BannerPosition::TopCenter, req);
}

void AdHoldersImpl::interstitialCreated(DisplayObject& holder) {
    Holder& h = holders_[&holder];  // a holder made where an old one stood starts afresh
    h.request = client_.makeRequest(/*childDirected=*/true, /*nonPersonalized=*/true);
    loadInterstitial(holder);
}

void AdHoldersImpl::loadInterstitial(DisplayObject& holder) {
    auto it = holders_.find(&holder);
    if (it == holders_.end() || settings_.interstitialUnit.empty()) return;  // no unit set: no request
    if (client_.isSupported()) client_.loadInterstitial(settings_.interstitialUnit, it->second.request);
}

void AdHoldersImpl::showInterstitial(DisplayObject* /*holder*/) {
    // The shared client shows what it loaded, if anything; the device is not asked again and nothing
    // is loaded here. The caller goes on with its own work at once.
    client_.showInterstitial();
}

void AdHoldersImpl::requirements(std::vector<Requirement>& out) const {
    out.push_back({.symbol = "iklan_banner"});
    out.push_back({.symbol = "iklanintersitial_105"});
    // Every level screen's handlers may ask for an interstitial through the holder on the root.
    auto level = [&](const char* prefix, int count) {
        for (int n = 1; n <= count; ++n)
            out.push_back({.screen = prefix + std::to_string(n), .instance = "mc_intersitial",
                           .symbol = "iklanintersitial_105"});
    };
    level("js", jigsaw::kPuzzleCount);
    level("pz", simple::kLevelCount);
    level("dp", matching::kLevelCount);
}

}  // namespace wob
