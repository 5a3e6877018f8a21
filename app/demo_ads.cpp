// Placeholder until the demonstration ad client exists: it reports an unsupported device.
#include <memory>

#include "engine/platform.h"
#include "platform/sdl/desktop.h"

namespace wob {
namespace {
class Unsupported : public AdClient {
public:
    bool isSupported() override { return false; }
    AdRequest makeRequest(bool c, bool n) override { return {c, n}; }
    void showBanner(const std::string&, int, int, BannerPosition, const AdRequest&) override {}
    void loadInterstitial(const std::string&, const AdRequest&) override {}
    void showInterstitial() override {}
};
}  // namespace
std::unique_ptr<AdClient> makeDemoAds(Desktop&) { return std::make_unique<Unsupported>(); }
}  // namespace wob
