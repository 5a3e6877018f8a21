// Storage that fails: through the storage interface (a full disk, a rename that fails, a read that fails)
// and for real on disk (a full tmpfs, a read-only folder, the folder removed while the game runs, a
// folder, a named pipe, a device, a link or a huge file where a slot file should be, a data folder that
// cannot be used at all). Whatever fails, the game plays on: a puzzle is completed and its page shows it
// completed for the rest of the run, a simple puzzle is won, the title is reached again and still shows
// it completed. A completion that cannot be saved is logged and saved at the next chance, and every file
// saved before keeps its content.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/game/fixture.h"
#include "tests/reliability/reliability.h"

using namespace wob;
using namespace wob::test;
using namespace wob::reliability;
using Fault = FaultyStorage::Fault;

namespace {

// A log line about slot n's file, from its start: "p<n>.txt: what".
std::string about(int n, const char* what) { return ProgressStore::fileName(n) + ": " + what; }
// What every slot file's name ends with (nothing else may stay in the folder).
fs::path slotExtension() { return fs::path(ProgressStore::fileName(1)).extension(); }

class StorageFaults : public GameFixture {
protected:
    std::unique_ptr<FaultyStorage> faulty;

    void TearDown() override {
        game.reset();
        faulty.reset();
        GameFixture::TearDown();
    }
    // The game on the data folder, with the fault-injecting storage between it and the folder.
    HeadlessGame& launchFaulty(Fault fromTheStart = Fault::None) {
        game.reset();
        HeadlessOptions o;
        o.contentDir = WOB_CONTENT_DIR;
        o.dataDir = dataDir;
        game = std::make_unique<HeadlessGame>(o);
        faulty = std::make_unique<FaultyStorage>(*game->storage);
        faulty->fault = fromTheStart;
        game->platform.storage = faulty.get();
        std::string err;
        EXPECT_TRUE(game->load(&err)) << err;
        game->start();
        EXPECT_TRUE(game->skipIntro());
        return *game;
    }
    // A player's folder: every slot "0" but puzzle 2 done, slot 5 holding what an old version wrote,
    // slots 10 to 12 missing.
    std::map<int, std::string> seedFolder() {
        std::map<int, std::string> held;
        for (int n = 1; n <= ProgressStore::kSlots; ++n) {
            if (n >= 10 && n <= 12) continue;
            held[n] = n == 2 ? ProgressStore::kCompletedText : n == 5 ? "01x" : ProgressStore::kCreatedText;
            writeSlot(n, held[n]);
        }
        return held;
    }
    // What each slot file holds now ("<missing>", "<folder>").
    std::string now(int n) const {
        std::string p = slotPath(n);
        if (!fs::exists(p)) return "<missing>";
        if (fs::is_directory(p)) return "<folder>";
        return readFile(p);
    }
    bool logged(const std::string& part) const {
        return std::any_of(game->log.lines.begin(), game->log.lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string log() const { return ::testing::PrintToString(game->log.lines); }

    // From the title: puzzle `n` of page 1 completed, Next back to its page, which shows it completed;
    // the mode menu; the first simple puzzle won and the next one entered; back to the title.
    // `beforeCompletion` runs on the puzzle screen just before it.
    void playOn(int n, const std::function<void()>& beforeCompletion = {}) {
        ASSERT_EQ(game->screen(), "awal");
        ASSERT_TRUE(game->tap("btn_play"));
        game->wait(0.5);
        ASSERT_TRUE(game->tap("btn_main1"));
        game->wait(1);
        ASSERT_TRUE(game->tap("btn_puzzle" + std::to_string(n)));
        ASSERT_EQ(game->screen(), "js" + std::to_string(n));
        if (beforeCompletion) beforeCompletion();
        ASSERT_TRUE(completeJigsaw(*game, n)) << "puzzle " << n << " cannot be completed";
        game->wait(1);
        ASSERT_TRUE(game->tap("btn_nextplay1_" + std::to_string(n)));
        ASSERT_EQ(game->screen(), "jp_menu1");
        auto* button = game->root()->named("btn_puzzle" + std::to_string(n));
        ASSERT_TRUE(button && button->kind() == Kind::Clip);
        EXPECT_EQ(static_cast<Clip*>(button)->currentFrame(), 2) << "the page does not show puzzle " << n << " completed";
        game->wait(1);
        ASSERT_TRUE(game->tap("btn_kembalijpmenu1"));
        game->wait(0.5);
        ASSERT_TRUE(game->tap("btn_main2"));
        ASSERT_EQ(game->screen(), "pz1");
        game->wait(0.5);
        game->playToWin();
        game->wait(1);
        ASSERT_TRUE(game->tap("btnnextcp_1"));
        ASSERT_EQ(game->screen(), "pz2");
        ASSERT_TRUE(game->tap("btn_kembalipzbiasa_2"));
        game->wait(0.5);
        ASSERT_TRUE(game->tap("btn_kembalimenu"));
        ASSERT_EQ(game->screen(), "awal");
    }
};

// ---- through the storage interface ----

enum class When { FromStartUp, FromTheTitle, AtTheCompletion };

struct InterfaceCase {
    const char* name;
    Fault fault;
    When when;
    std::vector<std::string> logs;  // parts of the log lines the fault must leave
    bool saved;                     // puzzle 3's completion reaches its file all the same
};

void PrintTo(const InterfaceCase& c, std::ostream* os) { *os << c.name; }

class InterfaceFaults : public StorageFaults, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceFaults, TheGamePlaysOnAndKeepsWhatWasSaved) {
    const InterfaceCase c = GetParam();
    auto held = seedFolder();
    launchFaulty(c.when == When::FromStartUp ? c.fault : Fault::None);
    if (c.when == When::FromTheTitle) {
        faulty->fault = c.fault;
        // Back to the title through the menu, which loads every slot again.
        ASSERT_TRUE(game->tap("btn_play"));
        game->wait(0.5);
        ASSERT_TRUE(game->tap("btn_kembalimenu"));
        ASSERT_EQ(game->screen(), "awal");
    }
    playOn(3, [&] {
        if (c.when == When::AtTheCompletion) faulty->fault = c.fault;
    });
    EXPECT_GT(faulty->injected, 0);
    for (const std::string& part : c.logs) EXPECT_TRUE(logged(part)) << "no log line with \"" << part << "\" in " << log();

