// The monkey player across the whole game: a bounded run of a few seeds here; long runs by setting
// WOB_MONKEY_EVENTS (events per seed), WOB_MONKEY_SEEDS (how many seeds) or WOB_MONKEY_SEED (only that
// seed, to replay a failure; WOB_MONKEY_TRACE=1 prints every event as it is played).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "tests/game/fixture.h"
#include "tests/reliability/monkey.h"

using namespace wob;
using namespace wob::reliability;

namespace {

class MonkeyRun : public test::GameFixture {};

TEST_F(MonkeyRun, PlaysTheWholeGameWithoutBreakingARule) {
    // The sanitized build runs several times slower: fewer events there, the same seeds.
    const long events = envLong("WOB_MONKEY_EVENTS", kSanitized ? 3500 : 14000);
    const long only = envLong("WOB_MONKEY_SEED", 0);
    const long seeds = envLong("WOB_MONKEY_SEEDS", 5);
    long total = 0;
    std::set<std::string> entered, won, all;
    auto start = std::chrono::steady_clock::now();
    for (long s = only ? only : 1; s <= (only ? only : seeds); ++s) {
        std::filesystem::remove_all(dataDir);
        std::filesystem::create_directories(dataDir);
        MonkeyOptions o{WOB_CONTENT_DIR, dataDir, uint64_t(s)};
        o.flakyStorage = s % 3 == 0;  // every third seed on a device whose storage fails now and then
        // The seeds start in different places, so that a short run gets everywhere.
        static const char* kStarts[] = {"jp_menu2", "", "jp_menu3", "pz10", "dp8"};
        o.startAt = kStarts[s % 5];
        Monkey m(o);
        bool ok = m.run(events);
        total += m.events();
        for (auto& [label, n] : m.entries) entered.insert(label);
        for (auto& [label, n] : m.won) won.insert(label);
        for (auto& label : m.game().manifest->timeline) all.insert(label);
        std::printf("seed %ld: %s\n", s, m.summary().c_str());
        std::fflush(stdout);
        ASSERT_TRUE(ok) << m.failure();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld events in %.1f s (%.0f a second); %zu of %zu screens entered, %zu won; never entered:", total, secs,
                total / secs, entered.size(), all.size(), won.size());
    for (auto& label : all)
        if (!entered.count(label)) std::printf(" %s", label.c_str());
    std::printf("\n");
}

// The monkey for a long while with resident memory sampled. It never taps Exit here, so one game runs
// the whole time. After a warm-up (every texture decoded, the first screens played), what stays resident
// when the transient things are gone (a big board's composed pieces) does not grow: the lowest sample of
// the second half is within a bound of the lowest of the first. WOB_SOAK_EVENTS sets the length.
TEST_F(MonkeyRun, ResidentMemoryStaysFlatInALongRun) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose";
    const long events = envLong("WOB_SOAK_EVENTS", 50000);
    const long every = std::max(1L, events / 40);
    const long warmUp = events / 5;
    MonkeyOptions o{WOB_CONTENT_DIR, dataDir, uint64_t(envLong("WOB_SOAK_SEED", 7))};
    o.neverExit = true;
    Monkey m(o);
    m.game().library->preload();
    std::vector<size_t> samples;  // after the warm-up
    m.afterEvent = [&](long e) {
        if (e > warmUp && e % every == 0) samples.push_back(residentBytes());
    };
    ASSERT_TRUE(m.run(events)) << m.failure();
    ASSERT_GE(samples.size(), 8u);
    const size_t half = samples.size() / 2;
    const size_t floor1 = *std::min_element(samples.begin(), samples.begin() + long(half));
    const size_t floor2 = *std::min_element(samples.begin() + long(half), samples.end());
    const size_t peak = *std::max_element(samples.begin(), samples.end());
    auto mb = [](size_t b) { return double(b) / 1048576.0; };
    std::printf("soak: %s\nresident memory after %ld warm-up events: %.1f MB at the start, %.1f MB at the end, lowest "
                "%.1f MB then %.1f MB, highest %.1f MB\n",
                m.summary().c_str(), warmUp, mb(samples.front()), mb(samples.back()), mb(floor1), mb(floor2), mb(peak));
    // A leak of a few hundred bytes an event would lift the floor by megabytes over a long run.
    EXPECT_LT(mb(floor2), mb(floor1) + 8) << "what stays resident grew";
}

}  // namespace
