#pragma once
// The last stage of the sound output: it keeps the sum of every sound playing at once under a ceiling
// (the win's piece-placed sound and its jingle start together), and leaves a sound playing alone as it
// is. It looks a little ahead (the output is that much later) so the gain is down before a peak
// arrives, and comes back up slowly, so it neither clips nor pumps.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace wob {

class PeakLimiter {
public:
    // `ceiling` is the highest sample value let out (1 is full scale); `channels` interleaved.
    PeakLimiter(int sampleRate, int channels, double ceiling);

    // Limits interleaved frames in place, `gain` applied first (the headroom the mixing left). The
    // ceiling of the output the sound is heard on: 1 dB under full scale.
    static constexpr double kCeiling = 0.8855;  // -1.05 dBFS, so 16-bit rounding stays under -1
    void process(float* samples, size_t frames, float gain = 1);
    void process(int16_t* samples, size_t frames, float gain = 1);

    double ceiling() const { return ceiling_; }
    size_t latencyFrames() const { return lookahead_; }
    int channels() const { return channels_; }

private:
    float next(float need);  // the gain for the frame leaving the delay, given the new frame's need

    int channels_;
    double ceiling_;
    size_t lookahead_;
    float release_;                 // how far the gain may rise a frame, as a share of what is left
    std::vector<float> delay_;      // the last `lookahead_` frames, interleaved, oldest first (a ring)
    size_t at_ = 0;                 // the ring's oldest frame
    std::deque<std::pair<size_t, float>> minima_;  // the lowest needs of the frames in the delay
    std::vector<float> held_;       // the held-down gain of the last lookahead_ + 1 frames (a ring)
    double heldSum_ = 0;
    size_t count_ = 0;
    float gain_ = 1;
    std::vector<float> scratch_;  // 16-bit frames as floats, kept between calls
};

}  // namespace wob
