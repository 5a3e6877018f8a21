#pragma once
// A fresh game on the headless platform with the real baked content and an empty private folder, as a
// new player would start it. Scenario tests drive it as a child would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "platform/headless/recording_ads.h"

namespace wob::test {

namespace fs = std::filesystem;

inline std::string freshDir(const std::string& tag) {
    static std::atomic<int> n{0};
    fs::path p = fs::temp_directory_path() /
                 ("wob-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class GameFixture : public ::testing::Test {
protected:
    std::string dataDir;
    std::unique_ptr<HeadlessGame> game;

    void SetUp() override { dataDir = freshDir("game"); }
    void TearDown() override {
        game.reset();
        fs::remove_all(dataDir);
    }
    // Launches the game (a new process, as far as the game can tell) on the same private folder.
    HeadlessGame& launch(uint64_t seed = 1, bool supportedAds = false) {
        game.reset();
        HeadlessOptions o;
        o.contentDir = WOB_CONTENT_DIR;
        o.dataDir = dataDir;
        o.seed = seed;
        o.supportedAds = supportedAds;
        game = std::make_unique<HeadlessGame>(o);
        std::string err;
        EXPECT_TRUE(game->load(&err)) << err;
        game->start();
        return *game;
    }
    // Launches and waits through the intro to the title.
    HeadlessGame& toTitle(uint64_t seed = 1, bool supportedAds = false) {
        launch(seed, supportedAds);
        EXPECT_TRUE(game->skipIntro());
        return *game;
    }
    // Straight to a screen, as the screen flow would reach it.
    HeadlessGame& toScreen(const std::string& label, uint64_t seed = 1) {
        toTitle(seed);
        game->root()->moveTo(label);
        game->frame();
        return *game;
    }
    // Progress slot n's file, named as the store names it (shell/progress.h owns the format).
    std::string slotPath(int n) const { return dataDir + "/" + ProgressStore::fileName(n); }
    std::string slot(int n) const { return readFile(slotPath(n)); }
    void writeSlot(int n, const std::string& bytes) const { writeFile(slotPath(n), bytes); }
    // Assets started since the last clear, in order.
    std::vector<std::string> played() const { return game->sound.played(); }
    DisplayObject* obj(const std::string& name) const { return game->find(name); }
    Point centre(const std::string& name) const {
        Rect b = game->find(name)->stageBounds();
        return {b.x + b.w / 2, b.y + b.h / 2};
    }
};

}  // namespace wob::test
