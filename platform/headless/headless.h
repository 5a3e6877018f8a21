#pragma once
// The headless platform: a manual clock, a seedable random source, a sound system that records what it
// was asked to play, storage in a given folder, and a software renderer. Every test runs on it.
#include <map>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/platform.h"
#include "engine/stage.h"
#include "platform/common/folder_storage.h"
#include "platform/common/seeded_random.h"

namespace wob {

class ManualClock : public Clock {
public:
    double now() const override { return t_; }
    void advance(double s) { t_ += s; }
    void set(double t) { t_ = t; }

private:
    double t_ = 0;
};

class RecordingSound : public Sound {
public:
    explicit RecordingSound(const Clock& clock) : clock_(clock) {}
    struct Event {
        enum Type { Play, Stop, StopAll } type;
        double t;
        std::string asset;
        Channel ch;
    };
    Channel play(const std::string& asset) override;
    void stop(Channel ch) override;
    void stopAll() override;

    void setLength(const std::string& asset, double seconds) { lengths_[asset] = seconds; }
    double length(const std::string& asset) const;
    bool isPlaying(Channel ch) const;
    std::vector<std::string> playingAssets() const;  // what is audible now, in start order
    const std::vector<Event>& events() const { return events_; }
    std::vector<std::string> played() const;  // every asset started, in order
    void clearEvents() { events_.clear(); }
    std::function<void(const Event&)> onEvent;

private:
    struct Playback {
        std::string asset;
        double start, end;
        bool stopped = false;
    };
    const Clock& clock_;
    std::map<std::string, double> lengths_;
    std::map<uint64_t, Playback> playbacks_;
    std::vector<Event> events_;
    uint64_t next_ = 1;
};

class RecordingApp : public App {
public:
    void quit() override { ++quits; }
    void keepAwake(bool on) override { awake = on; }
    void setTouchMode(TouchMode m) override { touchMode = m; touchModeSet = true; }
    // Back, when nothing prevented it, leaves the app as on a phone (a quit is recorded).
    void defaultKeyAction(int key) override {
        defaultActions.push_back(key);
        if (key == int(Key::Back)) quit();
    }
    int quits = 0;
    bool awake = false;
    bool touchModeSet = false;
    TouchMode touchMode = TouchMode::SinglePoint;
    std::vector<int> defaultActions;
};

class MemoryLog : public Log {
public:
    void debug(const std::string& line) override {
        lines.push_back(line);
        if (onLine) onLine(line);
    }
    std::vector<std::string> lines;
    std::function<void(const std::string&)> onLine;
};

// The software renderer's output for screenshots.
bool writeScreenshot(const Image& frame, const std::string& path);

}  // namespace wob
