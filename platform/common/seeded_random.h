#pragma once
// The game's random source on every platform: a 64-bit Mersenne Twister, seeded by the headless runner
// with the seed asked for (so a run can be repeated) and by the window and the browser from the
// system's entropy.
#include <cstdint>
#include <deque>
#include <random>

#include "engine/platform.h"

namespace wob {

class SeededRandom : public Random {
public:
    explicit SeededRandom(uint64_t seed = 1) : gen_(seed) {}
    // A seed from the system's entropy, for play that is not to be repeated.
    static uint64_t systemSeed();
    double next() override;
    // Values handed out before the generator's own, for tests that need a given draw.
    std::deque<double> queued;

private:
    std::mt19937_64 gen_;
};

}  // namespace wob
