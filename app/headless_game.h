#pragma once
// The whole game on the headless platform: what tests, screenshots and scripted play drive. A child's
// actions are pointer presses, moves and releases at stage points, taps on named controls, keys and
// time passing; everything the game does is recorded.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/game_setup.h"
#include "engine/content.h"
#include "engine/frame_driver.h"
#include "engine/stage.h"
#include "platform/headless/headless.h"
#include "shell/game_root.h"

namespace wob {

class RecordingAds;

struct HeadlessOptions {
    std::string contentDir;  // the baked content (manifest, textures, sounds)
    std::string dataDir;     // the app's private folder
    uint64_t seed = 1;
    bool supportedAds = false;  // the recording ad client reports a supported device
    bool mute = false;          // the game's sound is silent: nothing is played, nor recorded
};

class HeadlessGame {
public:
    explicit HeadlessGame(HeadlessOptions o);
    ~HeadlessGame();
    // Loads the content; false and a message when it cannot be used: the manifest, what the game's
    // code needs of it, and (with `checkFiles`) its pictures' and sounds' files looked at.
    bool load(std::string* error, bool checkFiles = true);
    void start();  // the start-up routine; the intro then plays while time passes

    // A sixtieth of a second passes: the frame driver runs the pass due in it, as the window's loop
    // would (a tick only while the stage is busy).
    void frame();
    void wait(double seconds);    // time passes, a sixtieth at a time (at once while the game rests)
    void press(double x, double y);
    void move(double x, double y);
    void release(double x, double y);
    void key(Key k);
    // Press and release on the topmost shown object of that name, at a point of its drawn shape that a
    // press reaches (app/script_syntax.h); false if there is none. Taps, drags and gestures are a
    // child's deliberate ones: right after a tap that moved to another screen they wait until a press
    // reaches the new screen again (press() and release() do not wait).
    bool tap(const std::string& name);
    // Press on the named object where a drag takes it, move to (x, y) in small steps, release there;
    // false if there is nowhere to take it.
    bool drag(const std::string& name, double x, double y);
    bool skipIntro();  // time passes until the title is shown
    // Plays the screen shown towards its win as a child would, one hinted move after another; the
    // number of moves made.
    int playToWin(int maxMoves = 60);
    void gesture(Point from, Point to);  // press, slide in small steps, release
    void waitForPresses();  // time passes while a press would reach nothing

    DisplayObject* find(const std::string& name) const;  // visible or not, anywhere on the display
    std::string screen() const { return setup_ ? setup_->root->currentScreen() : ""; }
    bool quitRequested() const { return app.quits > 0; }

    // The output the game is shown on (1600 x 960 unless set): the stage fitted to it, the scene
    // around the stage where it is wider or taller, the turn picture where it is upright.
    void setOutputSize(int w, int h);
    Image render();  // the frame as the player sees it on that output
    bool screenshot(const std::string& path);
    nlohmann::json dump() const;

    ManualClock clock;
    SeededRandom random;
    RecordingSound sound{clock};
    SilentSound silent;  // the platform's sound when muted
    std::unique_ptr<FolderStorage> storage;
    RecordingApp app;
    MemoryLog log;
    std::unique_ptr<RecordingAds> ads;
    Stage stage;
    FrameDriver driver{stage, clock};  // on the manual clock, drawing nothing until a screenshot asks
    Platform platform;
    std::unique_ptr<Manifest> manifest;
    Library* library = nullptr;  // the content library, from load() on
    GameRoot* root() { return setup_ ? setup_->root.get() : nullptr; }
    // What the game's code needs that the content lacks, once loaded (empty: all is there).
    std::vector<std::string> problems() const { return setup_ ? setup_->problems() : std::vector<std::string>{}; }

    // Every screen change, as it happens.
    std::function<void(const std::string&)> onScreen;

private:
    HeadlessOptions opt_;
    int outW_ = int(Stage::kWidth * kContentScale), outH_ = int(Stage::kHeight * kContentScale);
    std::unique_ptr<GameSetup> setup_;
    std::string lastScreen_;
    void watchScreen();
};

}  // namespace wob
