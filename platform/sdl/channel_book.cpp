/*
 * Packs a mixer channel and its generation into one handle, and turns away handles whose
 * generation has passed.
 */
#include "platform/sdl/channel_book.h"

namespace wob {

void ChannelBook::resize(int channels) { gens_.resize(channels > 0 ? size_t(channels) : 0, 0); }

Channel ChannelBook::issue(int mix) {
    // A larger number would spill into the generation bits.
    if (mix < 0 || mix >= size() || mix >= (1 << kMixBits)) return {};
    uint64_t gen = ++gens_[size_t(mix)];  // starts at 1, so a handle is never 0
    // Channel 3 on its second playback gives (2 << 16) | 3 = 131075.
    return {(gen << kMixBits) | uint64_t(mix)};
}

std::optional<int> ChannelBook::mixerChannel(Channel ch) const {
    if (ch.empty()) return std::nullopt;
    uint64_t mix = ch.id & ((uint64_t(1) << kMixBits) - 1);
    uint64_t gen = ch.id >> kMixBits;
    if (gen == 0 || mix >= gens_.size() || gens_[mix] != gen) return std::nullopt;
    return int(mix);
}

}  // namespace wob
