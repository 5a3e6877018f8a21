#pragma once
// What every mode shares to answer the player: the one-shot sounds, the win jingle and its channel,
// stopping all sounds, the springy pop-in, the pressed look of buttons and the win effect.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform.h"
#include "engine/stage.h"
#include "shell/sounds.h"

namespace wob {

// A sound made from an asset (the win jingle is one); playing it gives its channel.
struct SoundObject {
    std::string asset;
};

class Feedback {
public:
    Feedback(Sound& sound, Stage& stage) : sound_(sound), stage_(stage) {}

    // A one-shot sound, by what it marks (shell/sounds.h).
    void play(SoundRole role) { sound_.play(std::string(soundName(role))); }
    void stopAllSounds() { sound_.stopAll(); }

    // The win jingle: made anew on each entry of the title, with an empty channel.
    void newJingle() {
        jingle = SoundObject{std::string(soundName(SoundRole::Jingle))};
        jingleChannel = Channel{};
    }
    void playJingle() { jingleChannel = sound_.play(jingle.asset); }
    void stopJingle() { sound_.stop(jingleChannel); }

    // Springy entrance: both scales from 0 to `endScale` on the elastic ease-out over `seconds`.
    struct PopIn {
        TweenHandle x, y;
    };
    PopIn popIn(DisplayObject* obj, double seconds, double endScale);

    // A button under a finger answers it: it swells a little, from the press until the finger lifts
    // or slides off it. (Swelling, not shrinking: a tap near a button's rim still ends on the button,
    // so it still counts as a click.) A button is whatever answers a click; one still popping in is
    // left to its pop-in, and a pop-in started on a pressed button takes its scale over.
    void pointer(const PointerEvent& e);
    static constexpr double kPressedScale = 1.1;

    // The win effect of the screen shown.
    static void hideWinEffect(DisplayObject* root);
    static void showWinEffect(DisplayObject* root);
    static void raiseWinEffect(DisplayObject* root);
    static void takeOffWinEffect(DisplayObject* root);
    // The win effect shown bursts from the middle of `from` (the finished picture, the placed pieces)
    // and settles into its calm loop around it; what would settle over a rectangle of `keepClear`
    // (stage coordinates) is left out. Its calm part flies out with the burst and lands there.
    void burstWinEffect(DisplayObject* root, const Rect& from, const std::vector<Rect>& keepClear);
    static constexpr double kCalmSeconds = 0.8;
    static constexpr double kCheerSeconds = 1.2;

    SoundObject jingle{std::string(soundName(SoundRole::Jingle))};
    Channel jingleChannel;

private:
    bool poppingIn(const DisplayObject* obj) const;
    void letGo();

    Sound& sound_;
    Stage& stage_;
    std::vector<std::pair<std::weak_ptr<DisplayObject>, PopIn>> popIns_;  // while they run
    std::weak_ptr<DisplayObject> pressed_;
    double pressedX_ = 1, pressedY_ = 1;  // its own scale, given back when the finger goes
};

}  // namespace wob
