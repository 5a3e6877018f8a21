#pragma once
// The bookkeeping behind sound channel handles. The mixer reuses its channels; each start of a sound on
// a mixer channel bumps that channel's generation, and a handle carries both, so a handle only ever
// names the one playback it was given for.
#include <optional>
#include <vector>

#include "engine/platform.h"

namespace wob {

class ChannelBook {
public:
    explicit ChannelBook(int channels = 0) { resize(channels); }
    void resize(int channels);
    int size() const { return int(gens_.size()); }

    // A new playback started on mixer channel `mix` (0 <= mix < size()); its handle.
    Channel issue(int mix);
    // The mixer channel of the handle while it is that channel's latest playback; nothing for the empty
    // channel, a stale handle or one this book never issued.
    std::optional<int> mixerChannel(Channel ch) const;

private:
    static constexpr int kMixBits = 16;
    std::vector<uint64_t> gens_;
};

}  // namespace wob
