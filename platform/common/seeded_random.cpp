/*
 * Hands out the queued values first, then the generator's output scaled to a fraction.
 */
#include "platform/common/seeded_random.h"

namespace wob {

uint64_t SeededRandom::systemSeed() {
    std::random_device device;
    // One device call gives 32 bits, so two fill the seed.
    return uint64_t(device()) << 32 | device();
}

double SeededRandom::next() {
    if (!queued.empty()) {
        double v = queued.front();
        queued.pop_front();
        return v;
    }
    // 53 random bits: uniform in [0, 1), never 1.
    return double(gen_() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace wob
