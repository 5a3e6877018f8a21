#pragma once
// The one controller of the game. It owns the root timeline (the intro, then one frame per screen),
// the platform handles, the progress store, the shared feedback, the ad holders and one controller per
// mode, and runs every screen's set-up routine when its screen is entered.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "shell/feedback.h"
#include "shell/life.h"
#include "shell/progress.h"

namespace wob {

class GameRoot;

// One move a child could make: press at `from`, slide to `to`, release (a tap when they are equal).
struct HintMove {
    Point from, to;
};

// Where a screen leads and what its code makes beyond its designed content.
struct ScreenLinks {
    struct Exit {
        std::string control;  // the designed instance whose tap leads there ("" when no tap does)
        std::string screen;
    };
    std::vector<Exit> exits;           // the screens one tap away
    std::vector<std::string> symbols;  // symbols the screen's set-up creates
    std::vector<std::string> sources;  // of those, the ones other images are composed from
    std::vector<std::string> unseen;   // of the sources, the ones never drawn as they are
};

// A play mode: the screens it sets up and the designed content its code reaches by name.
class Mode {
public:
    virtual ~Mode() = default;
    virtual void registerScreens(GameRoot& root) = 0;
    virtual void requirements(std::vector<Requirement>& out) const = 0;
    // The links of one of its screens (nothing for another mode's).
    virtual void links(const std::string& /*label*/, ScreenLinks& /*out*/) const {}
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
    // Told of each screen once its set-up has run ("intro" at the start when there is an intro).
    std::function<void(const std::string& label)> onEntered;

    // The screens one tap away from a screen ("intro" too) and the symbols its code makes.
    ScreenLinks links(const std::string& label) const;
    // With planning on, each screen entered keeps decoded only its own textures and those of the
    // screens one tap away, which the library decodes ahead on its threads while the child looks at
    // this one (those most of the screens one tap away share first, up to `aheadBytes`); a press on a
    // control that leads to a screen has that screen's textures decoded at once, before its tap ends.
    // Everything else is let go. For platforms that cannot hold every texture at once. Off: textures
    // are decoded when first asked for and kept.
    void planTextures(bool on, size_t aheadBytes = size_t(12) << 20);
    // The textures of the screens one tap away from a screen, those most of them share first.
    std::vector<std::string> texturesAhead(const std::string& label) const;
    // What the plan decodes ahead on entering a screen (within the bytes allowed), and keeps.
    std::vector<std::string> texturesPlanned(const std::string& label) const;
    std::set<std::string> texturesOfScreen(const std::string& label) const;
    // Textures other images are composed from, and of those the ones never drawn as they are,
    // everywhere in the game.
    std::set<std::string> texturesComposedFrom() const;
    std::set<std::string> texturesUnseen() const;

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
    Life life;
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
    void entered(const std::string& label);
    void setupAwal();
    void setupMenu();

    std::shared_ptr<Clip> timeline_;
    std::map<std::string, std::function<void()>> setups_;
    std::vector<std::unique_ptr<Mode>> modes_;
    AdHolders* ads_;
    Token keyToken_ = 0;
    bool planTextures_ = false;
    size_t aheadBytes_ = 0;
    std::set<std::string> kept_;  // what the plan keeps on the screen shown
    Token pressToken_ = 0;
    void pressed(PointerEvent& e);
};

std::optional<Point> grabPoint(const DisplayObject* o);
// A point of its shape near its middle where a press reaches it (nothing that takes the pointer lies
// over it there), or none.
std::optional<Point> tapPoint(const Stage& stage, const DisplayObject* o);

// The modes, made by their own folders.
std::unique_ptr<Mode> makeJigsawMode();
std::unique_ptr<Mode> makeSimplePuzzleMode();
std::unique_ptr<Mode> makeMatchingMode();

}  // namespace wob
