/*
 * Plays loaded sounds on mixer channels and runs their sum through a limiter. A background thread
 * opens the device, loads the sounds that were waiting, then sets open_. The load, play and stop
 * calls test that flag: before it is set, load only records the path and the others do nothing.
 * Closing joins the thread first, so nothing is torn down while still being set up.
 */
#include "platform/sdl/mixer_sound.h"

#include <algorithm>

#include "engine/read_file.h"

namespace wob {

namespace {
constexpr int kMixChannels = 32;
constexpr int kMixVolume = MIX_MAX_VOLUME / 2;                     // each channel's share of the sum
// With MIX_MAX_VOLUME at 128 each channel plays at 64, and this gain is 2: two samples of 20000
// sum to 20000 in the mixer and reach the limiter's gain as 40000, not clipped beforehand.
constexpr float kMakeUp = float(MIX_MAX_VOLUME) / float(kMixVolume);  // given back on the output
}

void MixerSound::openInBackground() {
    // A finished opener stays joinable until closeAudio() joins it, so a failed opening is not
    // tried again before then.
    if (opener_.joinable() || open_) return;
    opener_ = std::thread([this] {
        openAudio();
        SDL_TLSCleanup();  // what SDL kept for this thread (its error messages) goes with it
    });
}

bool MixerSound::openAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_.debug(std::string("no audio, sound is off: ") + SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        log_.debug(std::string("audio unavailable, sound is off: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);  // nothing to play on: no device watcher either
        return false;
    }
    // Held to the end, so a load() arriving meanwhile waits, then finds open_ set and loads
    // directly instead of adding to a list already emptied.
    std::lock_guard lk(mu_);
    book_.resize(Mix_AllocateChannels(kMixChannels));
    int rate = 0, channels = 0;
    Uint16 format = 0;
    // The callback treats the stream as 16-bit samples; in another format the channels keep full
    // volume and no limiter runs.
    if (Mix_QuerySpec(&rate, &format, &channels) && format == AUDIO_S16SYS) {
        limiter_ = std::make_unique<PeakLimiter>(rate, channels, PeakLimiter::kCeiling);
        Mix_Volume(-1, kMixVolume);
        Mix_SetPostMix(
            [](void* self, Uint8* stream, int len) {
                auto* limiter = static_cast<MixerSound*>(self)->limiter_.get();
                // For stereo, 4096 bytes / (2 * 2) gives 1024 frames.
                const size_t frames = size_t(len) / (sizeof(int16_t) * size_t(std::max(1, limiter->channels())));
                limiter->process(reinterpret_cast<int16_t*>(stream), frames, kMakeUp);
            },
            this);
    }
    for (auto& [asset, path] : pending_) loadNow(asset, path);
    pending_.clear();
    // Set last: play() takes no lock and relies on this flag to see the chunks and the book
    // complete.
    open_ = true;
    return true;
}

void MixerSound::closeAudio() {
    if (opener_.joinable()) opener_.join();
    if (!open_) return;
    Mix_HaltChannel(-1);
    for (auto& [asset, chunk] : chunks_) Mix_FreeChunk(chunk);
    chunks_.clear();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    // Freed only after the callback is removed and the device closed, since the audio thread uses
    // it.
    limiter_.reset();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
}

void MixerSound::load(const std::string& asset, const std::string& path) {
    std::lock_guard lk(mu_);
    if (!open_) {
        pending_[asset] = path;
        return;
    }
    loadNow(asset, path);
}

Channel MixerSound::play(const std::string& asset) {
    if (!open_) return {};
    auto it = chunks_.find(asset);
    if (it == chunks_.end()) return {};
    int mix = Mix_PlayChannel(-1, it->second, 0);
    if (mix < 0) return {};  // every channel busy
    return book_.issue(mix);
}

void MixerSound::stop(Channel ch) {
    if (!open_) return;
    if (auto mix = book_.mixerChannel(ch); mix && Mix_Playing(*mix)) Mix_HaltChannel(*mix);
}

void MixerSound::stopAll() {
    if (open_) Mix_HaltChannel(-1);
}

void MixerSound::loadNow(const std::string& asset, const std::string& path) {
    // Read as all content is (a plain file only, never waited on), then handed to the mixer.
    std::string bytes, why;
    // The bytes need to live only through this call, which decodes them into the chunk's own
    // buffer; the 1 makes it free the SDL_RWops too.
    Mix_Chunk* chunk = readFile(path, bytes, &why) ? Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1) : nullptr;
    if (!chunk) {
        log_.debug("cannot load sound " + asset + " from " + path + ": " + (why.empty() ? Mix_GetError() : why));
        return;
    }
    auto it = chunks_.find(asset);
    if (it != chunks_.end()) {
        // The old chunk may still be playing: stop its channels before freeing it.
        for (int i = 0; i < book_.size(); ++i)
            if (Mix_GetChunk(i) == it->second) Mix_HaltChannel(i);
        Mix_FreeChunk(it->second);
    }
    chunks_[asset] = chunk;
}

}  // namespace wob
