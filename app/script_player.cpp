#include "app/script_player.h"

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "shell/game_root.h"
#include "shell/probe.h"

namespace wob {

namespace {

constexpr double kFrame = 1.0 / 60;
constexpr double kTapHold = 0.1;       // a finger's tap
constexpr double kFindSeconds = 3;     // how long a tap looks for its control
constexpr double kAwaitSeconds = 10;   // how long `await` waits by default
constexpr double kPlayPause = 0.15;    // between hinted moves
constexpr double kPlayGiveUp = 1.5;    // no move to make for this long: the screen is played out
constexpr int kPlayMoves = 80;

const std::vector<ScriptSyntax> kSyntax = {
    {"wait", 1, 1},  {"await", 1, 2}, {"tap", 1, 1},  {"tapto", 1, 1}, {"drag", 3, 3},    {"circle", 2, 2},
    {"press", 2, 2}, {"move", 2, 2},  {"release", 2, 2}, {"key", 1, 1}, {"goto", 1, 1}, {"play", 0, 0},
    {"mark", 1, 1},  {"cpu", 2, 2},   {"where", 1, 1}, {"quit", 0, 0}};

}  // namespace

ScriptPlayer::ScriptPlayer(GameRoot& root, std::function<void(const nlohmann::json&)> emit,
                           std::function<double()> cpuSeconds)
    : root_(root), emit_(std::move(emit)), cpu_(std::move(cpuSeconds)) {}

bool ScriptPlayer::load(const std::string& text, std::vector<std::string>& errors) {
    const size_t before = errors.size();
    cmds_ = parseScript(text, kSyntax, errors);
    return errors.size() == before;
}

void ScriptPlayer::fail(const Cmd& c, const std::string& why) {
    emit_({{"ev", "error"}, {"text", "line " + std::to_string(c.line) + ": " + why}});
}

// Press at `from` (held `hold` seconds), slide to `to` in `steps` frames, release there.
void ScriptPlayer::stroke(Point from, Point to, double now, double hold, int steps) {
    double t = now;
    moves_.push_back({t, 1, from});  // the finger comes over the point first, as a mouse would
    moves_.push_back({t, 0, from});
    t += hold;
    for (int i = 1; i <= steps; ++i) {
        t += kFrame;
        moves_.push_back({t, 1, {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}});
    }
    moves_.push_back({t + kFrame, 2, to});
}

// A tap, a drag or a circle of the finger on a named object, once there is one a finger can reach
// (false: not yet; it is looked for again, and the line fails after a while). Right after a tap that
// moved to another screen, a deliberate finger waits until a press reaches the new screen.
bool ScriptPlayer::startFinger(const Cmd& c, double now) {
    Stage& stage = root_.stage();
    if (stage.holdingPressesAt(now)) return false;
    auto num = [&](size_t i) { return std::stod(c.args[i]); };
    const std::string& n = c.name;
    std::string name = c.args[0];
    if (n == "tapto") {
        // The control of the screen shown that leads there, of those a finger can reach now.
        name.clear();
        for (auto& e : root_.links(root_.currentScreen()).exits)
            if (e.screen == c.args[0] && !e.control.empty())
                if (DisplayObject* o = topmostNamed(root_.display(), e.control); o && tapPoint(stage, o)) {
                    name = e.control;
                    break;
                }
    }
    DisplayObject* o = name.empty() ? nullptr : topmostNamed(root_.display(), name);
    std::optional<Point> at = !o ? std::nullopt : n == "tap" || n == "tapto" ? tapPoint(stage, o) : dragPointOf(stage, o);
    if (!at) {
        if (giveUp_ < 0) giveUp_ = now + kFindSeconds;
        if (now < giveUp_) return false;
        fail(c, (n == "tapto" ? "nothing on screen " + root_.currentScreen() + " leads to " + c.args[0]
                              : notTakenText(o, c.args[0], root_.currentScreen())));
    } else if (n == "tap" || n == "tapto") {
        stroke(*at, *at, now, kTapHold, 0);
    } else if (n == "drag") {
        stroke(*at, {num(1), num(2)}, now, 2 * kFrame, 12);
    } else {
        // Round and round a circle through the point where the finger took it, a step a frame.
        const double seconds = num(1), r = 50;
        moves_.push_back({now, 1, *at});
        moves_.push_back({now, 0, *at});
        const int steps = int(seconds / kFrame);
        for (int i = 1; i <= steps; ++i) {
            double a = i * kFrame * 2 * M_PI / 1.5;  // a turn every 1.5 s
            moves_.push_back({now + i * kFrame, 1, {at->x + r * std::sin(a), at->y - r * (1 - std::cos(a))}});
        }
        moves_.push_back({now + (steps + 1) * kFrame, 2, moves_.back().p});
    }
    return true;
}

bool ScriptPlayer::start(const Cmd& c, double now) {
    Stage& stage = root_.stage();
    auto num = [&](size_t i) { return std::stod(c.args[i]); };
    const std::string& n = c.name;
    if (n == "wait") {
        waitUntil_ = now + num(0);
    } else if (n == "await") {
        if (root_.currentScreen() != c.args[0]) {
            if (giveUp_ < 0) giveUp_ = now + (c.args.size() > 1 ? num(1) : kAwaitSeconds);
            if (now < giveUp_) return false;
            fail(c, "screen " + c.args[0] + " never came (still " + root_.currentScreen() + ")");
        }
    } else if (n == "where") {
        // Where a finger would take it, for a measurement that drags it from outside the game.
        DisplayObject* o = topmostNamed(root_.display(), c.args[0]);
        std::optional<Point> at = o ? dragPointOf(stage, o) : std::nullopt;
        if (!at) {
            if (giveUp_ < 0) giveUp_ = now + kFindSeconds;
            if (now < giveUp_) return false;
            fail(c, notTakenText(o, c.args[0], root_.currentScreen()));
        } else {
            emit_({{"ev", "where"}, {"name", c.args[0]}, {"x", at->x}, {"y", at->y}});
        }
    } else if (n == "tap" || n == "tapto" || n == "drag" || n == "circle") {
        if (!startFinger(c, now)) return false;
    } else if (n == "press") {
        stage.pointerMove(num(0), num(1));
        stage.pointerDown(num(0), num(1));
    } else if (n == "move") {
        stage.pointerMove(num(0), num(1));
    } else if (n == "release") {
        stage.pointerUp(num(0), num(1));
    } else if (n == "key") {
        stage.keyDown(c.args[0] == "back" ? Key::Back : Key::Menu);
    } else if (n == "goto") {
        root_.moveTo(c.args[0]);
    } else if (n == "play") {
        playing_ = true;
        playScreen_ = root_.currentScreen();
        playMoves_ = 0;
        idleSince_ = -1;
    } else if (n == "mark") {
        emit_({{"ev", "mark"}, {"name", c.args[0]}, {"screen", root_.currentScreen()}});
    } else if (n == "cpu") {
        const std::string& what = c.args[1];
        if (c.args[0] == "begin") {
            cpuMarks_[what] = {now, cpu_()};
        } else if (auto it = cpuMarks_.find(what); it == cpuMarks_.end()) {
            fail(c, "cpu end " + what + " without its begin");
        } else {
            double wall = now - it->second.first, used = cpu_() - it->second.second;
            emit_({{"ev", "cpu"}, {"name", what}, {"seconds", wall}, {"cpu_seconds", used},
                   {"share", wall > 0 ? used / wall : 0.0}});
            cpuMarks_.erase(it);
        }
    } else if (n == "quit") {
        quit_ = true;
        root_.platform().app->quit();
    }
    giveUp_ = -1;
    return true;
}

double ScriptPlayer::step(double now) {
    constexpr double never = std::numeric_limits<double>::infinity();
    Stage& stage = root_.stage();
    for (;;) {
        // The finger's path first: what is due now reaches the stage, the rest waits its time.
        if (!moves_.empty()) {
            size_t i = 0;
            for (; i < moves_.size() && moves_[i].at <= now; ++i) {
                const Touch& t = moves_[i];
                if (t.type == 0) stage.pointerDown(t.p.x, t.p.y);
                else if (t.type == 1) stage.pointerMove(t.p.x, t.p.y);
                else stage.pointerUp(t.p.x, t.p.y);
            }
            moves_.erase(moves_.begin(), moves_.begin() + long(i));
            if (!moves_.empty()) return moves_.front().at;
            // The last of it reaches the game with the next frame: what follows waits for that.
            waitUntil_ = now + (playing_ ? kPlayPause : 2 * kFrame);
            continue;
        }
        if (now < waitUntil_) return waitUntil_;
        if (playing_) {
            std::optional<HintMove> h;
            if (root_.currentScreen() == playScreen_ && playMoves_ < kPlayMoves) h = hint(root_);
            if (h) {
                ++playMoves_;
                idleSince_ = -1;
                stroke(h->from, h->to, now, 2 * kFrame, h->from.x == h->to.x && h->from.y == h->to.y ? 0 : 8);
                continue;
            }
            if (root_.currentScreen() == playScreen_ && playMoves_ < kPlayMoves) {
                if (idleSince_ < 0) idleSince_ = now;
                if (now - idleSince_ < kPlayGiveUp) return now + 0.1;  // a move may come when an animation ends
            }
            playing_ = false;
        }
        if (pc_ >= cmds_.size()) {
            if (pc_ == cmds_.size()) {
                ++pc_;
                emit_({{"ev", "done"}});
            }
            return never;
        }
        const Cmd& c = cmds_[pc_];
        if (!start(c, now)) return now + 0.05;  // looked for something not there yet
        ++pc_;
    }
}

}  // namespace wob
