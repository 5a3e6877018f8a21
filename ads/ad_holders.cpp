#include "ads/ad_holders.h"

#include <cstdlib>
#include <fstream>

namespace wob {

AdSettings AdSettings::load(const std::string& settingsFile) {
    AdSettings s;
    if (!settingsFile.empty()) {
        std::ifstream in(settingsFile);
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos || line[0] == '#') continue;
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
            if (k == "banner_unit") s.bannerUnit = v;
            if (k == "interstitial_unit") s.interstitialUnit = v;
        }
    }
    if (const char* b = std::getenv("WOBBLE_BANNER_UNIT")) s.bannerUnit = b;
    if (const char* i = std::getenv("WOBBLE_INTERSTITIAL_UNIT")) s.interstitialUnit = i;
    return s;
}

void AdHoldersImpl::install(Library& lib) {
    lib.onCreate["iklan_banner"] = [this](DisplayObject&) { bannerCreated(); };
    lib.onCreate["iklanintersitial_105"] = [this](DisplayObject& h) { interstitialCreated(h); };
}

void AdHoldersImpl::bannerCreated() {
    AdClient& client = client_;  // the shared client
    AdRequest req = client.makeRequest(true, true);
    if (settings_.bannerUnit.empty()) return;
    if (client.isSupported()) client.showBanner(settings_.bannerUnit, 320, 50, BannerPosition::TopCenter, req);
}

void AdHoldersImpl::interstitialCreated(DisplayObject& holder) {
    for (auto it = holders_.begin(); it != holders_.end();) it = it->first == &holder ? holders_.erase(it) : std::next(it);
    Holder& h = holders_[&holder];
    h.client = &client_;
    h.request = client_.makeRequest(true, true);
    intersitial_1a(holder);
}

void AdHoldersImpl::intersitial_1a(DisplayObject& holder) {
    Holder& h = holders_[&holder];
    if (!h.client || settings_.interstitialUnit.empty()) return;
    if (h.client->isSupported()) h.client->loadInterstitial(settings_.interstitialUnit, h.request);
}

void AdHoldersImpl::munculintersitial(DisplayObject* /*holder*/) {
    // Asks the shared client to show what it loaded; returns at once whatever it does.
    client_.showInterstitial();
}

void AdHoldersImpl::requirements(std::vector<Requirement>& out) const {
    out.push_back({.symbol = "iklan_banner"});
    out.push_back({.symbol = "iklanintersitial_105"});
}

}  // namespace wob
