#include "tests/reliability/monkey.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/headless/recording_ads.h"

namespace wob::reliability {

uint64_t MonkeyRandom::next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double MonkeyRandom::real() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

int MonkeyRandom::below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }

size_t residentBytes() {
    std::ifstream in("/proc/self/statm");
    size_t pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

long envLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return end && *end == '\0' ? n : fallback;
}

std::optional<std::string> WatchedStorage::read(const std::string& name, std::string* error) {
    if (flaky_ && flaky_->chance(0.1)) {
        ++faults;
        if (error) *error = std::strerror(EIO);
        return std::nullopt;
    }
    return disk_.read(name, error);
}

StorageResult WatchedStorage::writeAtomic(const std::string& name, const std::string& bytes) {
    ++writes_;
    double r = flaky_ ? flaky_->real() : 1;
    if (r < 0.15) {
        ++faults;
        return {false, std::string("write: ") + std::strerror(ENOSPC)};
    }
    if (r < 0.25) {
        ++faults;
        disk_.beforeRename = [](const std::string&) { return false; };
        StorageResult res = disk_.writeAtomic(name, bytes);
        disk_.beforeRename = nullptr;
        return res;
    }
    return disk_.writeAtomic(name, bytes);
}

Monkey::Monkey(MonkeyOptions o) : opt_(std::move(o)), rng_(opt_.seed), flaky_(opt_.seed ^ 0x5eed) {
    soundOwned_ = std::make_unique<QuietSound>();
    sound_ = soundOwned_.get();
    launch();
    if (!opt_.startAt.empty()) {
        game_->skipIntro();
        game_->root()->moveTo(opt_.startAt);
        game_->frame();
    }
    // Whatever the folder held before the game first ran, and the files that first launch made.
    held_.assign(ProgressStore::kSlots + 1, std::nullopt);
    for (int n = 1; n <= ProgressStore::kSlots; ++n) held_[size_t(n)] = game_->storage->read(ProgressStore::fileName(n));
    writesChecked_ = writes_;
}

Monkey::~Monkey() = default;

void Monkey::launch() {
    game_.reset();
    HeadlessOptions o;
    o.contentDir = opt_.contentDir;
    o.dataDir = opt_.dataDir;
    o.seed = opt_.seed * 1000003ull + uint64_t(launches);
    o.supportedAds = opt_.seed % 2 == 0;  // half the seeds on a device that shows ads
    game_ = std::make_unique<HeadlessGame>(o);
    game_->platform.sound = sound_;
    if (storage_) storageFaults_ += storage_->faults;
    storage_ = std::make_unique<WatchedStorage>(*game_->storage, writes_, opt_.flakyStorage ? &flaky_ : nullptr);
    game_->platform.storage = storage_.get();
    std::string err;
    if (!game_->load(&err)) {
        std::fprintf(stderr, "monkey: the game does not load: %s\n", err.c_str());
        std::abort();
    }
    if (!timeline_) timeline_ = buildRootTimeline(*game_->manifest);
    game_->onScreen = [this](const std::string& label) { ++entries[label]; };
    game_->start();
    titleSeen_ = false;
    logged_ = 0;
    pending_.clear();
    ++launches;
}

std::string Monkey::summary() const {
    std::ostringstream s;
    std::set<std::string> seen;
    for (auto& [label, n] : entries)
        if (n > 0) seen.insert(label);
    s << done_ << " events, " << launches << " launches, " << wins << " wins, " << seen.size() << " of "
      << (timeline_ ? timeline_->labels.size() : 0) << " screens entered, " << hinted << " hinted gestures, "
      << fastTaps << " one-frame taps, " << cancels << " lost pointers, " << pauses << " pauses";
    s << "; " << won.size() << " screens won";
    if (opt_.flakyStorage) s << "; " << storageFaults_ + (storage_ ? storage_->faults : 0) << " storage faults";
    if (timeline_ && seen.size() < timeline_->labels.size()) {
        s << "; never entered:";
        for (auto& [label, f] : timeline_->labels)
            if (!seen.count(label)) s << " " << label;
    }
    return s.str();
}

// ---- choosing what the toddler does ----

