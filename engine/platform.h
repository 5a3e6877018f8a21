#pragma once
// What the game needs from the machine it runs on. Each platform (a desktop window, the headless test
// rig, a browser) implements these small interfaces; the game only ever talks to them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wob {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;  // seconds, monotonic
};

class Random {
public:
    virtual ~Random() = default;
    virtual double next() = 0;  // uniform in [0, 1)
};

// A playback of one sound. Channels are generational: a handle names one playback only, so a stale
// handle can never stop a newer sound, and the empty channel (id 0) stops nothing.
struct Channel {
    uint64_t id = 0;
    bool empty() const { return id == 0; }
    friend bool operator==(Channel a, Channel b) { return a.id == b.id; }
};

class Sound {
public:
    virtual ~Sound() = default;
    // Plays the asset once from its start; plays overlap freely.
    virtual Channel play(const std::string& asset) = 0;
    // Stops that playback if it still plays; an ended, stale or empty channel is ignored.
    virtual void stop(Channel ch) = 0;
    virtual void stopAll() = 0;
};

// Plays nothing: the sound of a game started muted.
class SilentSound : public Sound {
public:
    Channel play(const std::string&) override { return {}; }
    void stop(Channel) override {}
    void stopAll() override {}
};

struct StorageResult {
    bool ok = true;
    std::string error;  // why it failed, for the log
};

// The app's private folder. Names are plain file names chosen by the game, never paths.
class Storage {
public:
    // The game's files are small (a slot holds a digit or two): a read takes a file's first bytes, at
    // most this many, so a huge file costs no more than a small one.
    static constexpr size_t kReadLimit = 4096;

    virtual ~Storage() = default;
    // Whether anything stands at the name (a file, a folder, a link...).
    virtual bool exists(const std::string& name) = 0;
    // The file's bytes, up to kReadLimit; nothing (and why) when it is missing, is not a plain file or
    // cannot be read.
    virtual std::optional<std::string> read(const std::string& name, std::string* error = nullptr) = 0;
    // Replaces the whole file at once: write a temporary file, flush it to disk, rename it over the old
    // one and sync the folder, so an interruption leaves either the old or the new content.
    virtual StorageResult writeAtomic(const std::string& name, const std::string& bytes) = 0;
    // The first content of a file that is not there yet, when losing it to a power cut costs nothing
    // (it is made again at the next start, and an empty file reads as the same): put in place whole,
    // without waiting for the disk, and never over anything that stands at the name already (a file
    // another copy of the game made meanwhile is kept, and that counts as done).
    virtual StorageResult createDefault(const std::string& name, const std::string& bytes) {
        if (exists(name)) return {};
        return writeAtomic(name, bytes);
    }
};

enum class TouchMode { SinglePoint };

class App {
public:
    virtual ~App() = default;
    virtual void quit() = 0;
    virtual void keepAwake(bool on) = 0;
    virtual void setTouchMode(TouchMode) {}
    // What the system does with a key nobody prevented (Back leaves the app on a phone).
    virtual void defaultKeyAction(int /*key*/) {}
};

class Log {
public:
    virtual ~Log() = default;
    virtual void debug(const std::string& line) = 0;
};

// The ad network client, as the game sees it. A phone build puts the real network client behind it.
struct AdRequest {
    bool childDirected = false;
    bool nonPersonalized = false;
};

enum class BannerPosition { TopCenter };

class AdClient {
public:
    virtual ~AdClient() = default;
    virtual bool isSupported() = 0;
    virtual AdRequest makeRequest(bool childDirected, bool nonPersonalized) = 0;
    virtual void showBanner(const std::string& unitId, int width, int height, BannerPosition pos,
                            const AdRequest& request) = 0;
    virtual void loadInterstitial(const std::string& unitId, const AdRequest& request) = 0;
    // Returns at once whatever happens; shows the loaded interstitial over the game if there is one.
    virtual void showInterstitial() = 0;
};

// The handles one platform gives the game. The ad client is the one shared client of the app.
struct Platform {
    Clock* clock = nullptr;
    Random* random = nullptr;
    Sound* sound = nullptr;
    Storage* storage = nullptr;
    App* app = nullptr;
    Log* log = nullptr;
    AdClient* ads = nullptr;
};

}  // namespace wob
