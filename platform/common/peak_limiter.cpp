#include "platform/common/peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace wob {

PeakLimiter::PeakLimiter(int sampleRate, int channels, double ceiling)
    : channels_(std::max(channels, 1)),
      ceiling_(ceiling),
      lookahead_(std::max<size_t>(1, size_t(sampleRate * 0.002))),  // 2 ms
      release_(float(1 - std::exp(-1.0 / (sampleRate * 0.08)))),     // back up over about 80 ms
      delay_(lookahead_ * channels_, 0.0f),
      held_(lookahead_ + 1, 1.0f),
      heldSum_(double(lookahead_ + 1)) {}

// The gain each frame needs (the ceiling over its peak, at most 1) is held down for as long as the
// frame is in the delay, and that held gain is averaged over the delay's length: each frame leaves the
// delay under an average of gains none of which is above its own need, so it is never over the
// ceiling, and the gain moves smoothly down to it.
float PeakLimiter::next(float need) {
    const size_t n = count_++;
    while (!minima_.empty() && minima_.back().second >= need) minima_.pop_back();
    minima_.emplace_back(n, need);
    while (minima_.front().first + lookahead_ < n) minima_.pop_front();
    const float target = minima_.front().second;
    gain_ = std::min(target, gain_ + (1 - gain_) * release_);
    float& slot = held_[n % held_.size()];
    heldSum_ += gain_ - slot;
    slot = gain_;
    return float(heldSum_ / double(held_.size()));
}

void PeakLimiter::process(float* samples, size_t frames, float gain) {
    const auto ceiling = float(ceiling_);
    for (size_t f = 0; f < frames; ++f) {
        float* in = samples + f * channels_;
        float peak = 0;
        for (int c = 0; c < channels_; ++c) peak = std::max(peak, std::fabs(in[c] * gain));
        const float g = next(peak > ceiling ? ceiling / peak : 1.0f);
        float* old = delay_.data() + at_ * channels_;
        for (int c = 0; c < channels_; ++c) {
            const float out = std::clamp(old[c] * g, -ceiling, ceiling);  // rounding never lets one past
            old[c] = in[c] * gain;
            in[c] = out;
        }
        at_ = (at_ + 1) % lookahead_;
    }
}

void PeakLimiter::process(int16_t* samples, size_t frames, float gain) {
    std::vector<float>& f = scratch_;
    f.resize(frames * channels_);
    for (size_t i = 0; i < f.size(); ++i) f[i] = samples[i] / 32768.0f;
    process(f.data(), frames, gain);
    for (size_t i = 0; i < f.size(); ++i) samples[i] = int16_t(std::lround(std::clamp(f[i] * 32768.0f, -32768.0f, 32767.0f)));
}

}  // namespace wob
