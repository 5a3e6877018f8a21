#pragma once
// A seeded monkey player: a toddler at the game. It taps whatever named thing is shown, presses, slides
// and lets go anywhere, drags things about (and now and then where the game's hint says a piece belongs,
// so that it wins levels and gets to every screen), taps so fast that press and release fall into one
// frame, presses Back and Menu, loses the pointer mid-drag, leaves the game paused for a while and quits
// from the title (the game is then launched again on the same folder). After every event it checks the
// rules the game must never break. The same seed plays the same game, event for event.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "shell/probe.h"

namespace wob::reliability {

// Built with AddressSanitizer (slower, and its allocator holds freed memory back).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// splitmix64: the same numbers on every machine and with every standard library.
class MonkeyRandom {
public:
    explicit MonkeyRandom(uint64_t seed) : s_(seed) {}
    uint64_t next();
    double real();              // [0, 1)
    int below(int n);           // [0, n), 0 when n <= 0
    bool chance(double p) { return real() < p; }
    double between(double a, double b) { return a + (b - a) * real(); }

private:
    uint64_t s_;
};

// A sound system that keeps nothing but a count of plays per asset, so a long run holds only what the
// game itself holds.
class QuietSound : public Sound {
public:
    Channel play(const std::string& asset) override {
        ++plays[asset];
        return Channel{++next_};
    }
    void stop(Channel) override {}
    void stopAll() override {}
    std::map<std::string, long> plays;

private:
    uint64_t next_ = 0;
};

// The game's storage, counting the writes it is asked for. On a flaky device some writes find the disk
// full, some renames fail (the temporary file is left, the slot keeps what it held) and some reads fail.
class WatchedStorage : public Storage {
public:
    WatchedStorage(FolderStorage& disk, long& writes, MonkeyRandom* flaky) : disk_(disk), writes_(writes), flaky_(flaky) {}
    bool exists(const std::string& name) override { return disk_.exists(name); }
    std::optional<std::string> read(const std::string& name, std::string* error) override;
    StorageResult writeAtomic(const std::string& name, const std::string& bytes) override;
    long faults = 0;

private:
    FolderStorage& disk_;
    long& writes_;
    MonkeyRandom* flaky_;
};

struct MonkeyOptions {
    std::string contentDir;
    std::string dataDir;
    uint64_t seed = 1;
    bool neverExit = false;     // the title's Exit is not carried out: one game for the whole run
    bool flakyStorage = false;  // storage fails now and then (see WatchedStorage)
    std::string startAt;        // a screen to jump to once the title is up (a short run reaches far)
};

class Monkey {
public:
    explicit Monkey(MonkeyOptions o);
    ~Monkey();

    // Plays `events` more events, checking the rules after each one; false at the first broken rule.
    bool run(long events);
    long events() const { return done_; }
    // Seed, event number, every rule broken, the events that led there and how to replay them.
    const std::string& failure() const { return failure_; }
    HeadlessGame& game() { return *game_; }
    // After every event (the soak samples memory here).
    std::function<void(long event)> afterEvent;

    // The rules, on the game as it stands now; each broken one as a sentence.
    std::vector<std::string> check();

    // What the run went through.
    std::map<std::string, long> entries;  // screen label -> times entered
    std::map<std::string, long> won;      // screen label -> times won
    long launches = 0, wins = 0 /* win jingles */, hinted = 0, cancels = 0, pauses = 0, fastTaps = 0;
    std::string summary() const;

private:
    struct Input {
        enum Type { Down, Move, Up, Cancel, FastTap, HardKey, Wait, Pause } type = Wait;
        double x = 0, y = 0;
        wob::Key key = wob::Key::Other;
        double seconds = 0;
        std::string control;  // the button a tap's release lets go of, to learn where it leads
    };
    void launch();
    void plan();  // chooses the next action: one input or a gesture of several
    std::string perform(const Input& in);
    void gesture(Point from, Point to);  // press, slide, then release (or lose the pointer)
    std::vector<DisplayObject*> targets();  // visible named things a finger could touch
    void checkContent(std::vector<std::string>& problems);
    void checkProgress(std::vector<std::string>& problems);

    MonkeyOptions opt_;
    MonkeyRandom rng_;
    MonkeyRandom flaky_;                      // when the flaky storage fails
    std::unique_ptr<QuietSound> soundOwned_;  // outlives every game it is lent to
    QuietSound* sound_ = nullptr;
    std::unique_ptr<HeadlessGame> game_;
    std::unique_ptr<WatchedStorage> storage_;
    long writes_ = 0, writesChecked_ = 0;  // saves the game tried, and how many the files were checked after
    long storageFaults_ = 0;               // of earlier launches
    std::deque<Input> pending_;
    std::map<std::pair<std::string, std::string>, std::string> leadsTo_;  // (screen, button) -> screen
    std::deque<std::string> recent_;  // the last events, for the failure report
    long done_ = 0;
    std::string failure_;
    bool playful_ = false;  // playing towards the win rather than anyhow
    long moodLeft_ = 0;     // actions until the mood changes
    long streak_ = 0, boredAfter_ = 8;  // wins in a row, and how many make the child want something else
    bool titleSeen_ = false;  // the intro is over for this launch
    size_t logged_ = 0;       // log lines checked
    // What each progress file held before the run; once "1" it must stay "1".
    std::vector<std::optional<std::string>> held_;
    std::shared_ptr<ClipDef> timeline_;  // the designed content of every screen
};

// Resident memory of this process in bytes (from /proc/self/statm).
size_t residentBytes();

// Whole numbers from the environment, or the default.
long envLong(const char* name, long fallback);

}  // namespace wob::reliability
