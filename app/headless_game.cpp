/*
 * Runs the game without a window on a clock that moves only when told to. Input goes to the stage,
 * then frame() advances the clock by one period, lets the driver run what is due and looks for a
 * change of screen; waits, taps, drags and hinted play are all built from that step. load() must
 * succeed before start(), since the root controller is made there. Pictures are drawn only on
 * request, from the stage as it stands.
 */
#include "app/headless_game.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/display_dump.h"
#include "app/script_syntax.h"
#include "engine/compose.h"
#include "platform/common/letterbox.h"
#include "platform/headless/recording_ads.h"
#include "shell/probe.h"

namespace wob {

// The seed is read before the options are moved away, because random is declared ahead of opt_.
HeadlessGame::HeadlessGame(HeadlessOptions o) : random(o.seed), opt_(std::move(o)) {
    ads = std::make_unique<RecordingAds>(opt_.supportedAds);
    storage = std::make_unique<FolderStorage>(opt_.dataDir);
    // The platform takes raw pointers, so the ads and the storage have to exist by now and live as
    // long as it does.
    platform = {&clock, &random, opt_.mute ? static_cast<Sound*>(&silent) : &sound, storage.get(), &app, &log, ads.get()};
    // A key nobody prevented does what it does on a phone (Back leaves the app), as in the window.
    stage.setDefaultKeyAction([this](const KeyEvent& e) { app.defaultKeyAction(int(e.key)); });
}

HeadlessGame::~HeadlessGame() = default;

bool HeadlessGame::load(std::string* error, bool checkFiles) {
    auto m = loadManifest(opt_.contentDir + "/manifest.json", error);
    if (!m) return false;
    manifest = std::make_unique<Manifest>(std::move(*m));
    setup_ = std::make_unique<GameSetup>(platform, stage, *manifest, opt_.contentDir);
    library = setup_->library.get();
    for (auto& [name, wav] : setup_->soundFiles())
        if (double len = wavSeconds(wav); len > 0) sound.setLength(name, len);
    auto errs = setup_->problems();
    // A failure here leaves the manifest and the set-up in place, so a caller can still list every
    // problem; the message carries just the first.
    if (!errs.empty()) {
        if (error) *error = "content is missing what the game needs: " + errs.front();
        return false;
    }
    if (auto faults = checkFiles ? checkContentFiles(*manifest, opt_.contentDir, false) : std::vector<std::string>{};
        !faults.empty()) {
        if (error) *error = contentFaultsLine(faults);
        return false;
    }
    return true;
}

void HeadlessGame::start() {
    root()->setOnEnter([this](const std::string& label) {
        // Noted before the callback runs, so that watchScreen() does not report the same screen
        // again.
        lastScreen_ = label;
        if (onScreen) onScreen(label);
    });
    root()->start();
    driver.restart();
    driver.runDue();
    watchScreen();
}

// Catches a change of label that the root's callback did not announce. An empty label is
// remembered but not passed on.
void HeadlessGame::watchScreen() {
    std::string s = screen();
    if (s != lastScreen_) {
        lastScreen_ = s;
        if (onScreen && !s.empty()) onScreen(s);
    }
}

void HeadlessGame::frame() {
    clock.advance(FrameDriver::kPeriod);
    driver.runDue();
    watchScreen();
}

void HeadlessGame::wait(double seconds) {
    // Rounded to whole ticks: at 60 a second, 0.35 s gives 21 frames.
    const int n = int(std::lround(seconds * Stage::kTickRate));
    for (int i = 0; i < n; ++i) {
        if (driver.nextDue() == std::numeric_limits<double>::infinity()) {
            // The game rests: nothing can happen before the next input, so the time passes at once.
            clock.advance((n - i) * FrameDriver::kPeriod);
            return;
        }
        frame();
    }
}

void HeadlessGame::press(double x, double y) {
    stage.pointerDown(x, y);
    frame();
}
void HeadlessGame::move(double x, double y) {
    stage.pointerMove(x, y);
    frame();
}
void HeadlessGame::release(double x, double y) {
    stage.pointerUp(x, y);
    frame();
}
void HeadlessGame::key(Key k) {
    stage.keyDown(k);
    frame();
}

DisplayObject* HeadlessGame::find(const std::string& name) const {
    return topmostNamed(stage.root(), name, false);
}

// Asks about one period ahead, the time of the frame that follows a press.
void HeadlessGame::waitForPresses() {
    while (stage.holdingPressesAt(clock.now() + FrameDriver::kPeriod)) frame();
}

bool HeadlessGame::tap(const std::string& name) {
    waitForPresses();
    // Found after the wait, since the frames run there can move or replace the object.
    auto at = tapPoint(stage, topmostNamed(stage.root(), name));
    if (!at) return false;
    stage.pointerMove(at->x, at->y);
    stage.pointerDown(at->x, at->y);
    // The press gets a frame of its own before the release.
    frame();
    stage.pointerUp(at->x, at->y);
    frame();
    return true;
}

bool HeadlessGame::drag(const std::string& name, double x, double y) {
    DisplayObject* o = topmostNamed(stage.root(), name);
    waitForPresses();
    auto at = o ? dragPointOf(stage, o) : std::nullopt;
    if (!at) return false;
    const double sx = at->x, sy = at->y;
    stage.pointerMove(sx, sy);
    press(sx, sy);
    const int steps = 12;
    // Even steps along a straight line: from x = 100 to 340 each adds 20, and the twelfth reaches
    // the target before the release.
    for (int i = 1; i <= steps; ++i) move(sx + (x - sx) * i / steps, sy + (y - sy) * i / steps);
    release(x, y);
    return true;
}

void HeadlessGame::gesture(Point from, Point to) {
    waitForPresses();
    stage.pointerMove(from.x, from.y);
    press(from.x, from.y);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) move(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    release(to.x, to.y);
}

int HeadlessGame::playToWin(int maxMoves) {
    int moves = 0;
    std::string where = screen();
    // Stops at the move limit, when the screen changes or when no hint is left. The move that
    // changes the screen is counted too.
    for (; moves < maxMoves && screen() == where; ++moves) {
        auto h = hint(*root());
        if (!h) break;
        gesture(h->from, h->to);
        wait(0.35);
    }
    return moves;
}

bool HeadlessGame::skipIntro() {
    // Gives up after 1200 frames, 20 seconds at 60 a second, and then returns false.
    for (int i = 0; i < 60 * 20 && screen() != "awal"; ++i) frame();
    return screen() == "awal";
}

void HeadlessGame::setOutputSize(int w, int h) {
    // At least one pixel each way, so a zero or negative size still gives an image that can be
    // drawn on.
    outW_ = std::max(w, 1);
    outH_ = std::max(h, 1);
    showFit(stage, fitStage(outW_, outH_));
}

Image HeadlessGame::render() {
    // The same fit that setOutputSize() shows the stage with, worked out again from the stored
    // size.
    const Letterbox lb = fitStage(outW_, outH_);
    Image img(outW_, outH_);
    renderFrame(stage, img, lb.scale, lb.offX, lb.offY);
    return img;
}

bool HeadlessGame::screenshot(const std::string& path) {
    Image img = render();
    return writeScreenshot(img, path);
}

nlohmann::json HeadlessGame::dump() const { return dumpDisplay(stage.root()); }

}  // namespace wob
