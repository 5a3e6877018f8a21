#pragma once
// The one controller of the game. It owns the root timeline (the intro, then one frame per screen),
// the progress store, the shared feedback and the modes the program hands it, runs every screen's
// set-up routine when its screen is entered, and sets up the title and the mode menu itself. The
// platform, the stage, the content library and the ad holders are the program's, lent for the root's
// life. Whatever the root attached to the stage goes with it.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "shell/feedback.h"
#include "shell/life.h"
#include "shell/piece_feel.h"
#include "shell/mode.h"
#include "shell/progress.h"
#include "shell/texture_plan.h"

namespace wob {

// The ad holders' side of the game: set up once the content exists, asked to show an interstitial.
class AdHolders {
public:
    virtual ~AdHolders() = default;
    virtual void install(Library& lib) = 0;         // hooks the holders' creation into the content
    virtual void showInterstitial(DisplayObject* holder) = 0;
    virtual void requirements(std::vector<Requirement>& out) const = 0;
};

class GameRoot {
public:
    // The picture shown over everything while the device is held upright: a device turning to landscape.
    static constexpr const char* kTurnPicture = "turn_device";
    // Toddlers double-tap: a tap this soon after a tap that moved to another screen presses nothing
    // on the new screen (it would run on into the screen after). Any later tap reacts.
    static constexpr double kDoubleTapSeconds = 0.35;

    GameRoot(Platform& platform, Stage& stage, Library& library, AdHolders* ads,
             std::vector<std::unique_ptr<Mode>> modes);
    ~GameRoot();
    GameRoot(const GameRoot&) = delete;
    GameRoot& operator=(const GameRoot&) = delete;

    // Builds the root timeline and runs the start-up routine; the intro then plays into the title.
    void start();

    // Moves to a screen: its designed content replaces the old screen's, code-added objects stay, and
    // its set-up runs once. The screen already shown: nothing happens.
    void moveTo(const std::string& label);
    std::string currentScreen() const;
    Clip& timeline() const { return *timeline_; }
    DisplayObject* display() const { return timeline_.get(); }
    // Designed content of the current screen (and globals) by instance name.
    DisplayObject* named(std::string_view name) const;
    // Attaches a click handler to a designed control of the screen shown, for as long as that screen
    // is shown (nothing when there is no such control).
    void onClick(std::string_view name, std::function<void()> fn);

    // A mode's set-up routine for one of its screens.
    void onScreen(const std::string& label, std::function<void()> setup);
    // Told of each screen as it is entered, before its set-up runs (traces, tests), and once its
    // set-up has run ("intro" at the start when there is an intro).
    void setOnEnter(std::function<void(const std::string& label)> fn) { onEnter_ = std::move(fn); }
    void setOnEntered(std::function<void(const std::string& label)> fn) { onEntered_ = std::move(fn); }

    // The screens one tap away from a screen ("intro" too) and the symbols its code makes: the root's
    // own screens and every mode's. The browser's waiting, the texture plan and the scripts' `tapto`
    // rely on it naming every way out (shell/mode.h).
    ScreenLinks links(const std::string& label) const;
    // The browser pack of a screen ("intro" too): the root's own screens' and every mode's (nothing for
    // a screen no one names a pack for; see ScreenPack).
    std::optional<ScreenPack> packOf(const std::string& label) const;
    // The textures of the screens, and their plan (off unless a platform turns it on).
    TexturePlan& textures() { return textures_; }
    const TexturePlan& textures() const { return textures_; }

    // Shows the interstitial through the holder on the screen (returns at once).
    void showInterstitial();

    // A won level: the win effect, already shown, bursts from the finished picture (or the placed
    // pieces) and settles clear of `keepClear` and of Next; Next, once its pop-in has ended, carries
    // a glow ring asking for the tap. The calm loop and the ring live with the screen's life.
    void celebrate(const Rect& picture, std::vector<Rect> keepClear, DisplayObject* next, TweenHandle nextPopIn,
                   double nextScale);

    // Everything the code reaches by name, for validation.
    std::vector<Requirement> requirements() const;

    Platform& platform() const { return platform_; }
    Stage& stage() const { return stage_; }
    Library& library() const { return library_; }
    Feedback& fx() { return fx_; }
    PieceFeel& feel() { return feel_; }
    Life& life() { return life_; }
    const Life& life() const { return life_; }
    ProgressStore& progress() { return progress_; }
    const ProgressStore& progress() const { return progress_; }
    const std::vector<std::unique_ptr<Mode>>& modes() const { return modes_; }

private:
    void startup();
    void entered(const std::string& label);
    void showSurround(const std::string& label);
    void onKeyDown(KeyEvent& e);

    // The title and the mode menu, and their controls' handlers.
    void setupTitle();
    void setupMenu();
    void toMenu();
    void quit();
    void toTitle();
    void toJigsaw();
    void toSimplePuzzles();
    void toMatching();

    Platform& platform_;
    Stage& stage_;
    Library& library_;
    AdHolders* ads_;
    Feedback fx_;
    Life life_;
    PieceFeel feel_;
    ProgressStore progress_;
    TexturePlan textures_;
    std::shared_ptr<Clip> timeline_;
    std::string surround_;  // the symbol of the scene around the stage, as the stage was last told
    std::map<std::string, std::function<void()>> setups_;
    std::function<void(const std::string&)> onEnter_, onEntered_;
    Subscription keys_;     // the hardware keys, from start-up on
    Subscription press_;    // presses anywhere, for the texture plan
    Subscriptions pointer_; // every pointer event, for the feel of a touch and the screen's life
    std::string pressedOn_; // the screen the latest press was made on
    Subscriptions screen_;  // the handlers the screen shown attached to its controls
    // Last: the modes go first, with all they attached.
    std::vector<std::unique_ptr<Mode>> modes_;
};

// The mode of type M among the root's modes, or null.
template <class M>
M* modeOf(const GameRoot& root) {
    for (auto& m : root.modes())
        if (auto* found = dynamic_cast<M*>(m.get())) return found;
    return nullptr;
}

}  // namespace wob
