#pragma once
// The two ad holders of the designed content: the banner holder requests its banner when it is made;
// the interstitial holder loads one interstitial when it is made and shows it on request. Every request
// asks for child-directed, non-personalised ads.
//
// Where they stand (assets/manifest/ads.json): both are globals of the root timeline, on every screen
// from the title `awal` to the last matching level `dp11`. Each is made once, when the timeline first
// reaches the title, and stays for the whole run (a move between screens keeps a global as it is), so
// a run makes exactly one banner request and one interstitial load however many screens a child visits:
// few requests suit a child's game. It also puts `mc_intersitial` on every screen whose handlers call
// `showInterstitial` (every jigsaw, simple puzzle and matching level). The ad client keeps the banner
// over the game at the top centre for the rest of the run (the game never hides it), so every screen
// keeps the band x 240..560, y 0..50 clear of controls and play. Showing never loads another
// interstitial: after the first one is shown, later shows find nothing and return at once, as every
// show does.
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
    // "interstitial_unit=..."), else nothing. A file that cannot be read counts as none.
    static AdSettings load(const std::string& settingsFile);
    // The same over settings read from a file before: the file is read once only (a pipe gives its
    // text to one reader).
    static AdSettings withEnvironment(AdSettings fromFile);
    // The settings file alone (`out` may be null): false and the reason when it cannot be read or is
    // larger than a settings file could be (kMaxFileBytes).
    static bool read(const std::string& settingsFile, AdSettings* out, std::string* error);
    static constexpr size_t kMaxFileBytes = 64 * 1024;
};

class AdHoldersImpl : public AdHolders {
public:
    AdHoldersImpl(AdClient& client, AdSettings settings) : client_(client), settings_(std::move(settings)) {}
    void install(Library& lib) override;
    // Asks the shared client to show the interstitial it loaded and returns at once, whatever it does.
    void showInterstitial(DisplayObject* holder) override;
    void requirements(std::vector<Requirement>& out) const override;

    // The banner holder's creation: one banner request, 320 x 50 at the top centre, on a supported
    // device with a banner unit set.
    void bannerCreated();
    // The interstitial holder's set-up (stores the request parameters) and its load
    // request, the only one it makes.
    void interstitialCreated(DisplayObject& holder);
    void loadInterstitial(DisplayObject& holder);

private:
    // The fields of one interstitial holder: its request parameters (the client is the shared one).
    struct Holder {
        AdRequest request;
    };
    AdClient& client_;  // the shared client of the app
    AdSettings settings_;
    std::map<const DisplayObject*, Holder> holders_;
};

}  // namespace wob
