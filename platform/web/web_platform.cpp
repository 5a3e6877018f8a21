// The web platform put together: its services, the ad network's pause, and the calls the browser's
// program makes (the loop, the drawing and the input are in web_loop.cpp, web_canvas.cpp and
// web_input.cpp, on what platform/web/web_platform_impl.h holds).
#include "platform/web/web_platform.h"

#include "platform/web/web_platform_impl.h"

namespace wob {

namespace {
std::function<void(bool)> pausedForAd;  // the page's one platform
}  // namespace

// The ad client's page says when an ad starts covering the game (1) and when it is gone (0).
extern "C" EMSCRIPTEN_KEEPALIVE void wob_ads_paused(int on) {
    if (pausedForAd) pausedForAd(on != 0);
}

WebPlatform::WebPlatform() : impl_(std::make_unique<Impl>(*this)) {
    Impl& m = *impl_;
    pausedForAd = [&m](bool on) { m.pauseForAd(on); };
    m.networkAds.screen = [this] { return screenShown ? screenShown() : std::string(); };
    m.networkAds.bannerAdded = [&m](int w) {
        m.bannerW = w;
        m.placeBanner();
    };
    m.platform = {&m.clock, &m.random, &m.sound, &m.storage, &m.app, &m.log, &m.ads};
    wob_canvas_init();
    m.sound.open = wob_audio_init() != 0;
    if (!m.sound.open) m.log.debug("no WebAudio in this browser: sound is off");
}

WebPlatform::~WebPlatform() { pausedForAd = nullptr; }

Platform& WebPlatform::platform() { return impl_->platform; }

void WebPlatform::loadSound(const std::string& asset, const std::string& wavPath) {
    if (impl_->sound.open) wob_sound_load(asset.c_str(), wavPath.c_str());
}

void WebPlatform::run(Stage& stage) {
    Impl& m = *impl_;
    m.stage = &stage;
    // Back would leave the app on a phone; a web page has nowhere to go, so no key has a default.
    stage.setDefaultKeyAction([](const KeyEvent&) {});
    m.driver = std::make_unique<FrameDriver>(stage, m.clock, &m);
    m.listen();
    m.resize();
    m.wake();
}

const WebPlatform::Stats& WebPlatform::stats() const { return impl_->stats; }

void WebPlatform::drawWhole() {
    if (impl_->stage) impl_->drawCanvas(impl_->clock.now(), true);
}

Point WebPlatform::pageToStage(double x, double y) const { return impl_->toStage(x, y); }

Point WebPlatform::stageToPage(double x, double y) const {
    return impl_->toPage({x, y});
}

}  // namespace wob
