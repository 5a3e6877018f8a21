#pragma once
// The ad client of a platform that has no ad network: never supported, so nothing is ever asked of it.
#include <string>

#include "engine/platform.h"

namespace wob {

class NoAds : public AdClient {
public:
    bool isSupported() override { return false; }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override { return {childDirected, nonPersonalized}; }
    void showBanner(const std::string&, int, int, BannerPosition, const AdRequest&) override {}
    void loadInterstitial(const std::string&, const AdRequest&) override {}
    void showInterstitial() override {}
};

}  // namespace wob
