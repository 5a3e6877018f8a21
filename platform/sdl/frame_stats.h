#pragma once
// Frame-time measurements of a run: the time each frame's work took and how much of the run was spent
// waiting, reported as one line of JSON.
#include <string>
#include <vector>

namespace wob {

class FrameStats {
public:
    void addFrame(double seconds) { frames_.push_back(seconds); }
    void addIdle(double seconds) { idle_ += seconds; }
    size_t frames() const { return frames_.size(); }
    double idle() const { return idle_; }
    // The frame time at quantile q in [0, 1] (nearest rank), in seconds; 0 without frames.
    double quantile(double q) const;
    // {"frames": N, "p50_ms": .., "p90_ms": .., "p99_ms": .., "max_ms": .., "idle_share": ..}
    std::string json(double wallSeconds) const;

private:
    std::vector<double> frames_;
    double idle_ = 0;
};

}  // namespace wob
