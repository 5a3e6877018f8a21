/*
 * Plays a script on a headless game and writes what happens as lines of JSON. traceGame hangs
 * callbacks on the game, so screens, sounds, ad calls, log lines and file writes are reported as
 * they occur; runScript parses the text, carries out the commands in order and adds the errors,
 * dumps and the quit itself. Both write through emit, which stamps each line with the game's
 * clock. The game's own events appear only if traceGame was called before the script runs.
 */
#include "app/script_runner.h"

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/headless_game.h"
#include "platform/headless/recording_ads.h"

namespace wob {

using json = nlohmann::json;

namespace {

const std::vector<ScriptSyntax> kCommands = {{"tap", 1, 1},  {"press", 2, 2}, {"move", 2, 2},       {"release", 2, 2},
                                          {"drag", 3, 3}, {"wait", 1, 1},  {"key", 1, 1},        {"screenshot", 1, 1},
                                          {"dump", 0, 0}, {"goto", 1, 1},  {"play", 0, 0}};

void emit(std::ostream& out, const HeadlessGame& g, json j) {
    // Rounded to whole milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
    json line = {{"t", std::round(g.clock.now() * 1000) / 1000}};
    line.update(j);
    out << traceText(line) << "\n";
    // Flushed line by line, so a reader following the trace sees each event at once and a later
    // crash loses none already written.
    out.flush();
}

// Looks the name up again after a failed tap or drag, only to choose between the two messages:
// nothing shown by that name, or shown but out of reach.
std::string notTaken(HeadlessGame& g, const std::string& name) {
    return notTakenText(topmostNamed(g.stage.root(), name), name, g.screen());
}

}  // namespace

std::string traceText(const nlohmann::json& j) {
    // Text from outside (a script's names, ad units) may be anything: what is not UTF-8 is carried as
    // U+FFFD, and control characters as JSON escapes.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<ScriptCommand> parseScript(const std::string& text, std::vector<std::string>& errors) {
    return parseScript(text, kCommands, errors);
}

// The callbacks hold references to the game and the stream, so `trace` must outlive the last event
// the game can report.
void traceGame(HeadlessGame& g, std::ostream& trace) {
    g.onScreen = [&g, &trace](const std::string& label) { emit(trace, g, {{"ev", "screen"}, {"label", label}}); };
    g.sound.onEvent = [&g, &trace](const RecordingSound::Event& e) {
        if (e.type == RecordingSound::Event::Play)
            emit(trace, g, {{"ev", "sound"}, {"asset", e.asset}, {"channel", e.ch.id}});
        else if (e.type == RecordingSound::Event::Stop)
            emit(trace, g, {{"ev", "stop"}, {"channel", e.ch.id}});
        else
            emit(trace, g, {{"ev", "stop_all"}});
    };
    g.ads->onCall = [&g, &trace](const RecordingAds::Call& c) {
        json j = {{"ev", "ad"}, {"op", c.op}};
        if (!c.unit.empty()) j["unit"] = c.unit;
        if (c.op == "request" || c.op == "banner" || c.op == "load") {
            j["child_directed"] = c.request.childDirected;
            j["non_personalized"] = c.request.nonPersonalized;
        }
        if (c.op == "banner") j["size"] = {c.width, c.height};
        emit(trace, g, j);
    };
    g.log.onLine = [&g, &trace](const std::string& l) { emit(trace, g, {{"ev", "log"}, {"text", l}}); };
    g.storage->onWrite = [&g, &trace](const std::string& name, size_t bytes) {
        emit(trace, g, {{"ev", "file"}, {"name", name}, {"bytes", bytes}});
    };
}

int runScript(HeadlessGame& g, const std::string& text, std::ostream& trace) {
    std::vector<std::string> errors;
    auto cmds = parseScript(text, errors);
    // Unreadable lines count as failures but don't stop the others: with one bad line in five,
    // four still play.
    int failed = int(errors.size());
    for (auto& e : errors) emit(trace, g, {{"ev", "error"}, {"text", e}});
    // Only a quit made during this script ends it; earlier ones are in the baseline.
    int quitsSeen = g.app.quits;
    for (auto& c : cmds) {
        auto fail = [&](const std::string& why) {
            ++failed;
            emit(trace, g, {{"ev", "error"}, {"text", "line " + std::to_string(c.line) + ": " + why}});
        };
        // std::stod can't throw here, as parseScript has already refused arguments that aren't
        // finite numbers in range.
        auto num = [&](size_t i) { return std::stod(c.args[i]); };
        if (c.name == "tap") {
            if (!g.tap(c.args[0])) fail(notTaken(g, c.args[0]));
        } else if (c.name == "press") {
            g.press(num(0), num(1));
        } else if (c.name == "move") {
            g.move(num(0), num(1));
        } else if (c.name == "release") {
            g.release(num(0), num(1));
        } else if (c.name == "drag") {
            if (!g.drag(c.args[0], num(1), num(2))) fail(notTaken(g, c.args[0]));
        } else if (c.name == "wait") {
            g.wait(num(0));
        } else if (c.name == "key") {
            g.key(c.args[0] == "back" ? Key::Back : Key::Menu);
        } else if (c.name == "screenshot") {
            if (!g.screenshot(c.args[0])) fail("cannot write " + c.args[0]);
        } else if (c.name == "dump") {
            emit(trace, g, {{"ev", "dump"}, {"objects", g.dump()}});
        } else if (c.name == "play") {
            g.playToWin();
        } else if (c.name == "goto") {
            if (screenFrame(*g.manifest, c.args[0]) == 0) fail("no screen \"" + c.args[0] + "\"");
            else g.root()->moveTo(c.args[0]);
        }
        // Checked after each command: the lines after a quit are neither run nor counted as
        // failed.
        if (g.app.quits > quitsSeen) {
            emit(trace, g, {{"ev", "quit"}});
            break;
        }
    }
    return failed;
}

}  // namespace wob