    for (auto& [n, bytes] : held) {
        if (n == 3) continue;
        EXPECT_EQ(now(n), bytes) << ProgressStore::fileName(n) << " lost what it held";
    }
    EXPECT_EQ(now(3), c.saved ? ProgressStore::kCompletedText : ProgressStore::kCreatedText);
    const bool created = c.fault == Fault::ReadFails || c.when != When::FromStartUp;
    for (int n = 10; n <= 12; ++n) EXPECT_EQ(now(n), created ? ProgressStore::kCreatedText : "<missing>") << ProgressStore::fileName(n);

    // The next launch, with the storage well again, finds what was kept.
    faulty->fault = Fault::None;
    launchFaulty();
    EXPECT_EQ(game->root()->progress().slotValue(2), ProgressStore::kCompleted);
    EXPECT_EQ(game->root()->progress().slotValue(3), c.saved ? ProgressStore::kCompleted : ProgressStore::kCreated);
}

const InterfaceCase kInterfaceCases[] = {
    {"FullDiskFromStartUp", Fault::FullDisk, When::FromStartUp,
     {about(10, "cannot create: write: No space left on device"), about(10, "cannot read"),
      about(3, "cannot save: write: No space left on device")},
     false},
    {"FullDiskAtTheCompletion", Fault::FullDisk, When::AtTheCompletion, {about(3, "cannot save: write: No space left on device")}, false},
    {"RenameFailsFromStartUp", Fault::RenameFails, When::FromStartUp,
     {about(11, "cannot create"), about(12, "cannot read"), about(3, "cannot save")}, false},
    {"RenameFailsAtTheCompletion", Fault::RenameFails, When::AtTheCompletion, {about(3, "cannot save")}, false},
    // Every slot loads as not completed (puzzle 2 too, for this run); the completion is saved.
    {"ReadFailsFromTheTitle", Fault::ReadFails, When::FromTheTitle, {about(2, "cannot read: Input/output error")}, true},
};

INSTANTIATE_TEST_SUITE_P(Storage, InterfaceFaults, ::testing::ValuesIn(kInterfaceCases),
                         [](const ::testing::TestParamInfo<InterfaceCase>& p) { return std::string(p.param.name); });

TEST_F(StorageFaults, AReadFailureMakesASlotNotCompletedForThisRunOnly) {
    seedFolder();
    launchFaulty(Fault::ReadFails);
    EXPECT_EQ(game->root()->progress().slotValue(2), 0);
    ASSERT_TRUE(game->tap("btn_play"));
    game->wait(0.5);
    ASSERT_TRUE(game->tap("btn_main1"));
    auto* b2 = game->root()->named("btn_puzzle2");
    ASSERT_TRUE(b2 && b2->kind() == Kind::Clip);
    EXPECT_EQ(static_cast<Clip*>(b2)->currentFrame(), 1);
    EXPECT_EQ(now(2), ProgressStore::kCompletedText);
}

// ---- for real, on disk (as root; skipped otherwise) ----

TEST_F(StorageFaults, AFullDisk) {
    std::string why;
    auto mount = Mount::tmpfs(dataDir, "size=8k", &why);
    if (!mount) GTEST_SKIP() << "no tmpfs: " << why;
    // Two one-byte files fill the two pages there are.
    writeSlot(1, ProgressStore::kCompletedText);
    writeSlot(2, ProgressStore::kCreatedText);
    ASSERT_EQ(slot(2), ProgressStore::kCreatedText);
    launchFaulty();
    EXPECT_TRUE(logged(about(3, "cannot create: write: No space left on device"))) << log();
    EXPECT_TRUE(logged(about(3, "cannot read"))) << log();
    playOn(2);
    EXPECT_TRUE(logged(about(2, "cannot save: write: No space left on device"))) << log();
    EXPECT_EQ(now(1), ProgressStore::kCompletedText);
    EXPECT_EQ(now(2), ProgressStore::kCreatedText);
    for (int n = 3; n <= ProgressStore::kSlots; ++n) EXPECT_EQ(now(n), "<missing>");
    // Nothing half-written is left behind.
    for (auto& e : fs::directory_iterator(dataDir)) EXPECT_EQ(e.path().extension(), slotExtension()) << e.path();
    game.reset();
}

TEST_F(StorageFaults, AReadOnlyFolder) {
    auto held = seedFolder();
    std::string why;
    auto mount = Mount::readOnly(dataDir, &why);
    if (!mount) GTEST_SKIP() << "no read-only mount: " << why;
    launchFaulty();
    EXPECT_TRUE(logged(about(10, "cannot create: create: Read-only file system"))) << log();
    EXPECT_EQ(game->root()->progress().slotValue(2), ProgressStore::kCompleted);
    playOn(3);
    EXPECT_TRUE(logged(about(3, "cannot save: create: Read-only file system"))) << log();
    for (auto& [n, bytes] : held) EXPECT_EQ(now(n), bytes) << ProgressStore::fileName(n);
    for (int n = 10; n <= 12; ++n) EXPECT_EQ(now(n), "<missing>");
    game.reset();
}

// The folder taken away while the game runs is made again by the next save, as start-up makes it: a
// completion after that is saved at once.
TEST_F(StorageFaults, TheFolderRemovedWhileTheGameRuns) {
    launchFaulty();
    ASSERT_EQ(now(1), ProgressStore::kCreatedText);
    fs::remove_all(dataDir);
    playOn(3);
    EXPECT_FALSE(logged("cannot save")) << log();
    EXPECT_EQ(now(3), ProgressStore::kCompletedText);
    EXPECT_EQ(game->root()->progress().slotValue(3), ProgressStore::kCompleted);
    // The title, entered again at the end, loads the slots the folder lost as not completed.
    EXPECT_TRUE(logged(about(1, "cannot read: No such file or directory"))) << log();
    // Moved away this time: the next completion makes the folder again too.
    fs::rename(dataDir, dataDir + "-moved");
    playOn(4);
    EXPECT_EQ(now(4), ProgressStore::kCompletedText);
    EXPECT_EQ(readFile(dataDir + "-moved/" + ProgressStore::fileName(3)), ProgressStore::kCompletedText);
    fs::remove_all(dataDir + "-moved");
}

TEST_F(StorageFaults, AFolderWhereASlotFileShouldBe) {
    fs::create_directories(slotPath(3));
    writeFile(slotPath(3) + "/keep", "x");
    launchFaulty();
    EXPECT_TRUE(logged("data p3 sudah ada")) << log();
    EXPECT_TRUE(logged(about(3, "cannot read: Is a directory"))) << log();
    playOn(3);
    EXPECT_TRUE(logged(about(3, "cannot save: rename: Is a directory"))) << log();
    EXPECT_EQ(game->root()->progress().slotValue(3), ProgressStore::kCompleted) << "the title took puzzle 3's completion away";
    EXPECT_EQ(now(3), "<folder>");
    EXPECT_EQ(readFile(slotPath(3) + "/keep"), "x");
    for (auto& e : fs::directory_iterator(dataDir)) EXPECT_EQ(e.path().extension(), slotExtension()) << e.path();
    for (int n = 1; n <= ProgressStore::kSlots; ++n) {
        if (n == 3) continue;
        EXPECT_EQ(now(n), ProgressStore::kCreatedText) << ProgressStore::fileName(n);
    }
    // The folder is taken away: the next title saves the completion in its place.
    fs::remove_all(slotPath(3));
    ASSERT_TRUE(game->tap("btn_play"));
    game->wait(0.5);
    ASSERT_TRUE(game->tap("btn_kembalimenu"));
    EXPECT_EQ(now(3), ProgressStore::kCompletedText);
}

// ---- something else than a plain file in a slot's place ----

struct OddSlot {
    const char* name;
    // Puts it at `path` (outside: a folder of the test's beyond the data folder); false when this
    // machine does not allow it.
    std::function<bool(const std::string& path, const std::string& outside)> make;
    int32_t value;    // what the slot loads as
    const char* why;  // the one log line's reason; empty: no line
};

void PrintTo(const OddSlot& c, std::ostream* os) { *os << c.name; }

class OddSlots : public StorageFaults, public ::testing::WithParamInterface<OddSlot> {};

// The game starts, the slot costs one log line and counts as not completed, start-up leaves it as it is,
// and a completion replaces it with a plain file (never writing through it).
TEST_P(OddSlots, LoadAsNotCompletedAndAreReplacedOnlyByACompletion) {
    const OddSlot c = GetParam();
    const std::string slot = slotPath(4), outside = freshDir("outside");
    writeFile(outside + "/held", "1");
    if (!c.make(slot, outside)) GTEST_SKIP() << "cannot make " << c.name << " here";
    struct stat before{};
    ASSERT_EQ(::lstat(slot.c_str(), &before), 0);
    launchFaulty();
    int lines = 0;
    for (auto& l : game->log.lines) lines += l.find(ProgressStore::fileName(4)) != std::string::npos;
    EXPECT_EQ(lines, *c.why ? 1 : 0) << log();
    if (*c.why) {
        EXPECT_TRUE(logged(about(4, "cannot read: ") + c.why)) << log();
    }
    EXPECT_TRUE(logged("data p4 sudah ada"));
    EXPECT_EQ(game->root()->progress().slotValue(4), c.value);
    EXPECT_LE(game->root()->progress().mirrorText(4).size(), Storage::kReadLimit);
    struct stat after{};
    ASSERT_EQ(::lstat(slot.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "start-up rewrote the slot";
    EXPECT_EQ((after.st_mode & S_IFMT), (before.st_mode & S_IFMT));

    playOn(4);
    EXPECT_EQ(now(4), ProgressStore::kCompletedText);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(slot)));
    EXPECT_EQ(readFile(outside + "/held"), "1");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator{}), 1);
    fs::remove_all(outside);
}

