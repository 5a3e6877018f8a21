#pragma once
// The window's sound: one-shot sounds on SDL2_mixer's channels. Silent (and harmless) while the audio is
// not open. The audio is opened on a thread of its own (finding no device can take a tenth of a
// second); until it is open the game's calls do nothing, and once it is they all come from the game's
// thread.
#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/platform.h"
#include "platform/common/peak_limiter.h"
#include "platform/sdl/channel_book.h"

namespace wob {

class MixerSound : public Sound {
public:
    explicit MixerSound(Log& log) : log_(log) {}
    ~MixerSound() override { closeAudio(); }
    MixerSound(const MixerSound&) = delete;
    MixerSound& operator=(const MixerSound&) = delete;

    void openInBackground();
    bool openAudio();
    void closeAudio();
    bool isOpen() const { return open_; }

    // Loads a WAV for the asset name, kept for the run; before the audio is open it is remembered and
    // loaded when it opens.
    void load(const std::string& asset, const std::string& path);

    Channel play(const std::string& asset) override;
    void stop(Channel ch) override;
    void stopAll() override;

private:
    void loadNow(const std::string& asset, const std::string& path);

    Log& log_;
    std::thread opener_;
    std::mutex mu_;  // the chunks and the pending sounds while the audio opens
    std::atomic<bool> open_{false};
    ChannelBook book_;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::map<std::string, std::string> pending_;
    // The mixer sums its channels at half their level (two full sounds then cannot clip in its sum);
    // the limiter on its output takes them back to their own level and keeps the sum under the ceiling.
    std::unique_ptr<PeakLimiter> limiter_;
};

}  // namespace wob
