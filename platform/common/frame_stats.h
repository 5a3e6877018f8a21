#pragma once
// Frame-time measurements of a run: the time each frame's work took and how much of the run was spent
// waiting, reported as one line of JSON.
#include <cstdint>
#include <string>
#include <vector>

namespace wob {

class FrameStats {
public:
    void addFrame(int64_t micros) { frames_.push_back(micros); }
    void addIdle(double seconds) { idle_ += seconds; }
    size_t frames() const { return frames_.size(); }
    double idle() const { return idle_; }
    // The frame time at quantile q in [0, 1] (nearest rank), in milliseconds; 0 without frames.
    double quantileMs(double q) const;
    // {"frames": N, "p50_ms": .., "p90_ms": .., "p99_ms": .., "max_ms": .., "idle_share": ..}
    std::string json(double wallSeconds) const;

private:
    std::vector<int64_t> frames_;  // microseconds
    double idle_ = 0;
};

}  // namespace wob
