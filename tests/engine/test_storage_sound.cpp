#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/headless/headless.h"
#include "tests/engine/scoped_env.h"

using namespace wob;
namespace fs = std::filesystem;

// Owns a fresh folder and deletes it with all its content on leaving the scope. The process id
// keeps parallel runs apart, as rand() without a seed repeats its sequence in each process; rand()
// keeps the folders of one run apart. Declare it before the storage that uses it, so that it is
// destroyed last.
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
    // A slot name has to be a plain name directly in the folder: separators, the parent folder and
    // the empty name are refused, and the write reports it.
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
    // Returning false from the hook ends the write after the new content was prepared but before
    // it takes the slot's name, so a reader still finds the old "0".
    s.beforeRename = [](const std::string&) { return false; };
    EXPECT_FALSE(s.writeAtomic("p7.txt", "1").ok);
    EXPECT_EQ(s.read("p7.txt").value(), "0");
    s.beforeRename = nullptr;
    EXPECT_TRUE(s.writeAtomic("p7.txt", "1").ok);
    EXPECT_EQ(s.read("p7.txt").value(), "1");
}

TEST(Storage, FailuresAreReportedNotHidden) {
    TempDir d;
    std::ofstream(d.path / "file") << "x";
    FolderStorage s((d.path / "file" / "data").string());  // a file stands where the folder would go
    auto r = s.writeAtomic("p1.txt", "1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "folder: Not a directory");
    fs::create_directories(d.path / "p2.txt");  // a folder where the file should be
    FolderStorage s2(d.path.string());
    EXPECT_FALSE(s2.writeAtomic("p2.txt", "1").ok);
    EXPECT_FALSE(s2.read("p2.txt").has_value());
}

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spill(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(Storage, ReadsOnlyPlainFilesAndOnlyTheirStart) {
    TempDir d;
    FolderStorage s(d.path.string());
    // Opening a pipe for reading normally blocks until a writer comes, so a read that did not
    // guard against it would hang the test here.
    ASSERT_EQ(::mkfifo((d.path / "pipe.txt").c_str(), 0644), 0);
    // This source never ends: a read that followed the link and waited for the end of the file
    // would not return.
    fs::create_symlink("/dev/zero", d.path / "zero.txt");
    spill(d.path / "plain.txt", "1");
    fs::create_symlink(d.path / "plain.txt", d.path / "link.txt");
    fs::create_directories(d.path / "folder.txt");
    // A huge file costs its first bytes only (sparse: a gigabyte of nothing after the "1").
    {
        std::ofstream(d.path / "huge.txt", std::ios::binary) << "1";
        fs::resize_file(d.path / "huge.txt", uintmax_t(1) << 30);
    }
    const bool device = ::mknod((d.path / "device.txt").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;  // as root only

    // One name in the folder with the exact reason its read must give, or the size that must come
    // back when the reason is empty.
    struct Case {
        const char* name;
        const char* error;  // empty: read
        size_t size;
    };
    const Case cases[] = {
        {"pipe.txt", "a named pipe, not a plain file", 0}, {"zero.txt", "a link, not a plain file", 0},
        {"link.txt", "a link, not a plain file", 0},       {"folder.txt", "Is a directory", 0},
        {"device.txt", "a device, not a plain file", 0},   {"huge.txt", "", Storage::kReadLimit},
        {"plain.txt", "", 1},                              {"missing.txt", "No such file or directory", 0},
    };
    for (const Case& c : cases) {
        // Making a device node needs privileges, so the case is left out when mknod failed.
        if (std::string(c.name) == "device.txt" && !device) continue;
        SCOPED_TRACE(c.name);
        std::string why;
        auto bytes = s.read(c.name, &why);
        if (*c.error) {
            EXPECT_FALSE(bytes.has_value());
            EXPECT_EQ(why, c.error);
        } else {
            ASSERT_TRUE(bytes.has_value()) << why;
            EXPECT_EQ(bytes->size(), c.size);
            EXPECT_EQ(bytes->front(), '1');
        }
        // A name counts as existing whatever stands there, even where its content is refused; the
        // missing one is exempt from the check.
        EXPECT_TRUE(s.exists(c.name) || std::string(c.name) == "missing.txt");
    }
    // A first default never replaces any of them.
    for (const char* name : {"pipe.txt", "zero.txt", "folder.txt", "plain.txt"}) EXPECT_TRUE(s.createDefault(name, "0").ok) << name;
    EXPECT_TRUE(fs::is_fifo(d.path / "pipe.txt"));
    EXPECT_TRUE(fs::is_symlink(d.path / "zero.txt"));
    EXPECT_TRUE(fs::is_directory(d.path / "folder.txt"));
    EXPECT_EQ(slurp(d.path / "plain.txt"), "1");
}

TEST(Storage, WritesNeverGoThroughALinkAndStayInsideTheFolder) {
    TempDir d;
    fs::create_directories(d.path / "data");
    fs::create_directories(d.path / "elsewhere");
    // One target exists and the other does not, so following a link would show either as changed
    // content or as a new file.
    const fs::path outside = d.path / "elsewhere" / "precious", absent = d.path / "elsewhere" / "made";
    spill(outside, "precious");
    FolderStorage s((d.path / "data").string());
    // Links at the name older versions wrote through, at every temporary name a write could take, and
    // at the slot itself.
    for (const char* slot : {"p7.txt", "p8.txt"}) {
        fs::create_symlink(outside, d.path / "data" / (std::string(slot) + ".tmp"));
        // Even k points to the absent file and odd k to the existing one. With every temporary
        // name taken by a link, the saves below must still get through.
        for (int k = 0; k < FolderStorage::kTemporaryNames; ++k)
            fs::create_symlink(k % 2 ? outside : absent, d.path / "data" / FolderStorage::temporaryName(slot, k));
    }
    fs::create_symlink(outside, d.path / "data" / "p9.txt");
    EXPECT_TRUE(s.writeAtomic("p7.txt", "1").ok);
    EXPECT_TRUE(s.createDefault("p8.txt", "0").ok);
    EXPECT_TRUE(s.writeAtomic("p9.txt", "1").ok);  // the link is replaced by a file, not written through
    EXPECT_EQ(slurp(d.path / "data" / "p7.txt"), "1");
    EXPECT_EQ(slurp(d.path / "data" / "p8.txt"), "0");
    EXPECT_FALSE(fs::is_symlink(d.path / "data" / "p9.txt"));
    EXPECT_EQ(slurp(d.path / "data" / "p9.txt"), "1");
    EXPECT_EQ(slurp(outside), "precious");
    EXPECT_FALSE(fs::exists(absent));
    // Counting the entries also catches a stray file under a name the test did not think of.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path / "elsewhere"), fs::directory_iterator{}), 1);
}

TEST(Storage, AWriterWaitsForTheFolderHeldByAnotherCopyThenGivesUp) {
    TempDir d;
    FolderStorage s(d.path.string());
    s.lockWait = 0.05;
    // A flock belongs to the open file, not to the process, so a second descriptor opened here
    // shuts the storage out just as another process would.
    int other = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);  // another copy of the game, in the middle of its save
    auto r = s.writeAtomic("p1.txt", "1");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("another copy of the game"), std::string::npos) << r.error;
    // Once it waited in vain, the next writes do not wait again while the folder stays held.
    s.lockWait = 30;
    EXPECT_FALSE(s.createDefault("p2.txt", "0").ok);
    // The refused writes leave nothing behind, neither a slot nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator{}), 0);
    ::close(other);
    // Closing the only descriptor released the lock, so the next write succeeds: an earlier wait
    // in vain does not lock the storage out for good.
    EXPECT_TRUE(s.writeAtomic("p1.txt", "1").ok);
    EXPECT_EQ(slurp(d.path / "p1.txt"), "1");
}

// Two processes on one folder save the same slots over and over while they read them: every save goes
// through and every read finds a whole slot.
TEST(Storage, TwoCopiesOnOneFolderNeverSeeACutSlotNorFailASave) {
    TempDir d;
    // Counts failed saves and torn reads. At the same i the two processes write opposite values,
    // as i + who differs by one. A slot that is not there yet is no fault, because p2.txt may be
    // read before its default is made.
    auto hammer = [&](int who) {
        FolderStorage s(d.path.string());
        int faults = 0;
        for (int i = 0; i < 150; ++i) {
            const std::string value = (i + who) % 2 ? "1" : "0";
            faults += !s.writeAtomic("p1.txt", value).ok;
            faults += !s.createDefault("p" + std::to_string(2 + i % 5) + ".txt", value).ok;
            for (const char* name : {"p1.txt", "p2.txt"}) {
                auto now = s.read(name);
                faults += now && *now != "0" && *now != "1";
            }
        }
        return faults;
    };
    // Each process builds its own storage inside hammer, after the fork, so the two share no open
    // descriptor and no lock.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // An exit status keeps only eight bits, so 256 faults would read as 0; the cap at 100 prevents
    // that. _exit skips the destructors, otherwise the child would delete the folder while the
    // parent still works in it.
    if (child == 0) ::_exit(std::min(hammer(1), 100));
    const int mine = hammer(0);
    int status = 0;
    // The child must be finished before the entries are counted, or one of its temporary files
    // could be among them.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(mine, 0);
    // Six slots: p1.txt from the saves, and p2.txt to p6.txt from 2 + i % 5.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing but the slots is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator{}), 6);
}

TEST(Storage, LeftoversOfAWriteCutShortGoAtTheNextSave) {
    TempDir d;
    FolderStorage s(d.path.string());
    s.beforeRename = [](const std::string&) { return false; };  // the power goes, again and again
    for (int i = 0; i < 2 * FolderStorage::kTemporaryNames; ++i) EXPECT_FALSE(s.writeAtomic("p1.txt", "1").ok);
    s.beforeRename = nullptr;
    EXPECT_TRUE(s.writeAtomic("p1.txt", "1").ok);
    // A folder shared with other programs (a --data-dir the user chose): only what a cut write of a
    // slot leaves goes, however like it another file's name looks.
    const std::vector<std::string> othersFiles = {
        "notes.tmp", "report.2024-01.tmp", "thesis.docx.20240105-1.tmp", "notes.1-2.tmp",
        "p31.txt.12-1.tmp", "p0.txt.12-1.tmp", "p01.txt.12-1.tmp", "p1.txt.012-1.tmp", "p1.txt.0-1.tmp",
        "p1.txt.12-8.tmp", "p1.txt.12-01.tmp", "p1.txt.12--1.tmp", "p1.txt.-1.tmp", "p1.txt.12-1.tmp.bak",
        "x.p1.txt.12-1.tmp", "p1.txt.99999999999-1.tmp", "P1.txt.12-1.tmp", "p1.json.12-1.tmp"};
    const std::vector<std::string> cutWrites = {"p1.txt.12-1.tmp", "p30.txt.4194304-7.tmp", "p7.txt.1-0.tmp"};
    for (auto& n : othersFiles) spill(d.path / n, "someone else's");
    for (auto& n : cutWrites) spill(d.path / n, "1");
    FolderStorage later(d.path.string());  // the next run
    EXPECT_TRUE(later.writeAtomic("p2.txt", "1").ok);
    std::vector<std::string> names, kept = othersFiles;
    for (auto& e : fs::directory_iterator(d.path)) names.push_back(e.path().filename().string());
    kept.insert(kept.end(), {"p1.txt", "p2.txt"});
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
    for (auto& n : othersFiles) EXPECT_EQ(slurp(d.path / n), "someone else's") << n;
}

// A save after the folder was removed or moved away makes it again, as start-up does.
TEST(Storage, ASaveMakesTheFolderAgainWhenItWasTakenAway) {
    TempDir d;
    const fs::path data = d.path / "share" / "data";
    FolderStorage s(data.string());
    ASSERT_TRUE(FolderStorage::makeFolder(data.string(), nullptr));
    EXPECT_TRUE(s.writeAtomic("p1.txt", "1").ok);
    fs::rename(data, d.path / "moved");
    EXPECT_TRUE(s.writeAtomic("p3.txt", "1").ok);
    EXPECT_EQ(slurp(data / "p3.txt"), "1");
    fs::remove_all(d.path / "share");
    EXPECT_TRUE(s.createDefault("p4.txt", "0").ok);
    EXPECT_EQ(slurp(data / "p4.txt"), "0");
    // A file in its place is not made into a folder: the save fails and says why.
    fs::remove_all(d.path / "share");
    spill(d.path / "share", "x");
    auto r = s.writeAtomic("p3.txt", "1");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("folder: "), std::string::npos) << r.error;
    EXPECT_EQ(slurp(d.path / "share"), "x");
}

