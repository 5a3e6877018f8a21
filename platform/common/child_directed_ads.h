#pragma once
// The gate in front of a platform's real ad network client: a banner or interstitial request goes on
// only when it is tagged child-directed and asks for non-personalised ads; any other is refused with
// a debug line and never reaches the network. A children's game has no other kind of request, so a
// request without both flags can only be a fault, and the safe answer to a fault is no ad.
#include <string>

#include "engine/platform.h"

namespace wob {

class ChildDirectedAds : public AdClient {
public:
    ChildDirectedAds(AdClient& network, Log& log) : network_(network), log_(log) {}

    bool isSupported() override { return network_.isSupported(); }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override {
        return network_.makeRequest(childDirected, nonPersonalized);
    }
    void showBanner(const std::string& unit, int w, int h, BannerPosition pos, const AdRequest& r) override {
        if (allowed(r, "banner")) network_.showBanner(unit, w, h, pos, r);
    }
    void loadInterstitial(const std::string& unit, const AdRequest& r) override {
        if (allowed(r, "interstitial")) network_.loadInterstitial(unit, r);
    }
    // Shows only what a load let through: nothing is requested here.
    void showInterstitial() override { network_.showInterstitial(); }

private:
    bool allowed(const AdRequest& r, const char* what) {
        if (r.childDirected && r.nonPersonalized) return true;
        log_.debug(std::string("ads: ") + what + " request refused: it is not tagged child-directed and non-personalised");
        return false;
    }
    AdClient& network_;
    Log& log_;
};

}  // namespace wob
