/*
 * Keeps no running summary: each quantile sorts its own copy of the recorded times, so a report
 * sorts four times and the recorded order stays.
 */
#include "platform/common/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace wob {

double FrameStats::quantileMs(double q) const {
    if (frames_.empty()) return 0;
    std::vector<int64_t> s = frames_;
    std::sort(s.begin(), s.end());
    double rank = std::ceil(std::clamp(q, 0.0, 1.0) * double(s.size()));
    // Rank counts from 1: 5 frames at q 0.5 give ceil(2.5) = 3, so index 2, the middle one; q 0
    // gives rank 0, held at index 0.
    size_t i = rank < 1 ? 0 : size_t(rank) - 1;
    return double(s[std::min(i, s.size() - 1)]) / 1000.0;
}

std::string FrameStats::json(double wallSeconds) const {
    double share = wallSeconds > 0 ? std::clamp(idle_ / wallSeconds, 0.0, 1.0) : 0;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"frames\": %zu, \"p50_ms\": %.3f, \"p90_ms\": %.3f, \"p99_ms\": %.3f, \"max_ms\": %.3f, "
                  "\"idle_share\": %.4f}",
                  frames_.size(), quantileMs(0.5), quantileMs(0.9), quantileMs(0.99), quantileMs(1.0), share);
    return buf;
}

}  // namespace wob
