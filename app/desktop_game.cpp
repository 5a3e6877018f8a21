// The game in a desktop window.
#include "app/desktop_game.h"

#include <time.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_icon.h"
#include "app/script_player.h"
#include "app/script_runner.h"
#include "engine/text.h"
#include "app/window_game.h"
#include "platform/sdl/window_identity.h"

namespace wob {

namespace {

double wallNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Processor time summed over all threads of the process, so work on a decoding thread counts too.
// It stands still while the whole process sleeps, unlike wallNow.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in kilobytes (VmHWM: the peak resident memory), 0 where there is none.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon ends the name, so a field whose name merely begins with the asked one doesn't
    // match. atol then skips the blanks after it and stops at the unit.
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

// The measurements' stdout: one JSON object a line.
struct Reporter {
    bool on = false;
    double start = wallNow();
    // The object is taken by value, so the two times are added to a copy and the caller's event
    // stays as it was.
    void operator()(nlohmann::json j) const {
        if (!on) return;
        double w = wallNow();
        j["wall"] = w;
        j["t"] = w - start;
        std::printf("%s\n", traceText(j).c_str());
        // Stdout into a pipe is normally block-buffered; without the flush a reading launcher
        // would get the lines late and in lumps.
        std::fflush(stdout);
    }
};

// What --measure reports of the window's frames: each screen entered (its set-up, its first draw and
// the drawing just after, the longest counted), the first picture, and the title ready for a tap.
class FrameReport {
public:
    // Keeps references only: the reporter, the library and the desktop must outlive this object.
    FrameReport(const Reporter& report, const Library& library, const Desktop& desktop, double introSeconds)
        : report_(report), library_(library), desktop_(desktop), introSeconds_(introSeconds) {}

