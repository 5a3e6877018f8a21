// The real program killed with SIGKILL at random moments while it saves completions: a script completes
// the jigsaw puzzles again and again, and now and then a launch has to create missing slot files first.
// After every kill each slot file holds exactly "0" or "1", never a cut or empty file, and the next
// launch plays on. WOB_KILLS sets how many kills (30, or 10 under the sanitizers), WOB_KILL_SEED where
// the moments come from, WOB_PROGRAM another copy of the program to kill.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "jigsaw/jigsaw_mode.h"
#include "tests/game/fixture.h"
#include "tests/reliability/monkey.h"
#include "tests/reliability/reliability.h"

using namespace wob;
using namespace wob::test;
using namespace wob::reliability;

namespace {

// A script that completes puzzles 1 to `last` in turn, `rounds` times: each puzzle straight from its
// picker page, Play, every piece dragged home, Next back to the page; `after` ends every round.
std::string completionScript(int rounds, int last = jigsaw::kPuzzleCount, const std::string& after = "") {
    HeadlessOptions o;
    o.contentDir = WOB_CONTENT_DIR;
    o.dataDir = freshDir("kill-homes");
    HeadlessGame g(o);
    std::string err;
    EXPECT_TRUE(g.load(&err)) << err;
    g.start();
    g.skipIntro();
    std::ostringstream one;
    for (int n = 1; n <= last; ++n) {
        g.root()->moveTo("js" + std::to_string(n));
        g.frame();
        const jigsaw::Puzzle& row = jigsaw::puzzle(n);
        one << "goto js" << n << "\nwait 1\ntap btn_play_" << n << "\nwait 0.3\n";
        for (auto& k : jigsawMode(*g.root())->pieces(n))
            one << "drag " << k->name() << " " << row.x + k->homeX << " " << row.y + k->homeY << "\n";
        one << "wait 1.5\ntap btn_nextplay1_" << n << "\nwait 0.2\n";
    }
    one << after;
    fs::remove_all(o.dataDir);
    std::string script = "wait 3\n";
    for (int r = 0; r < rounds; ++r) script += one.str();
    return script;
}

// The program on a script, its trace into `trace`; the child's process id (-1 and errno when it cannot
// be started).
pid_t launchProgram(const std::string& script, const std::string& dataDir, const std::string& trace, int seed) {
    return spawnProgram({"--headless", "--script", script, "--data-dir", dataDir, "--seed", std::to_string(seed),
                         "--content", WOB_CONTENT_DIR},
                        trace, "/dev/null");
}

int countLines(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class Kill : public ::testing::Test {
protected:
    std::string dir = freshDir("kill");
    std::string dataDir = dir + "/data";
    void TearDown() override { fs::remove_all(dir); }
    std::string slot(int n) const { return readFile(dataDir + "/" + ProgressStore::fileName(n)); }
    // A slot's text as the store writes it, created or completed: never cut, never empty.
    static bool whole(const std::string& text) {
        return text == ProgressStore::kCreatedText || text == ProgressStore::kCompletedText;
    }
    static const char* expected(bool completed) {
        return completed ? ProgressStore::kCompletedText : ProgressStore::kCreatedText;
    }
    // Every slot file that exists holds "0" or "1"; the number of files missing.
    int checkSlots(const std::string& when) {
        int missing = 0;
        for (int n = 1; n <= ProgressStore::kSlots; ++n) {
            std::string p = dataDir + "/" + ProgressStore::fileName(n);
            if (!fs::exists(p)) {
                ++missing;
                continue;
            }
            std::string bytes = readFile(p);
            EXPECT_TRUE(whole(bytes)) << ProgressStore::fileName(n) << " holds \"" << bytes << "\" " << when;
        }
        return missing;
    }
    // Which file stands at each name now: (inode, change time). A save renames a new file over its slot.
    using Stamp = std::pair<ino_t, long long>;
    std::map<std::string, Stamp> stamps() const {
        std::map<std::string, Stamp> out;
        for (auto& e : fs::directory_iterator(dataDir)) {
            struct stat st{};
            if (::stat(e.path().c_str(), &st) == 0)
                out[e.path().filename().string()] = {st.st_ino, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
        }
        return out;
    }
};

TEST_F(Kill, SlotFilesAreNeverCut) {
    // Each kill costs a start-up and a while of play: far slower under the sanitizers, so fewer there.
    const long kills = envLong("WOB_KILLS", kSanitized ? 10 : 30);
    MonkeyRandom rng(uint64_t(envLong("WOB_KILL_SEED", 1)));
    fs::create_directories(dataDir);
    const std::string script = dir + "/complete.txt";
    writeFile(script, completionScript(20));

    // The script saves as it should when nothing stops it (one round on a fresh folder: all the puzzles,
    // or the first six under the sanitizers); how long a round takes sets the moments of the kills.
    const int checked = kSanitized ? 6 : jigsaw::kPuzzleCount;
    double round = 0;
    {
        writeFile(dir + "/one.txt", completionScript(1, checked));
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = launchProgram(dir + "/one.txt", dataDir, dir + "/trace.txt", 1);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        round = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * jigsaw::kPuzzleCount / checked;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir + "/trace.txt").substr(0, 4000);
        std::string trace = readFile(dir + "/trace.txt");
        for (int n = 1; n <= checked; ++n)
            ASSERT_EQ(countLines(trace, "\"name\":\"" + ProgressStore::fileName(n) + "\""), 2)  // created, completed
                << "puzzle " << n << " was not saved: " << trace.substr(0, 4000);
        ASSERT_EQ(checkSlots("after a run that was not killed"), 0);
        for (int n = 1; n <= ProgressStore::kSlots; ++n)
            ASSERT_EQ(slot(n), expected(n <= checked));
    }
    const double latest = std::min(round, 2.0);

    long replaced = 0, cutMidSave = 0, finished = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < kills; ++i) {
        // Now and then some slot files are gone, so the kill may come while start-up creates them.
        if (i % 4 == 3)
            for (int n = 1; n <= ProgressStore::kSlots; ++n)
                if (rng.chance(0.4)) fs::remove(dataDir + "/" + ProgressStore::fileName(n));
        auto before = stamps();
        pid_t pid = launchProgram(script, dataDir, "/dev/null", int(i) + 2);
        ASSERT_GT(pid, 0) << program() << ": " << std::strerror(errno);
        std::this_thread::sleep_for(std::chrono::duration<double>(rng.between(0.01, latest)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        finished += !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // A slot that is another file now was saved before the kill; a temporary file written in this run
        // and never renamed means the kill came in the middle of a save (it stays, as after a real crash).
        for (auto& [name, stamp] : stamps()) {
            if (before.count(name) && before[name] == stamp) continue;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ++cutMidSave;
            else ++replaced;
        }
        checkSlots("after kill " + std::to_string(i + 1));
        if (HasFailure()) break;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld kills in %.1f s (each within %.2f s of the launch): %ld slot files saved before them, %ld kills "
                "in the middle of a save, %ld runs ended before their kill\n",
                kills, secs, latest, replaced, cutMidSave, finished);

    // The next launch creates what is missing and every slot holds "0" or "1".
    writeFile(dir + "/title.txt", "wait 3\n");
    pid_t pid = launchProgram(dir + "/title.txt", dataDir, dir + "/trace.txt", 1);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(checkSlots("after the last launch"), 0);
}

// Two copies of the game started together on one new folder, each completing the first puzzles and
// going back to the title again and again: both make the slots, save every completion, and only ever
// load whole slots (the title's slot texts, dumped there each round, are "0" or "1").
TEST_F(Kill, TwoCopiesOnOneFolderBothSaveAndSeeWholeSlots) {
    fs::create_directories(dataDir);
    const std::string script = dir + "/both.txt";
    writeFile(script, completionScript(kSanitized ? 2 : 4, 3, "goto awal\nwait 0.2\ndump\n"));
    pid_t a = launchProgram(script, dataDir, dir + "/a.txt", 1);
    pid_t b = launchProgram(script, dataDir, dir + "/b.txt", 2);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (auto [pid, trace] : {std::pair{a, dir + "/a.txt"}, std::pair{b, dir + "/b.txt"}}) {
        SCOPED_TRACE(trace);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(trace).substr(0, 4000);
        std::istringstream lines(readFile(trace));
        int dumps = 0;
        for (std::string line; std::getline(lines, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            const std::string ev = j.value("ev", "");
            EXPECT_FALSE(ev == "log" && j.value("text", "").find("cannot") != std::string::npos) << line;
            EXPECT_NE(ev, "error") << line;
            if (ev != "dump") continue;
            ++dumps;
            for (auto& o : j["objects"])
                if (o.value("name", "").rfind("txtp_", 0) == 0) {
                    const std::string text = o.value("text", "");
                    EXPECT_TRUE(whole(text)) << o.value("name", "") << " shows \"" << text << "\"";
                }
        }
        EXPECT_EQ(dumps, kSanitized ? 2 : 4);
    }
    EXPECT_EQ(checkSlots("after both"), 0);
    for (int n = 1; n <= ProgressStore::kSlots; ++n)
        EXPECT_EQ(slot(n), expected(n <= 3)) << n;
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator{}), ProgressStore::kSlots);
}

}  // namespace