// A folder the player may write into but not list (mode 0300) still takes saves. Root may read any
// folder, so the writes are made as an ordinary user, in a child process that drops to one.
TEST(Storage, AWriteOnlyFolderStillSaves) {
    TempDir d;
    const fs::path data = d.path / "data";
    fs::create_directories(data);
    spill(data / "p2.txt", "1");
    const uid_t user = ::getuid() == 0 ? 65534 : ::getuid();  // nobody, when the test runs as root
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(data.c_str(), user, user), 0);
        ::chmod(d.path.c_str(), 0755);
    }
    ASSERT_EQ(::chmod(data.c_str(), 0300), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(90);
        if (::opendir(data.c_str())) ::_exit(91);  // the folder can be listed after all: no test
        FolderStorage s(data.string());
        int failed = 0;
        failed += !s.writeAtomic("p1.txt", "1").ok;
        failed += !s.createDefault("p3.txt", "0").ok;
        failed += !s.createDefault("p2.txt", "0").ok;  // stands there already: kept
        failed += s.read("p2.txt").value_or("") != "1";
        failed += !s.exists("p1.txt");
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(data.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 90) << "cannot become an ordinary user";
    ASSERT_NE(WEXITSTATUS(status), 91) << "the folder can be listed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(data / "p1.txt"), "1");
    EXPECT_EQ(slurp(data / "p3.txt"), "0");
    EXPECT_EQ(slurp(data / "p2.txt"), "1");
}

