// The web platform's loop: the engine's frame driver run on requestAnimationFrame (which stops while
// nothing is due), the waits for a screen whose pictures are on their way (the loading ring, the
// input held meanwhile), and the pause while an interstitial covers the game.
#include <algorithm>
#include <limits>

#include "platform/web/web_platform_impl.h"

namespace wob {

void WebPlatform::Impl::wake() {
    if (looping || adPaused || app.quitRequested || !stage) return;
    looping = true;
    emscripten_request_animation_frame_loop(&Impl::onAnimationFrame, this);
}

EM_BOOL WebPlatform::Impl::onAnimationFrame(double, void* self) { return static_cast<Impl*>(self)->animationFrame(); }

void WebPlatform::Impl::await(const std::string& label, std::optional<Point> at) {
    awaited = label;
    Point page = at ? toPage(*at) : Point{-1, -1};
    wob_wait_begin(label.c_str(), page.x, page.y);
}

// The awaited screen came: what was held goes to the stage, a press left without its release
// (the finger lifted over the ring) as a whole tap.
void WebPlatform::Impl::arrived() {
    awaited.clear();
    wob_wait_end();
    std::vector<Held> h;
    h.swap(held);
    bool down = false;
    Point last{};
    for (const Held& e : h) {
        deliver(e.act, e.p);
        down = e.act == Act::Down || (down && e.act == Act::Move);
        last = e.p;
    }
    if (down) {
        pointer.cancel();
        deliver(Act::Up, last);
    }
    // The wait stopped the clock of the game, not the world's: the schedule starts again now.
    driver->restart();
}

// The child left the wait (Back, or a press elsewhere): what was held is dropped, the game goes on
// where it stood.
void WebPlatform::Impl::leaveWait() {
    awaited.clear();
    held.clear();
    wob_wait_end();
    driver->restart();
    wake();
}

// Called at the display's own rate; the driver takes its 60 Hz slots from it (a tick in the first
// animation frame at, or just before, each slot) and says when nothing more is due.
EM_BOOL WebPlatform::Impl::animationFrame() {
    if (app.quitRequested || adPaused) {
        looping = false;
        return EM_FALSE;
    }
    if (!awaited.empty()) {
        if (!self.ready || self.ready(awaited)) arrived();
        else return EM_TRUE;  // the ring shows; the game stands still until the pictures come
    }
    if (self.awaitedByTick && stage->busy()) {
        std::string label = self.awaitedByTick();
        if (!label.empty()) {
            await(label);
            return EM_TRUE;
        }
    }
    FrameInfo f;
    if (driver->runDue(&f)) {
        if (f.ticked) {
            stats.frames++;
            stats.slowestFrameMs = std::max(stats.slowestFrameMs, f.logic * 1000);
            if (self.afterFrame) self.afterFrame();
        }
        if (f.presented) {
            stats.draws++;
            stats.slowestDrawMs = std::max(stats.slowestDrawMs, (f.seconds - f.logic) * 1000);
        }
    }
    if (driver->nextDue() == std::numeric_limits<double>::infinity()) {
        looping = false;  // nothing is due: sleep until the browser tells of something
        return EM_FALSE;
    }
    return EM_TRUE;
}

// Between an ad's start and its end the game stands still: the finger's gesture is cancelled, input
// is dropped, and no frame runs; afterwards the schedule starts again from now.
void WebPlatform::Impl::pauseForAd(bool on) {
    if (on == adPaused) return;
    if (on) {
        cancelPointer();
        adPaused = true;
        return;
    }
    adPaused = false;
    if (driver) {
        driver->restart();
        driver->redrawWhole();
    }
    wake();
}

}  // namespace wob
