// The game in a desktop window.
#include "app/desktop_game.h"

#include <time.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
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

double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in kilobytes (VmHWM: the peak resident memory), 0 where there is none.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

// The measurements' stdout: one JSON object a line.
struct Reporter {
    bool on = false;
    double start = wallNow();
    void operator()(nlohmann::json j) const {
        if (!on) return;
        double w = wallNow();
        j["wall"] = w;
        j["t"] = w - start;
        std::printf("%s\n", traceText(j).c_str());
        std::fflush(stdout);
    }
};

// What --measure reports of the window's frames: each screen entered (its set-up, its first draw and
// the drawing just after, the longest counted), the first picture, and the title ready for a tap.
class FrameReport {
public:
    FrameReport(const Reporter& report, const Library& library, const Desktop& desktop, double introSeconds)
        : report_(report), library_(library), desktop_(desktop), introSeconds_(introSeconds) {}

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
            if (f.seconds > longest_) {
                longest_ = f.seconds;
                logic_ = f.logic;
            }
            uploads_ += f.uploads;
            if (++frames_ >= 3) finishEntry();
        }
        if (f.presented && !firstShown_) {
            firstShown_ = true;
            report_({{"ev", "first_frame"}, {"frame_ms", f.seconds * 1000}});
        }
        if (f.presented && titleEntered_ && !titleReady_) {
            titleReady_ = true;
            report_({{"ev", "ready"}, {"label", "awal"}, {"intro_s", introSeconds_}});
        }
    }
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

}  // namespace

int runDesktopGame(const DesktopGameOptions& o) {
    Reporter report;
    report.on = o.measure;
    report({{"ev", "main"}});
    // The first screen's pictures decode, and the manifest is read, beside SDL's connecting to the
    // display.
    EarlyTextures early(o.content);
    std::string err;
    // The pictures' and sounds' files are looked at there too (a damaged one ends the start below).
    std::vector<std::string> faults;
    auto reading = std::async(std::launch::async, [&] {
        auto m = loadManifest(o.content + "/manifest.json", &err);
        if (m) faults = checkContentFiles(*m, o.content, false);
        return m;
    });
    std::string videoErr;
    nameApplication(WOB_APP_ID);
    const bool video = Desktop::startVideo(&videoErr);
    auto manifest = reading.get();
    if (!video || !manifest) {
        std::fprintf(stderr, "wobble-puzzles: %s\n", escapedText(!video ? videoErr : err).c_str());
        return 1;
    }
    report({{"ev", "manifest"}});
    // A damaged picture or sound (missing, cut short, a named pipe in its place) ends the start here,
    // naming it, before anything waits on it or shows the screen without it.
    if (!faults.empty()) {
        std::fprintf(stderr, "wobble-puzzles: %s\n", escapedText(contentFaultsLine(faults)).c_str());
        return 1;
    }
    DesktopOptions window = o.window;
    window.iconPng = appIconPng();
    WindowGame game(*manifest, o.content, window, o.ads, o.settings, &early);
    report({{"ev", "game"}});
    auto errs = game.problems();
    report({{"ev", "validated"}});
    if (!errs.empty()) {
        for (auto& e : errs) std::fprintf(stderr, "wobble-puzzles: content: %s\n", e.c_str());
        return 1;
    }
    if (!game.open(&err)) {
        std::fprintf(stderr, "wobble-puzzles: %s\n", escapedText(err).c_str());
        return 1;
    }
    Desktop& desktop = *game.desktop;
    Library& library = *game.library;
    report({{"ev", "window"}, {"renderer", desktop.rendererName()}});
    FrameReport frames(report, library, desktop, manifest->introFrames / Stage::kTickRate);
    game.root->setOnEntered([&](const std::string& label) { frames.entered(label); });
    desktop.onFrame = [&](const FrameInfo& f) { frames.frame(f); };

    std::unique_ptr<ScriptPlayer> player;
    if (!o.script.empty()) {
        player = std::make_unique<ScriptPlayer>(*game.root, [&](const nlohmann::json& event) {
            nlohmann::json j = event;
            if (j.value("ev", "") == "error")
                std::fprintf(stderr, "wobble-puzzles: script: %s\n", escapedText(j.value("text", "")).c_str());
            if (j.value("ev", "") == "where") {
                // The point in the window's own coordinates too, where a pointer from outside presses.
                int ww = 0, wh = 0, ow = 0, oh = 0;
                SDL_GetWindowSize(desktop.window(), &ww, &wh);
                SDL_GetWindowSizeInPixels(desktop.window(), &ow, &oh);
                const Point out = desktop.letterbox().toOutput(j["x"].get<double>(), j["y"].get<double>());
                j["window_x"] = ow > 0 ? out.x * ww / ow : out.x;
                j["window_y"] = oh > 0 ? out.y * wh / oh : out.y;
            }
            report(j);
        }, cpuNow);
        std::vector<std::string> problems;
        if (!player->load(o.scriptText, problems)) {
            for (auto& e : problems)
                std::fprintf(stderr, "wobble-puzzles: %s: %s\n", quotedText(o.script).c_str(), escapedText(e).c_str());
            return 1;
        }
        desktop.pump = [&](double now) { return player->step(now); };
    }

    game.start();
    desktop.run(game.stage);
    frames.finishEntry();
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
    return 0;
}

}  // namespace wob