const OddSlot kOddSlots[] = {
    {"NamedPipe", [](const std::string& p, const std::string&) { return ::mkfifo(p.c_str(), 0644) == 0; }, 0,
     "a named pipe, not a plain file"},
    {"LinkToDevZero", [](const std::string& p, const std::string&) { return ::symlink("/dev/zero", p.c_str()) == 0; }, 0,
     "a link, not a plain file"},
    {"Device",  // /dev/zero's own numbers, as root
     [](const std::string& p, const std::string&) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; }, 0,
     "a device, not a plain file"},
    {"LinkToAFileElsewhere",
     [](const std::string& p, const std::string& outside) { return ::symlink((outside + "/held").c_str(), p.c_str()) == 0; },
     0, "a link, not a plain file"},
    {"DanglingLink",
     [](const std::string& p, const std::string& outside) { return ::symlink((outside + "/made").c_str(), p.c_str()) == 0; },
     0, "a link, not a plain file"},
    // A gigabyte (sparse): read no further than a slot can matter, it loads as what it begins with.
    {"HugeFile",
     [](const std::string& p, const std::string&) {
         writeFile(p, " 1\n");
         std::error_code ec;
         fs::resize_file(p, uintmax_t(1) << 30, ec);
         return !ec;
     },
     1, ""},
};