std::vector<DisplayObject*> Monkey::targets() {
    std::vector<DisplayObject*> out;
    std::function<void(DisplayObject*)> walk = [&](DisplayObject* o) {
        if (!o->visible() || !o->mouseEnabled() || o->isMask()) return;
        if (!o->name().empty() && o != game_->stage.root()) {
            Rect b = o->stageBounds();
            if (b.w > 1 && b.h > 1 && b.x + b.w > 0 && b.y + b.h > 0 && b.x < Stage::kWidth && b.y < Stage::kHeight)
                out.push_back(o);
        }
        for (auto& c : o->children()) walk(c.get());
    };
    if (game_->stage.root()) walk(game_->stage.root());
    return out;
}

void Monkey::gesture(Point from, Point to) {
    pending_.push_back({Input::Down, from.x, from.y});
    // A finger that begins to slide moves a pixel or two first.
    pending_.push_back({Input::Move, from.x + rng_.between(-2, 2), from.y + rng_.between(-2, 2)});
    const int steps = 1 + rng_.below(12);
    for (int i = 1; i <= steps; ++i) {
        double u = double(i) / steps;
        // A child's finger wobbles on the way.
        double wob = i == steps ? 0 : rng_.between(-6, 6);
        pending_.push_back({Input::Move, from.x + (to.x - from.x) * u + wob, from.y + (to.y - from.y) * u + wob});
        if (rng_.chance(0.15)) pending_.push_back({Input::Wait, 0, 0, Key::Other, rng_.between(0, 0.3)});
    }
    double r = rng_.real();
    if (r < 0.9) pending_.push_back({Input::Up, to.x, to.y});
    else if (r < 0.95) pending_.push_back({Input::Cancel});
    else pending_.push_back({Input::Pause, 0, 0, Key::Other, rng_.between(1, 120)});
}

