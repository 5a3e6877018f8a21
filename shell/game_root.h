#pragma once
// The one controller of the game. It owns the root timeline (the intro, then one frame per screen),
// the platform handles, the progress store, the shared feedback, the ad holders and one controller per
// mode, and runs every screen's set-up routine when its screen is entered.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "shell/feedback.h"
#include "shell/progress.h"

namespace wob {

class GameRoot;

// One move a child could make: press at `from`, slide to `to`, release (a tap when they are equal).
struct HintMove {
    Point from, to;
};

// A play mode: the screens it sets up and the designed content its code reaches by name.
class Mode {
public:
    virtual ~Mode() = default;
    virtual void registerScreens(GameRoot& root) = 0;
    virtual void requirements(std::vector<Requirement>& out) const = 0;
    // The next move towards winning the screen shown, if it is this mode's and a move is possible now
    // (the gallery shows won levels with it; long automatic play-throughs use it).
    virtual std::optional<HintMove> hint(GameRoot&) { return std::nullopt; }
    // The rules the mode's state keeps on the screen shown, if it is this mode's (placed counts, carried
    // pieces, a won level's buttons): each one found broken is added to `problems` as a sentence. The
    // reliability tests check them after every event of a long random play.
    virtual void invariants(GameRoot&, std::vector<std::string>& /*problems*/) {}
};

// The ad holders' side of the game: set up once the content exists, asked to show an interstitial.
class AdHolders {
public:
    virtual ~AdHolders() = default;
    virtual void install(Library& lib) = 0;         // hooks the holders' creation into the content
    virtual void munculintersitial(DisplayObject* holder) = 0;
    virtual void requirements(std::vector<Requirement>& out) const = 0;
};

class GameRoot {
public:
    GameRoot(Platform& platform, Stage& stage, Library& library, AdHolders* ads = nullptr);
    ~GameRoot();

    // Builds the root timeline and runs the start-up routine; the intro then plays into the title.
    void start();

    // Moves to a screen: its designed content replaces the old screen's, code-added objects stay, and
    // its set-up runs once. The screen already shown: nothing happens.
    void moveTo(const std::string& label);
    std::string currentScreen() const;
    Clip& timeline() { return *timeline_; }
    DisplayObject* display() { return timeline_.get(); }
    // Designed content of the current screen (and globals) by instance name.
    DisplayObject* named(std::string_view name) const;
    Token onClick(std::string_view name, std::function<void()> fn);

    void onScreen(const std::string& label, std::function<void()> setup);
    // Told of each screen as it is entered, before its set-up runs (traces, tests).
    std::function<void(const std::string& label)> onEnter;

    // Shows the interstitial through the holder on the screen (returns at once).
    void munculintersitial();

    // What a child could do next to win the screen shown (none: nothing to do now).
    std::optional<HintMove> hint();
    // Every rule of the modes' state found broken on the screen shown (empty: all is well).
    std::vector<std::string> invariants();

    // Everything the code reaches by name, for validation.
    std::vector<Requirement> requirements() const;

    Platform& platform;
    Stage& stage;
    Library& library;
    Feedback fx;
    ProgressStore progress;

    // Shell screens' own handlers.
    void keplay();
    void exitsekali();
    void kekembalimenu();
    void kekemain1();
    void kekemain2();
    void kekemain3();
    void onKeyDown(KeyEvent& e);

    // Entrance animation handles of the title and menu (kept only while they run).
    Feedback::PopIn scalebtnbtn_play_1, scalebtnbtn_main_1[4];

    std::vector<std::unique_ptr<Mode>>& modes() { return modes_; }

private:
    void startup();
    void setupAwal();
    void setupMenu();

    std::shared_ptr<Clip> timeline_;
    std::map<std::string, std::function<void()>> setups_;
    std::vector<std::unique_ptr<Mode>> modes_;
    AdHolders* ads_;
    Token keyToken_ = 0;
};

std::optional<Point> grabPoint(const DisplayObject* o);

// The modes, made by their own folders.
std::unique_ptr<Mode> makeJigsawMode();
std::unique_ptr<Mode> makeSimplePuzzleMode();
std::unique_ptr<Mode> makeMatchingMode();

}  // namespace wob
