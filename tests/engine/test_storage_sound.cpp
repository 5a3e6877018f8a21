#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/headless/headless.h"

using namespace wob;
namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("wob-test-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Storage, WritesWholeFilesAndReadsThemBack) {
    TempDir d;
    FolderStorage s(d.path.string());
    EXPECT_FALSE(s.exists("p1.txt"));
    EXPECT_TRUE(s.writeAtomic("p1.txt", "0").ok);
    EXPECT_TRUE(s.exists("p1.txt"));
    EXPECT_EQ(s.read("p1.txt").value(), "0");
    std::string why;
    EXPECT_FALSE(s.read("p2.txt", &why).has_value());
    EXPECT_FALSE(why.empty());
    for (const char* bad : {"../x", "a/b", "", ".."}) EXPECT_FALSE(s.writeAtomic(bad, "1").ok) << bad;
    // A default made without waiting for the disk is written whole just the same, and refused alike.
    EXPECT_TRUE(s.createDefault("p3.txt", "0").ok);
    EXPECT_EQ(s.read("p3.txt").value(), "0");
    EXPECT_FALSE(fs::exists(d.path / "p3.txt.tmp"));
    for (const char* bad : {"../x", "a/b", "", ".."}) EXPECT_FALSE(s.createDefault(bad, "1").ok) << bad;
}

TEST(Storage, AWriteInterruptedBeforeTheRenameLeavesTheOldContent) {
    TempDir d;
    FolderStorage s(d.path.string());
    ASSERT_TRUE(s.writeAtomic("p7.txt", "0").ok);
    s.beforeRename = [](const std::string&) { return false; };
    EXPECT_FALSE(s.writeAtomic("p7.txt", "1").ok);
    EXPECT_EQ(s.read("p7.txt").value(), "0");
    s.beforeRename = nullptr;
    EXPECT_TRUE(s.writeAtomic("p7.txt", "1").ok);
    EXPECT_EQ(s.read("p7.txt").value(), "1");
}

TEST(Storage, FailuresAreReportedNotHidden) {
    TempDir d;
    FolderStorage s((d.path / "gone").string());
    auto r = s.writeAtomic("p1.txt", "1");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("create"), std::string::npos);
    fs::create_directories(d.path / "p2.txt");  // a folder where the file should be
    FolderStorage s2(d.path.string());
    EXPECT_FALSE(s2.writeAtomic("p2.txt", "1").ok);
    EXPECT_FALSE(s2.read("p2.txt").has_value());
}

TEST(Sound, StaleAndEmptyChannelsStopNothing) {
    ManualClock clock;
    RecordingSound snd(clock);
    snd.setLength("yey", 2.5);
    snd.setLength("pop", 0.2);
    Channel empty;
    snd.stop(empty);
    Channel first = snd.play("yey");
    clock.advance(3);  // the first jingle has ended
    Channel second = snd.play("yey");
    snd.stop(first);  // stale: must not touch the newer playback
    EXPECT_TRUE(snd.isPlaying(second));
    Channel pop = snd.play("pop");
    Channel pop2 = snd.play("pop");  // plays overlap
    EXPECT_TRUE(snd.isPlaying(pop));
    EXPECT_TRUE(snd.isPlaying(pop2));
    snd.stopAll();
    EXPECT_FALSE(snd.isPlaying(second));
    EXPECT_TRUE(snd.playingAssets().empty());
    Channel after = snd.play("pop");  // stop-all does not prevent later sounds
    EXPECT_TRUE(snd.isPlaying(after));
}
