#pragma once
// The web platform: the stage drawn on a canvas that fills the browser window (scaled to fit, the
// scene around the stage beside it, the turn picture while the page is taller than wide), mouse and the first finger as the stage's one pointer, the Back and Menu keys,
// WebAudio sound, the slot files in IndexedDB, the ad network's web tags (the banner over the canvas,
// interstitials that pause the game while they show), and the engine's frame driver run on
// requestAnimationFrame, which stops while nothing is due.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/frame_driver.h"
#include "engine/platform.h"
#include "engine/stage.h"

namespace wob {

class WebPlatform {
public:
    WebPlatform();
    ~WebPlatform();
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

    Platform& platform();
    // Decodes the WAV once, for the asset name (silently nothing without WebAudio).
    void loadSound(const std::string& asset, const std::string& wavPath);
    // Listens to the browser and starts the frame loop; returns at once (the browser runs the loop).
    void run(Stage& stage);

    // What the loop has done: frame ticks and draws, and the slowest of each (milliseconds; a frame
    // tick that enters a screen runs its set-up and decodes its pictures).
    struct Stats {
        uint64_t frames = 0, draws = 0;
        double slowestFrameMs = 0, slowestDrawMs = 0;
    };
    const Stats& stats() const;

    // Called after each pass of the loop that ticked (the game's own bookkeeping, such as noting the
    // screen shown).
    std::function<void()> afterFrame;

    // Screens whose pictures are still on their way (the content comes in packs). Asked when a press
    // would reach the stage: the screen it may lead to that is not ready, or "". Asked before each
    // frame tick: the screen the next tick may enter that is not ready, or "". While a screen is
    // awaited the page shows its ring, no tick runs, and the press (with what follows it) waits; once
    // `ready` says the screen is there, the press goes on as a tap. A child is never held behind the
    // ring: Back leaves the wait (and is then Back as always), a press that `pressLeadsAway` (to a
    // screen that is ready) leaves it and goes on, and a press leading to another screen that is not
    // ready waits for that one instead.
    std::function<std::string(Point stagePoint)> awaitedByPress;
    std::function<bool(Point stagePoint)> pressLeadsAway;
    std::function<std::string()> awaitedByTick;
    std::function<bool(const std::string& label)> ready;

    // The screen shown, that an interstitial's placement is named after (the ad client asks it when a
    // screen's handler asks for one, before the handler moves on).
    std::function<std::string()> screenShown;

    // The stage point under a page point (CSS pixels from the canvas's top left), and back.
    Point pageToStage(double x, double y) const;
    Point stageToPage(double x, double y) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace wob