    // An entry still open is written out first, since the lines below reset its figures. This
    // happens when a screen is left before its third frame.
    void entered(const std::string& label) {
        finishEntry();
        report_({{"ev", "screen"}, {"label", label}});
        entering_ = label;
        frames_ = 0;
        longest_ = logic_ = 0;
        uploads_ = 0;
        if (label == "awal") titleEntered_ = true;
    }
    void frame(const FrameInfo& f) {
        if (!entering_.empty()) {
            // The logic time kept is that of the longest frame, not the largest logic time seen.
            // Frames of 12 ms (logic 9), 30 ms (logic 4) and 8 ms give longest 30, logic 4.
            if (f.seconds > longest_) {
                longest_ = f.seconds;
                logic_ = f.logic;
            }
            uploads_ += f.uploads;
            // The third frame closes the entry, and later frames on the same screen are not
            // counted. Uploads are summed over these frames, while the times come from a single
            // one.
            if (++frames_ >= 3) finishEntry();
        }
        if (f.presented && !firstShown_) {
            firstShown_ = true;
            report_({{"ev", "first_frame"}, {"frame_ms", f.seconds * 1000}});
        }
        // Reported once in a run, on the first presented frame after the title was entered. That
        // can be the same frame as first_frame, which then comes out before it.
        if (f.presented && titleEntered_ && !titleReady_) {
            titleReady_ = true;
            report_({{"ev", "ready"}, {"label", "awal"}, {"intro_s", introSeconds_}});
        }
    }
    // An empty label means no entry is open, so a repeated call writes nothing. Clearing it at the
    // end is what stops frame() from counting.
    void finishEntry() {
        if (entering_.empty()) return;
        report_({{"ev", "enter"}, {"label", entering_}, {"longest_ms", longest_ * 1000}, {"logic_ms", logic_ * 1000},
                 {"uploads", uploads_}, {"rss_kb", statusKb("VmRSS")}, {"peak_rss_kb", statusKb("VmHWM")},
                 {"decoded_bytes", library_.textureBytes()}, {"window_texture_bytes", desktop_.textureBytes()}});
        entering_.clear();
    }

private:
    const Reporter& report_;
    const Library& library_;
    const Desktop& desktop_;
    double introSeconds_;
    std::string entering_;
    int frames_ = 0;
    double longest_ = 0, logic_ = 0;
    size_t uploads_ = 0;
    bool firstShown_ = false, titleEntered_ = false, titleReady_ = false;
};

// One line on standard error for what stopped the start; outside text in it is escaped.
void complain(const std::string& what) { std::fprintf(stderr, "wobble-puzzles: %s\n", escapedText(what).c_str()); }

// SDL connects to the display while the manifest is read and the pictures' and sounds' files are
// looked at beside it. The manifest, or nothing after one line on standard error: no display, no
// manifest, or a damaged picture or sound (missing, cut short, a named pipe in its place), which
// ends the start here, naming it, before anything waits on it or shows the screen without it.
std::optional<Manifest> startVideoAndReadContent(const std::string& content, const Reporter& report) {
    std::string err;
    std::vector<std::string> faults;
    auto reading = std::async(std::launch::async, [&] {
        auto m = loadManifest(content + "/manifest.json", &err);
        if (m) faults = checkContentFiles(*m, content, false);
        return m;
    });
    std::string videoErr;
    nameApplication(WOB_APP_ID);
    const bool video = Desktop::startVideo(&videoErr);
    auto manifest = reading.get();
    if (!video || !manifest) {
        complain(!video ? videoErr : err);
        return std::nullopt;
    }
    report({{"ev", "manifest"}});
    if (!faults.empty()) {
        complain(contentFaultsLine(faults));
        return std::nullopt;
    }
    return manifest;
}

// The content checked against what the game needs, then the window opened; false after a line on
// standard error for each problem.
bool validateAndOpen(WindowGame& game, const Reporter& report) {
    auto errs = game.problems();
    report({{"ev", "validated"}});
    if (!errs.empty()) {
        for (auto& e : errs) std::fprintf(stderr, "wobble-puzzles: content: %s\n", e.c_str());
        return false;
    }
    std::string err;
    if (!game.open(&err)) {
        complain(err);
        return false;
    }
    return true;
}

// A line of a script's trace: an error goes to standard error too, and the point a `where` names is
// given in the window's own coordinates as well, where a pointer from outside presses.
void reportScriptEvent(nlohmann::json j, Desktop& desktop, const Reporter& report) {
    if (j.value("ev", "") == "error")
        std::fprintf(stderr, "wobble-puzzles: script: %s\n", escapedText(j.value("text", "")).c_str());
    if (j.value("ev", "") == "where") {
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(desktop.window(), &ww, &wh);
        SDL_GetWindowSizeInPixels(desktop.window(), &ow, &oh);
        const Point out = desktop.letterbox().toOutput(j["x"].get<double>(), j["y"].get<double>());
        j["window_x"] = ow > 0 ? out.x * ww / ow : out.x;
        j["window_y"] = oh > 0 ? out.y * wh / oh : out.y;
    }
    report(j);
}

// The script asked for, played by the window's loop in real time: null without one; false, after a
// line for each problem, where it cannot be played.
bool loadScript(const DesktopGameOptions& o, WindowGame& game, const Reporter& report,
                std::unique_ptr<ScriptPlayer>& player) {
    if (o.script.empty()) return true;
    Desktop& desktop = *game.desktop;
    player = std::make_unique<ScriptPlayer>(*game.root, [&desktop, &report](const nlohmann::json& event) {
        reportScriptEvent(event, desktop, report);
    }, cpuNow);
    std::vector<std::string> problems;
    if (!player->load(o.scriptText, problems)) {
        for (auto& e : problems)
            std::fprintf(stderr, "wobble-puzzles: %s: %s\n", quotedText(o.script).c_str(), escapedText(e).c_str());
        return false;
    }
    desktop.pump = [p = player.get()](double now) { return p->step(now); };
    return true;
}

// At quit: the peak memory, and what the decoded pictures and the window's textures took.
void reportQuit(const Reporter& report, const Library& library, const Desktop& desktop) {
    const Library::Counts counts = library.counts();
    report({{"ev", "quit"},
            {"peak_rss_kb", statusKb("VmHWM")},
            {"rss_kb", statusKb("VmRSS")},
            {"renderer", desktop.rendererName()},
            {"decoded_textures", library.textureCount()},
            {"decoded_bytes", library.textureBytes()},
            {"window_textures", desktop.textureCount()},
            {"window_texture_bytes", desktop.textureBytes()},
            {"decoded_ahead", counts.ahead},
            {"decoded_on_demand", counts.onDemand},
            {"waited_for", counts.waited}});
}

}  // namespace

int runDesktopGame(const DesktopGameOptions& o) {
    Reporter report;
    report.on = o.measure;
    report({{"ev", "main"}});
    // The first screen's pictures decode beside the reading of the manifest and SDL's connecting to
    // the display.
    EarlyTextures early(o.content);
    auto manifest = startVideoAndReadContent(o.content, report);
    if (!manifest) return 1;
    DesktopOptions window = o.window;
    window.iconPng = appIconPng();
    WindowGame game(*manifest, o.content, window, o.ads, o.settings, &early);
    report({{"ev", "game"}});
    if (!validateAndOpen(game, report)) return 1;
    Desktop& desktop = *game.desktop;
    Library& library = *game.library;
    report({{"ev", "window"}, {"renderer", desktop.rendererName()}});
    FrameReport frames(report, library, desktop, manifest->introFrames / Stage::kTickRate);
    game.root->setOnEntered([&](const std::string& label) { frames.entered(label); });
    desktop.onFrame = [&](const FrameInfo& f) { frames.frame(f); };
    std::unique_ptr<ScriptPlayer> player;
    if (!loadScript(o, game, report, player)) return 1;

    game.start();
    desktop.run(game.stage);
    frames.finishEntry();
    reportQuit(report, library, desktop);
    return 0;
}

}  // namespace wob