void Monkey::plan() {
    Stage& st = game_->stage;
    auto anywhere = [&] {
        return Point{rng_.between(-20, Stage::kWidth + 20), rng_.between(-20, Stage::kHeight + 20)};
    };
    if (st.pointerHeld()) {
        // A finger is down: it slides, lifts, is lost, or just rests there.
        double r = rng_.real();
        Point p{st.pointerX(), st.pointerY()};
        if (r < 0.5) {
            Point to = rng_.chance(0.2) ? anywhere() : Point{p.x + rng_.between(-60, 60), p.y + rng_.between(-60, 60)};
            pending_.push_back({Input::Move, to.x, to.y});
        } else if (r < 0.8) {
            pending_.push_back({Input::Up, p.x, p.y});
        } else if (r < 0.85) {
            pending_.push_back({Input::Cancel});
        } else if (r < 0.87) {
            pending_.push_back({Input::Pause, 0, 0, Key::Other, rng_.between(1, 120)});
        } else if (r < 0.92) {
            pending_.push_back({Input::HardKey, 0, 0, rng_.chance(0.5) ? Key::Back : Key::Menu});
        } else {
            pending_.push_back({Input::Wait, 0, 0, Key::Other, rng_.between(0, 0.5)});
        }
        return;
    }
    // Now and then the child settles down to play for a while, then goes wild again.
    if (--moodLeft_ <= 0) {
        playful_ = !playful_;
        moodLeft_ = playful_ ? 100 + rng_.below(1200) : 50 + rng_.below(600);
    }
    double r = rng_.real();
    auto tapControl = [&](DisplayObject* o) {
        Point p = grabPoint(o).value_or(Point{o->stageBounds().x + o->stageBounds().w / 2,
                                              o->stageBounds().y + o->stageBounds().h / 2});
        pending_.push_back({Input::Down, p.x, p.y});
        Input up{Input::Up, p.x, p.y};
        up.control = o->name();
        pending_.push_back(up);
    };
    if (playful_ && streak_ >= boredAfter_) {
        // Bored after a few wins in a row: a way back to something else, as soon as one is shown.
        for (auto* o : targets())
            if (o->name().rfind("btn_kembali", 0) == 0) {
                tapControl(o);
                streak_ = 0;
                boredAfter_ = 3 + rng_.below(14);
                return;
            }
    }
    if (playful_ && r < 0.9) {
        if (auto h = hint(*game_->root())) {
            ++hinted;
            gesture(h->from, h->to);
            return;
        }
        // Nothing to place now: a button that leads on (seldom a way back), or anything at all.
        auto ts = targets();
        std::vector<DisplayObject*> onward;
        for (auto* o : ts)
            if (o->name().rfind("btn_", 0) == 0 && o->name() != "btn_keluar" &&
                (o->name().rfind("btn_kembali", 0) != 0 || rng_.chance(0.2)))
                onward.push_back(o);
        if (!onward.empty() && rng_.chance(0.5)) {
            // A curious child: a button whose screen it has seen least (or not yet) is the likeliest.
            const std::string here = game_->screen();
            std::vector<double> weight;
            double sum = 0;
            for (auto* o : onward) {
                auto it = leadsTo_.find({here, o->name()});
                const double seen = it == leadsTo_.end() ? 0 : double(entries[it->second]);
                weight.push_back(1.0 / ((1 + seen) * (1 + seen)));
                sum += weight.back();
            }
            size_t pick = 0;
            for (double x = rng_.real() * sum; pick + 1 < onward.size() && x >= weight[pick]; ++pick) x -= weight[pick];
            tapControl(onward[pick]);
            return;
        }
        r = rng_.real();  // nothing useful to do: anything at all
    }
    if (r < 0.35) {
        if (auto h = hint(*game_->root())) {
            ++hinted;
            // Mostly all the way; now and then it lets go short of the place or a little beside it.
            Point to = h->to;
            if (rng_.chance(0.1)) to = {to.x + rng_.between(-40, 40), to.y + rng_.between(-40, 40)};
            gesture(h->from, to);
            return;
        }
        r = rng_.between(0.35, 1);  // nothing to hint here: something else
    }
    if (r < 0.6) {
        auto ts = targets();
        if (ts.empty()) {
            pending_.push_back({Input::Wait, 0, 0, Key::Other, rng_.between(0, 0.5)});
            return;
        }
        DisplayObject* o = ts[size_t(rng_.below(int(ts.size())))];
        // Exit ends the game; the toddler finds it less often than the rest.
        if (o->name() == "btn_keluar" && !rng_.chance(0.15)) o = ts[size_t(rng_.below(int(ts.size())))];

        Point p = grabPoint(o).value_or(Point{o->stageBounds().x + o->stageBounds().w / 2,
                                              o->stageBounds().y + o->stageBounds().h / 2});
        if (rng_.chance(0.25)) {
            pending_.push_back({Input::FastTap, p.x, p.y});
        } else if (rng_.chance(0.3)) {
            gesture(p, anywhere());  // takes it and drags it off somewhere
        } else {
            pending_.push_back({Input::Down, p.x, p.y});
            if (rng_.chance(0.3)) pending_.push_back({Input::Wait, 0, 0, Key::Other, rng_.between(0, 0.4)});
            Input up{Input::Up, p.x, p.y};
            up.control = o->name();
            pending_.push_back(up);
        }
    } else if (r < 0.7) {
        Point p = anywhere();
        pending_.push_back({Input::Down, p.x, p.y});
    } else if (r < 0.74) {
        // A flurry of taps all over the screen.
        for (int i = 0, n = 2 + rng_.below(6); i < n; ++i) {
            Point p = anywhere();
            pending_.push_back({Input::FastTap, p.x, p.y});
        }
    } else if (r < 0.79) {
        pending_.push_back({Input::HardKey, 0, 0, Key::Back});
    } else if (r < 0.82) {
        pending_.push_back({Input::HardKey, 0, 0, Key::Menu});
    } else if (r < 0.83) {
        pending_.push_back({Input::Pause, 0, 0, Key::Other, rng_.between(1, 300)});
    } else {
        double s = rng_.chance(0.6) ? 1.0 / Stage::kTickRate : rng_.chance(0.8) ? rng_.between(0, 0.6) : rng_.between(0.5, 4);
        pending_.push_back({Input::Wait, 0, 0, Key::Other, s});
    }
}