TEST(Storage, TheDataFolderIsMadeOrRefusedWithAReason) {
    TempDir d;
    spill(d.path / "file", "x");
    struct Case {
        fs::path dir;
        const char* error;  // empty: usable
    };
    // Missing parents are made along the way, and a folder that already exists is accepted as it
    // is.
    const Case cases[] = {
        {d.path / "a" / "b", ""},
        {d.path, ""},
        {d.path / "file", "a file stands there, not a folder"},
        {d.path / "file" / "under", "Not a directory"},
        {"", "no folder named"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        std::string why;
        bool ok = FolderStorage::makeFolder(c.dir.string(), &why);
        EXPECT_EQ(ok, !*c.error);
        // The reason is looked for within the message, which may carry more text around it.
        if (*c.error) EXPECT_NE(why.find(c.error), std::string::npos) << why;
        else EXPECT_TRUE(fs::is_directory(c.dir));
    }
}

TEST(Storage, TheUsersDataFolderIsAlwaysAnAbsolutePath) {
    test::ScopedEnv xdg("XDG_DATA_HOME"), home("HOME");
    struct Case {
        const char *xdg, *home, *expected;  // null expected: the system's user list gives the home
    };
    // An absolute XDG_DATA_HOME wins. Unset, relative or empty, it gives way to HOME, which must
    // be absolute in its turn or the user list decides.
    const Case cases[] = {
        {"/x/data", "/h", "/x/data/Org/App"},
        {nullptr, "/h", "/h/.local/share/Org/App"},
        {"relative", "/h", "/h/.local/share/Org/App"},
        {"", "/h", "/h/.local/share/Org/App"},
        {nullptr, "relative", nullptr},
        {nullptr, nullptr, nullptr},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        xdg.set(c.xdg);
        home.set(c.home);
        std::string got = userDataFolder("Org", "App");
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        // Without an expected path the answer depends on the machine: empty, or an absolute path
        // with the usual tail.
        if (c.expected) EXPECT_EQ(got, c.expected);
        else EXPECT_TRUE(got.empty() || (got.front() == '/' && got.find("/.local/share/Org/App") != std::string::npos)) << got;
    }
}

TEST(Sound, StaleAndEmptyChannelsStopNothing) {
    ManualClock clock;
    RecordingSound snd(clock);
    snd.setLength("yey", 2.5);
    snd.setLength("pop", 0.2);
    Channel empty;
    snd.stop(empty);
    Channel first = snd.play("yey");
    // 3 s is past the 2.5 s set for "yey", so the first handle is stale by the time the second
    // play starts.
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
