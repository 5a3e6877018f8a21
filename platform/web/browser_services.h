#pragma once
// The browser's services to the game, each on the page's functions (platform/web/browser_calls.h):
// the clock, the console, the ad network's web tags, WebAudio sound, the slot files in IndexedDB, and
// the app (quitting, the wake lock). The web platform (platform/web/web_platform_impl.h) holds one of
// each.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "engine/platform.h"
#include "platform/web/browser_calls.h"

namespace wob {

class BrowserClock : public Clock {
public:
    double now() const override { return emscripten_get_now() / 1000.0; }
};

class ConsoleLog : public Log {
public:
    void debug(const std::string& line) override { wob_log_debug(line.c_str()); }
};

// The ad network's web tags (platform/web/wob_ads.js), behind the child-directed gate. The page's
// ads.json holds the settings' values (the holders get their names, app/web_main.cpp); supported only
// once they are read and the network's loader has come. The request flags map onto the tags the page
// sets for every request before the loader is added, so only child-directed, non-personalised
// requests get here.
class WebAds : public AdClient {
public:
    std::function<std::string()> screen;         // the screen shown, that a placement is named after
    std::function<void(int width)> bannerAdded;  // the banner's box is over the canvas: place it

    bool isSupported() override { return wob_ads_ready() != 0; }
    AdRequest makeRequest(bool childDirected, bool nonPersonalized) override { return {childDirected, nonPersonalized}; }
    void showBanner(const std::string&, int w, int h, BannerPosition, const AdRequest&) override {
        if (wob_ads_banner(w, h, screen().c_str()) && bannerAdded) bannerAdded(w);
    }
    void loadInterstitial(const std::string&, const AdRequest&) override { preloaded = wob_ads_preload() != 0; }
    // An ad break named after the screen being left; the network shows one when it has one ready.
    void showInterstitial() override {
        if (preloaded) wob_ads_break(screen().c_str());
    }

private:
    bool preloaded = false;
};

// WebAudio one-shots. The browser side hands out a new channel id for every playback and never reuses
// one, so a stale handle stops nothing.
class WebSound : public Sound {
public:
    bool open = false;
    Channel play(const std::string& asset) override {
        if (!open) return {};
        return {uint64_t(wob_sound_play(asset.c_str()))};
    }
    void stop(Channel ch) override {
        if (open && !ch.empty()) wob_sound_stop(double(ch.id));
    }
    void stopAll() override {
        if (open) wob_sound_stop_all();
    }
};

// The app's files, read from IndexedDB before start and written through on every write.
class WebStorage : public Storage {
public:
    bool exists(const std::string& name) override { return validName(name) && wob_store_size(name.c_str()) >= 0; }
    std::optional<std::string> read(const std::string& name, std::string* error) override {
        if (!validName(name)) {
            if (error) *error = "not a file name";
            return std::nullopt;
        }
        int n = wob_store_size(name.c_str());
        if (n < 0) {
            if (error) *error = "no such file";
            return std::nullopt;
        }
        std::string bytes(std::min(size_t(n), kReadLimit), '\0');
        if (!bytes.empty()) wob_store_read(name.c_str(), reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size()));
        return bytes;
    }
    StorageResult writeAtomic(const std::string& name, const std::string& bytes) override { return write(name, bytes, false); }
    // Never over what another tab of the game put in the store meanwhile.
    StorageResult createDefault(const std::string& name, const std::string& bytes) override {
        if (exists(name)) return {};
        return write(name, bytes, true);
    }

private:
    StorageResult write(const std::string& name, const std::string& bytes, bool onlyIfMissing) {
        if (!validName(name)) return {false, "not a file name"};
        if (!wob_store_write(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), onlyIfMissing))
            return {false, "no IndexedDB in this browser: kept for this visit only"};
        return {};
    }
    static bool validName(const std::string& n) {
        return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
    }
};

class WebApp : public App {
public:
    bool quitRequested = false;
    void quit() override {
        if (quitRequested) return;
        quitRequested = true;
        wob_quit();
    }
    void keepAwake(bool on) override { wob_keep_awake(on ? 1 : 0); }
};

}  // namespace wob
