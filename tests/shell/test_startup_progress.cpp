// Start-up and the remembered progress, as a new player and a returning one meet them.
#include <sys/stat.h>

#include "tests/game/fixture.h"

using namespace wob;
using namespace wob::test;

class Progress : public GameFixture {};

TEST_F(Progress, FirstLaunchMakesThirtyZeroFilesQuietly) {
    toTitle();
    for (int n = 1; n <= ProgressStore::kSlots; ++n) EXPECT_EQ(slot(n), ProgressStore::kCreatedText) << n;
    EXPECT_TRUE(game->log.lines.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator{}), ProgressStore::kSlots);
    for (int n = 1; n <= ProgressStore::kSlots; ++n) EXPECT_EQ(game->root()->progress().slotValue(n), ProgressStore::kCreated);
    EXPECT_TRUE(game->app.awake);
    EXPECT_TRUE(game->app.touchModeSet);
}

TEST_F(Progress, SecondLaunchWritesNothingAndSaysEachSlotExists) {
    toTitle();
    writeSlot(7, ProgressStore::kCompletedText);
    struct stat before{};
    ::stat(slotPath(3).c_str(), &before);
    toTitle();
    std::vector<std::string> expected;
    for (int n = 1; n <= ProgressStore::kSlots; ++n) expected.push_back("data p" + std::to_string(n) + " sudah ada");
    EXPECT_EQ(game->log.lines, expected);
    struct stat after{};
    ::stat(slotPath(3).c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(slot(7), ProgressStore::kCompletedText);
    EXPECT_EQ(game->root()->progress().slotValue(7), ProgressStore::kCompleted);
}

TEST_F(Progress, SlotContentsLoadAsTheirLeadingNumber) {
    struct Case {
        std::string bytes;
        int32_t value;
    };
    std::string mib(1 << 20, '7');
    const std::vector<Case> cases = {
        {"1", 1},   {"1\n", 1},  {"01", 1},     {"1abc", 1},          {" 2", 2},          {"-1", -1},
        {"", 0},    {"abc", 0},  {mib, 0},      {"99999999999", 0},   {"2147483647", 2147483647},
        {"-2147483648", -2147483648LL}, {"\xff\xfe" "1", 0}, {"1\xff", 1}, {"+1", 1},  {"\t\n 1", 1},
    };
    launch();  // makes the files
    for (size_t i = 0; i < cases.size(); ++i) writeSlot(int(i) + 1, cases[i].bytes);
    toTitle();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(game->root()->progress().slotValue(int(i) + 1), cases[i].value) << "case " << i;
    // Loading never rewrites a file.
    EXPECT_EQ(slot(4), "1abc");
    // Invalid bytes are read with replacement characters.
    EXPECT_EQ(game->root()->progress().mirrorText(13), "\xEF\xBF\xBD\xEF\xBF\xBD" "1");
}

// The texts the store writes load as the values they stand for.
TEST(ProgressFormat, TheCreatedAndCompletedTextsLoadAsTheirValues) {
    EXPECT_EQ(ProgressStore::parse(ProgressStore::kCreatedText), ProgressStore::kCreated);
    EXPECT_EQ(ProgressStore::parse(ProgressStore::kCompletedText), ProgressStore::kCompleted);
    EXPECT_NE(ProgressStore::kCreated, ProgressStore::kCompleted);
}

TEST_F(Progress, ACompletionSavesOneAndAnInterruptedSaveKeepsTheOldFile) {
    toTitle();
    game->storage->beforeRename = [](const std::string&) { return false; };  // the power goes
    game->root()->progress().recordCompletion(7);
    EXPECT_EQ(slot(7), ProgressStore::kCreatedText);
    EXPECT_EQ(game->root()->progress().slotValue(7), ProgressStore::kCompleted);
    ASSERT_FALSE(game->log.lines.empty());
    EXPECT_NE(game->log.lines.back().find(ProgressStore::fileName(7)), std::string::npos);
    game->storage->beforeRename = nullptr;
    game->root()->progress().recordCompletion(7);
    EXPECT_EQ(slot(7), ProgressStore::kCompletedText);
    for (int n = 25; n <= 30; ++n) EXPECT_EQ(slot(n), ProgressStore::kCreatedText);
}

// A completion whose save fails stays completed through the title's reload of every slot, and is saved
// at the next chance: the next title once the storage works again, or another completion that saves.
TEST_F(Progress, ACompletionWhoseSaveFailedStaysAndIsSavedAtTheNextChance) {
    toTitle();
    ProgressStore& p = game->root()->progress();
    auto backToTitle = [&] {
        ASSERT_TRUE(game->tap("btn_play"));
        game->wait(0.5);
        ASSERT_TRUE(game->tap("btn_kembalimenu"));
        ASSERT_EQ(game->screen(), "awal");
    };
    game->storage->beforeRename = [](const std::string&) { return false; };
    p.recordCompletion(7);
    p.recordCompletion(9);
    backToTitle();
    EXPECT_EQ(p.slotValue(7), ProgressStore::kCompleted);
    EXPECT_EQ(p.mirrorText(7), ProgressStore::kCompletedText);
    auto* shown = game->find("txtp_7");
    ASSERT_TRUE(shown && shown->kind() == Kind::Text);
    EXPECT_EQ(static_cast<TextField*>(shown)->text(), ProgressStore::kCompletedText);
    EXPECT_TRUE(p.unsaved(7));
    EXPECT_EQ(slot(7), ProgressStore::kCreatedText);

    game->storage->beforeRename = nullptr;
    backToTitle();  // tried again, and through
    EXPECT_EQ(slot(7), ProgressStore::kCompletedText);
    EXPECT_FALSE(p.unsaved(7));
    EXPECT_EQ(slot(9), ProgressStore::kCompletedText);

    game->storage->beforeRename = [](const std::string&) { return false; };
    p.recordCompletion(11);
    game->storage->beforeRename = nullptr;
    p.recordCompletion(12);  // the storage takes this one, and the one it refused
    EXPECT_EQ(slot(11), ProgressStore::kCompletedText);
    EXPECT_EQ(slot(12), ProgressStore::kCompletedText);
    EXPECT_FALSE(p.unsaved(11));
}

TEST_F(Progress, UnusableStorageLoadsAsNotCompletedAndTheGamePlaysOn) {
    fs::create_directories(slotPath(5));  // a folder where the slot file should be
    launch();
    ASSERT_TRUE(game->skipIntro());
    EXPECT_EQ(game->root()->progress().slotValue(5), 0);
    int mentions = 0;
    for (auto& l : game->log.lines) mentions += l.find(ProgressStore::fileName(5)) != std::string::npos;
    EXPECT_EQ(mentions, 1);  // one line: loading it; the folder counts as existing at start-up
    game->root()->progress().recordCompletion(5);
    EXPECT_EQ(game->root()->progress().slotValue(5), ProgressStore::kCompleted);
    ASSERT_TRUE(game->tap("btn_play"));
    EXPECT_EQ(game->screen(), "menu");
}

TEST_F(Progress, AFolderThatCannotBeWrittenIsLoggedPerFile) {
    // The folder cannot be had (a file stands on its way, so it cannot be made again either): nothing
    // can be created, everything loads as 0.
    writeFile(dataDir + "/file", "x");
    fs::path ro = dataDir + "/file/gone";
    HeadlessOptions o;
    o.contentDir = WOB_CONTENT_DIR;
    o.dataDir = ro.string();
    game = std::make_unique<HeadlessGame>(o);
    std::string err;
    ASSERT_TRUE(game->load(&err)) << err;
    game->start();
    ASSERT_TRUE(game->skipIntro());
    int creates = 0;
    for (auto& l : game->log.lines) creates += l.find("cannot create") != std::string::npos;
    EXPECT_EQ(creates, ProgressStore::kSlots);
    EXPECT_EQ(game->root()->progress().slotValue(1), 0);
}
