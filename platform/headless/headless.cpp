/*
 * Simulates sound playback with no audio device, by giving each playback an end time on the
 * supplied clock. A sound is audible while its end lies ahead of now, so advancing the clock is
 * enough to finish it. Calls to play and stop are also logged in events_ and reported through
 * onEvent.
 */
#include "platform/headless/headless.h"

#include <algorithm>

namespace wob {

double RecordingSound::length(const std::string& asset) const {
    auto it = lengths_.find(asset);
    // An asset with no length set lasts half a second.
    return it == lengths_.end() ? 0.5 : it->second;
}

Channel RecordingSound::play(const std::string& asset) {
    Channel ch{next_++};
    double t = clock_.now();
    playbacks_[ch.id] = {asset, t, t + length(asset)};
    events_.push_back({Event::Play, t, asset, ch});
    if (onEvent) onEvent(events_.back());
    return ch;
}

void RecordingSound::stop(Channel ch) {
    double t = clock_.now();
    auto it = playbacks_.find(ch.id);
    std::string asset = it == playbacks_.end() ? "" : it->second.asset;
    // A sound that already ran out keeps its natural end, but the Stop event is still recorded,
    // with an empty asset for an unknown channel.
    if (it != playbacks_.end() && !it->second.stopped && it->second.end > t) {
        it->second.stopped = true;
        it->second.end = t;
    }
    events_.push_back({Event::Stop, t, asset, ch});
    if (onEvent) onEvent(events_.back());
}

void RecordingSound::stopAll() {
    double t = clock_.now();
    for (auto& [id, p] : playbacks_)
        if (!p.stopped && p.end > t) {
            p.stopped = true;
            p.end = t;
        }
    // One event covers the whole call, even when nothing was playing.
    events_.push_back({Event::StopAll, t, "", {}});
    if (onEvent) onEvent(events_.back());
}

bool RecordingSound::isPlaying(Channel ch) const {
    auto it = playbacks_.find(ch.id);
    return it != playbacks_.end() && it->second.end > clock_.now();
}

std::vector<std::string> RecordingSound::playingAssets() const {
    std::vector<std::string> out;
    // Ids rise with each play, so the map's order is start order.
    for (auto& [id, p] : playbacks_)
        if (p.end > clock_.now()) out.push_back(p.asset);
    return out;
}

std::vector<std::string> RecordingSound::played() const {
    std::vector<std::string> out;
    for (auto& e : events_)
        if (e.type == Event::Play) out.push_back(e.asset);
    return out;
}

bool writeScreenshot(const Image& frame, const std::string& path) { return savePng(frame, path); }

}  // namespace wob