INSTANTIATE_TEST_SUITE_P(Storage, OddSlots, ::testing::ValuesIn(kOddSlots),
                         [](const ::testing::TestParamInfo<OddSlot>& p) { return std::string(p.param.name); });

// ---- a data folder that cannot be used at all ----

struct UnusableFolder {
    const char* name;
    std::vector<std::string> mode;  // the program's options besides the folder
    const char* under;              // the folder asked for, under the test's own folder
};

void PrintTo(const UnusableFolder& c, std::ostream* os) { *os << c.name; }

class UnusableFolders : public StorageFaults, public ::testing::WithParamInterface<UnusableFolder> {};

// The program says so in one line on standard error and exits with a failure, whether it plays headless
// or in a window; it never aborts.
TEST_P(UnusableFolders, EndTheProgramWithOneLine) {
    const UnusableFolder c = GetParam();
    writeFile(dataDir + "/file", "x");
    const std::string script = dataDir + "/script.txt", err = dataDir + "/stderr.txt";
    writeFile(script, "wait 1\n");
    std::vector<std::string> args = c.mode;
    for (auto& a : args)
        if (a == "SCRIPT") a = script;
    args.insert(args.end(), {"--data-dir", dataDir + "/" + c.under, "--content", WOB_CONTENT_DIR});
    pid_t pid = spawnProgram(args, "/dev/null", err, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(pid, 0) << std::strerror(errno);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << ": " << readFile(err);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = readFile(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.rfind("wobble-puzzles: cannot keep the game's data in \"" + dataDir + "/" + c.under + "\": ", 0), 0u) << said;
}

const UnusableFolder kUnusableFolders[] = {
    {"HeadlessOnAFile", {"--headless", "--script", "SCRIPT"}, "file"},
    {"HeadlessUnderAFile", {"--headless", "--script", "SCRIPT"}, "file/data"},
    {"ScreenshotOnAFile", {"--screenshot", "awal", "--out", "/dev/null"}, "file"},
#ifdef WOB_WINDOW_BUILD
    {"WindowOnAFile", {"--quit-after", "1"}, "file"},
    {"WindowUnderAFile", {"--quit-after", "1"}, "file/data"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Storage, UnusableFolders, ::testing::ValuesIn(kUnusableFolders),
                         [](const ::testing::TestParamInfo<UnusableFolder>& p) { return std::string(p.param.name); });

}  // namespace