static std::string fmt(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

std::string Monkey::perform(const Input& in) {
    HeadlessGame& g = *game_;
    Stage& st = g.stage;
    switch (in.type) {
        case Input::Down:
            if (st.pointerHeld()) return "press ignored (a finger is already down)";
            g.press(in.x, in.y);
            return "press " + fmt(in.x) + "," + fmt(in.y);
        case Input::Move:
            // A touch screen reports moves only while a finger is down.
            if (!st.pointerHeld()) return "move ignored (no finger down)";
            g.move(in.x, in.y);
            return "move " + fmt(in.x) + "," + fmt(in.y);
        case Input::Up:
            if (!st.pointerHeld()) return "release ignored (no finger down)";
            g.release(in.x, in.y);
            return "release " + fmt(in.x) + "," + fmt(in.y);
        case Input::FastTap:
            if (st.pointerHeld()) return "tap ignored (a finger is already down)";
            ++fastTaps;
            st.pointerDown(in.x, in.y);
            st.pointerUp(in.x, in.y);
            g.frame();
            return "one-frame tap " + fmt(in.x) + "," + fmt(in.y);
        case Input::Cancel:
            ++cancels;
            st.pointerCancel();
            g.frame();
            return "pointer lost";
        case Input::Pause:
            // The app goes to the background: the pointer is lost, time passes without frames.
            ++pauses;
            st.pointerCancel();
            g.frame();
            g.clock.advance(in.seconds);
            g.frame();
            return "paused for " + fmt(in.seconds) + " s";
        case Input::HardKey:
            g.key(in.key);
            return in.key == Key::Back ? "key Back" : "key Menu";
        case Input::Wait: {
            int frames = std::max(1, int(std::lround(in.seconds * Stage::kTickRate)));
            for (int i = 0; i < frames; ++i) g.frame();
            return "wait " + std::to_string(frames) + " frames";
        }
    }
    return "";
}

bool Monkey::run(long events) {
    for (long i = 0; i < events; ++i) {
        if (pending_.empty()) plan();
        Input in = pending_.front();
        pending_.pop_front();
        const std::string before = game_->screen();
        std::string what = perform(in);
        ++done_;
        std::string where = game_->screen();
        if (!in.control.empty() && where != before) leadsTo_[{before, in.control}] = where;
        if (std::getenv("WOB_MONKEY_TRACE")) std::fprintf(stderr, "#%ld [%s] %s\n", done_, where.c_str(), what.c_str());
        recent_.push_back("#" + std::to_string(done_) + " [" + (where.empty() ? "intro" : where) + "] " + what);
        if (recent_.size() > 40) recent_.pop_front();
        auto problems = check();
        if (!problems.empty()) {
            std::ostringstream s;
            s << "monkey seed " << opt_.seed << " broke a rule at event " << done_ << ":\n";
            for (auto& p : problems) s << "  - " << p << "\n";
            s << "the events before it:\n";
            for (auto& r : recent_) s << "  " << r << "\n";
            s << "replay: WOB_MONKEY_SEED=" << opt_.seed << " WOB_MONKEY_EVENTS=" << done_
              << " reliability_tests --gtest_filter='Monkey.*'\n";
            failure_ = s.str();
            return false;
        }
        long jingles = sound_->plays.count("yey") ? sound_->plays.at("yey") : 0;
        if (jingles > wins) {
            ++won[where];
            ++streak_;
        }
        wins = jingles;
        if (afterEvent) afterEvent(done_);
        // The title's Exit quits: the child starts the game again (or, in a run that keeps one game,
        // the quit is not carried out).
        if (game_->quitRequested()) {
            if (opt_.neverExit) game_->app.quits = 0;
            else launch();
        }
        // The recording rig keeps what it saw; a long run must not pile it up.
        if (game_->ads->calls.size() > 1000) game_->ads->calls.clear();
        if (game_->log.lines.size() > 1000) {
            game_->log.lines.clear();
            logged_ = 0;
        }
    }
    return true;
}

// ---- the rules ----

std::vector<std::string> Monkey::check() {
    std::vector<std::string> problems;
    HeadlessGame& g = *game_;
    const std::string screen = g.screen();
    if (screen.empty()) {
        // Only the intro stands between the labelled screens' start and the title.
        if (titleSeen_) problems.push_back("no screen of the table is shown (frame " +
                                           std::to_string(g.root()->timeline().currentFrame()) + ")");
    } else if (!timeline_->labels.count(screen)) {
        problems.push_back("\"" + screen + "\" is not a screen of the table");
    } else {
        titleSeen_ = true;
    }
    checkContent(problems);
    // No piece follows a pointer that is not down.
    if (auto* d = g.stage.dragTarget(); d && !g.stage.pointerHeld())
        problems.push_back((d->name().empty() ? "an object" : d->name()) + " follows the pointer, but no finger is down");
    for (auto& p : invariants(*g.root())) problems.push_back(p);
    checkProgress(problems);
    // On a sound device the only thing the game ever logs is that a slot file is there already.
    for (; logged_ < g.log.lines.size(); ++logged_) {
        const std::string& l = g.log.lines[logged_];
        if (!opt_.flakyStorage && !(l.rfind("data p", 0) == 0 && l.size() > 15 && l.compare(l.size() - 10, 10, " sudah ada") == 0))
            problems.push_back("the game logged \"" + l + "\"");
    }
    return problems;
}

void Monkey::checkContent(std::vector<std::string>& problems) {
    HeadlessGame& g = *game_;
    Clip& tl = g.root()->timeline();
    const int f = tl.currentFrame();
    const std::string screen = g.screen();
    // What the designer put on this frame: (name, symbol) -> how many.
    std::map<std::pair<std::string, std::string>, int> designed, shown;
    for (auto& cd : timeline_->children)
        if (cd.from <= f && f <= cd.to) ++designed[{cd.name, cd.symbol}];
    int boards = 0;
    for (auto& c : tl.children()) {
        const std::string& n = c->name();
        if (n.rfind("game_", 0) == 0) {
            // A jigsaw board belongs to its own puzzle screen and to nothing else.
            ++boards;
            if (screen != "js" + n.substr(5)) problems.push_back("the jigsaw board " + n + " is still on " + (screen.empty() ? "the intro" : screen));
            continue;
        }
        // What the game draws for a piece in the hand (its shadow, the glow of its place, sparkles)
        // belongs to the screen shown and goes with it.
        if (g.root()->feel().owns(c.get())) continue;
        auto key = std::make_pair(n, c->symbol());
        if (!designed.count(key)) {
            std::string from;
            for (auto& cd : timeline_->children)
                if (cd.name == n && cd.symbol == c->symbol()) {
                    for (auto& [label, lf] : timeline_->labels)
                        if (lf >= cd.from && lf <= cd.to) from = label;
                    if (!from.empty()) break;
                }
            problems.push_back((n.empty() ? "an unnamed " + c->symbol() : n) + (from.empty() ? " (added by code)" : " of " + from) +
                               " is still on " + (screen.empty() ? "the intro" : screen));
        } else if (++shown[key] > designed[key]) {
            problems.push_back(n + " is on " + screen + " more often than designed");
        }
    }
    if (boards > 1) problems.push_back(std::to_string(boards) + " jigsaw boards are on the display at once");
}

void Monkey::checkProgress(std::vector<std::string>& problems) {
    // The files can only change when the game writes; they are read again after every write it tries
    // and every few hundred events all the same.
    if (writes_ == writesChecked_ && done_ % 500 != 0) return;
    writesChecked_ = writes_;
    for (int n = 1; n <= ProgressStore::kSlots; ++n) {
        auto now = game_->storage->read(ProgressStore::fileName(n));
        auto& was = held_[size_t(n)];
        if (now == was) continue;
        if (now && *now == ProgressStore::kCompletedText) {
            was = "1";  // from now on it must stay so
            continue;
        }
        if (!was && now && *now == ProgressStore::kCreatedText) {
            was = "0";  // a missing slot, created by a later launch
            continue;
        }
        problems.push_back(ProgressStore::fileName(n) + " holds " + (now ? "\"" + *now + "\"" : "nothing") + ", it held " +
                           (was ? "\"" + *was + "\"" : "nothing"));
    }
}

}  // namespace wob::reliability
