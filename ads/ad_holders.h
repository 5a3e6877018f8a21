#pragma once
// The two ad holders of the designed content: the banner holder requests its banner when it is made;
// the interstitial holder loads one interstitial when it is made and shows it on request. Every request
// asks for child-directed, non-personalised ads.
#include <map>
#include <memory>
#include <string>

#include "shell/game_root.h"

namespace wob {

// The ad unit identifiers, issued by the ad network. Nothing is built into the game: without a setting
// no request is made.
struct AdSettings {
    std::string bannerUnit;
    std::string interstitialUnit;
    // WOBBLE_BANNER_UNIT / WOBBLE_INTERSTITIAL_UNIT, else the settings file (lines "banner_unit=...",
    // "interstitial_unit=..."), else nothing.
    static AdSettings load(const std::string& settingsFile);
};

class AdHoldersImpl : public AdHolders {
public:
    AdHoldersImpl(AdClient& client, AdSettings settings) : client_(client), settings_(std::move(settings)) {}
    void install(Library& lib) override;
    void munculintersitial(DisplayObject* holder) override;
    void requirements(std::vector<Requirement>& out) const override;

    // The banner holder's creation.
    void bannerCreated();
    // The interstitial holder's set-up and its load request.
    void interstitialCreated(DisplayObject& holder);
    void intersitial_1a(DisplayObject& holder);

private:
    struct Holder {
        AdClient* client = nullptr;
        AdRequest request;
    };
    AdClient& client_;
    AdSettings settings_;
    std::map<const DisplayObject*, Holder> holders_;
};

}  // namespace wob
