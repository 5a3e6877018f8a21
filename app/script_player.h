#pragma once
// Scripted play in real time, for the game in its window: the script's taps and drags reach the stage as
// a finger would make them (a tap holds for a tenth of a second, a drag slides a step a frame), waits
// are seconds of the clock, and the frame loop asks the player what is due each time round, sleeping in
// between. Besides play, a script can take measurements: marks, and the processor time of a stretch.
//
// One command a line, `#` starts a comment:
//   wait SECONDS | await LABEL [SECONDS]    (until that screen is shown; 10 s at most by default)
//   tap NAME | drag NAME X Y | circle NAME SECONDS   (carry it round in a circle for that long)
//   tapto LABEL                             (tap the control of the screen shown that leads there)
//   press X Y | move X Y | release X Y | key back|menu | goto LABEL
//   play                                    (hinted moves until the screen is won or left)
//   mark NAME | cpu begin|end NAME | quit
//   where NAME                              (the stage point where a finger would take it)
// What it reports goes to `emit` as JSON objects with "ev": "mark", "cpu", "where", "error", "done".
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/script_syntax.h"
#include "engine/geometry.h"

namespace wob {

class GameRoot;

class ScriptPlayer {
public:
    // `cpuSeconds` is the processor time the process has used so far (all its threads).
    ScriptPlayer(GameRoot& root, std::function<void(const nlohmann::json&)> emit,
                 std::function<double()> cpuSeconds);
    // Reads a script; false and the reasons ("line N: ...") when a line cannot be read.
    bool load(const std::string& text, std::vector<std::string>& errors);
    // Does what is due at `now` (seconds on the game's clock); returns when it wants to be called next.
    double step(double now);
    bool finished() const { return pc_ >= cmds_.size() && moves_.empty(); }
    bool quitAsked() const { return quit_; }

private:
    using Cmd = ScriptCommand;
    // A finger's path: where it is at each moment, pressed or not.
    struct Touch {
        double at;    // when
        int type;     // 0 press, 1 move, 2 release
        Point p;
    };
    bool start(const Cmd& c, double now);  // false: wait and try again
    bool startFinger(const Cmd& c, double now);
    void fail(const Cmd& c, const std::string& why);
    void stroke(Point from, Point to, double now, double hold, int steps);

    GameRoot& root_;
    std::function<void(const nlohmann::json&)> emit_;
    std::function<double()> cpu_;
    std::vector<Cmd> cmds_;
    size_t pc_ = 0;
    double waitUntil_ = 0;  // the command under way waits for this time
    double giveUp_ = -1;    // a command waiting for something fails at this time
    std::vector<Touch> moves_;  // the finger's path still to come, in time order
    bool playing_ = false;      // `play` under way
    std::string playScreen_;
    int playMoves_ = 0;
    double idleSince_ = -1;
    std::map<std::string, std::pair<double, double>> cpuMarks_;  // name -> (clock, processor time)
    bool quit_ = false;
};

}  // namespace wob
