// The program run as a player or a tester would run it, with command lines and files it cannot use:
// one clear line on standard error and a non-zero exit, never an abort; outside text in its lines is
// escaped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/text.h"
#include "tests/game/fixture.h"

extern char** environ;

using namespace wob;
using namespace wob::test;

namespace {

struct ProgramRun {
    bool signalled = false;
    int status = -1;  // the exit status
    std::string out, err;
};

// The program with `args` (after its name), in its own folder `dir`; `env` is added to the environment.
// It runs in `dir`, a window it opens is offscreen, its data home is `dir`, and it is killed after a
// minute: a command line that should have been refused never leaves a game running or files anywhere
// else.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& dir,
                      const std::vector<std::string>& env = {}) {
    const std::string outFile = dir + "/stdout", errFile = dir + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());  // what it writes by a relative name lands there
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {WOB_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (auto* e : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}) envCopy.emplace_back(e);
    envCopy.push_back("XDG_DATA_HOME=" + dir);
    envCopy.push_back("HOME=" + dir);
    for (char** e = environ; *e; ++e) envCopy.emplace_back(*e);
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ProgramRun r;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0) << "cannot start " << WOB_PROGRAM;
    if (rc != 0) return r;
    int st = 0;
    for (int waited = 0;; ++waited) {
        const pid_t done = ::waitpid(pid, &st, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (waited == 60 * 20) {
            ADD_FAILURE() << "still running after a minute";
            ::kill(pid, SIGKILL);
        }
        ::usleep(50 * 1000);
    }
    r.signalled = WIFSIGNALED(st);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class CommandLine : public ::testing::Test {
protected:
    std::string dir = freshDir("cli");
    void TearDown() override { fs::remove_all(dir); }
};

}  // namespace

TEST_F(CommandLine, WhatItCannotUseEndsInOneEscapedLineAndAnExitStatus) {
    const std::string content = WOB_CONTENT_DIR, data = dir + "/data";
    writeFile(dir + "/a-file", "x");
    fs::create_directories(dir + "/a-folder");
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* says;  // a part of the line on standard error
    };
    const std::vector<Row> rows = {
        {{"--after"}, 2, "--after needs a value"},
        {{"--screenshot", "awal", "--after", "1e12"}, 2, "--after takes seconds from 0 to 3600"},
        {{"--screenshot", "awal", "--after", "-0.5"}, 2, "not \"-0.5\""},
        {{"--screenshot", "awal", "--after", "nan"}, 2, "not \"nan\""},
        {{"--headless", "--seed", "-1"}, 2, "--seed takes a whole number"},
        {{"--headless", "--seed", "18446744073709551616"}, 2, "--seed takes a whole number"},
        {{"--size", "99999999999x1"}, 2, "--size width takes a whole number from 1 to 16384"},
        {{"--size", "640x"}, 2, "--size height"},
        {{"--quit-after", "1e400"}, 2, "--quit-after takes seconds"},
        {{"--ads", "yes"}, 2, "--ads takes demo|none"},
        {{"--renderer", "gl"}, 2, "--renderer takes auto|sdl|software"},
        {{"--data-dir", ""}, 2, "--data-dir needs a value, not an empty one"},
        {{"--fly"}, 2, "unknown option \"--fly\""},
        {{"--\x1b[2J\xc2\x9b\xff"}, 2, "unknown option \"--\\x1b[2J\\u009b\\xff\""},
        {{"--out", dir + "/x.png"}, 2, "--out goes with --screenshot"},
        {{"--settings", "/dev/zero"}, 2, "cannot read the settings \"/dev/zero\": larger than 64 KiB"},
        {{"--settings", dir + "/none"}, 2, "No such file or directory"},
        {{"--headless", "--script", "/dev/zero"}, 2, "cannot read the script \"/dev/zero\": larger than 1 MiB"},
        {{"--headless", "--script", dir + "/a-folder"}, 2, "Is a directory"},
        {{"--gallery", dir + "/a-file/gallery", "--content", content}, 1, "cannot make the gallery folder"},
        {{"--gallery", dir + "/a-file", "--content", content}, 1, "cannot make the gallery folder"},
        {{"--screenshot", "nowhere\x1b]0;", "--content", content, "--data-dir", data}, 1,
         "no screen \"nowhere\\x1b]0;\""},
        {{"--screenshot", "awal", "--out", dir + "/a-folder", "--content", content, "--data-dir", data}, 1,
         "cannot write"},
    };
    for (auto& row : rows) {
        std::string shown;
        for (auto& a : row.args) shown += " " + escapedText(a);
        SCOPED_TRACE("wobble-puzzles" + shown);
        ProgramRun r = runProgram(row.args, dir);
        EXPECT_FALSE(r.signalled);
        EXPECT_EQ(r.status, row.status);
        auto lines = linesOf(r.err);
        EXPECT_EQ(lines.size(), 1u) << r.err;
        if (lines.empty()) continue;
        EXPECT_EQ(lines[0].rfind("wobble-puzzles: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(row.says), std::string::npos) << lines[0];
        for (unsigned char c : lines[0]) EXPECT_GE(c, 0x20) << lines[0];
    }
}

TEST_F(CommandLine, AScriptNotInUtf8PlaysOnAndItsTraceStaysJson) {
    writeFile(dir + "/script.txt", "wait 3\ntap \xff\xfe\ngoto \x1b[2J\ntap btn_play\nwait 0.5\n");
    ProgramRun r = runProgram({"--headless", "--script", dir + "/script.txt", "--data-dir", dir + "/data", "--content",
                        WOB_CONTENT_DIR},
                       dir);
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 1);  // two lines failed
    int errors = 0;
    bool menu = false;
    for (auto& l : linesOf(r.out)) {
        auto j = nlohmann::json::parse(l);  // throws on a line that is not JSON
        errors += j["ev"] == "error";
        menu |= j["ev"] == "screen" && j["label"] == "menu";
    }
    EXPECT_EQ(errors, 2);
    EXPECT_TRUE(menu);
}

// The demonstration ad client logs the units it is given, as a settings file or the environment gives
// them: quoted, with their control characters escaped.
TEST_F(CommandLine, AdUnitsReachTheLogQuotedAndEscaped) {
    writeFile(dir + "/title.txt", "goto awal\nwait 0.2\nquit\n");  // the holders are made at the title
    ProgramRun r = runProgram({"--ads", "demo", "--script", dir + "/title.txt", "--quit-after", "20", "--data-dir",
                               dir + "/data", "--content", WOB_CONTENT_DIR},
                              dir,
                              {"WOBBLE_BANNER_UNIT=ca-\x1b[31mred\x07", "WOBBLE_INTERSTITIAL_UNIT=\xc2\x9b" "6n"});
    if (r.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "built without a window";
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/data/p1.txt"));
    EXPECT_NE(r.err.find("demo ad: banner \"ca-\\x1b[31mred\\x07\" 320x50"), std::string::npos) << r.err;
    for (unsigned char c : r.err) EXPECT_TRUE(c >= 0x20 || c == '\n') << escapedText(r.err);
}

TEST(LogText, OutsideTextIsEscapedAndQuotedWhereItCouldActOnATerminal) {
    struct Row {
        std::string in, escaped;
    };
    const std::vector<Row> rows = {
        {"ca-app-pub-3940256099942544/6300978111", "ca-app-pub-3940256099942544/6300978111"},
        {"pièce \xe2\x9c\x93 \xf0\x9f\xa6\x92", "pièce \xe2\x9c\x93 \xf0\x9f\xa6\x92"},  // letters and signs stay
        {"a\x1b[31mb\x07\x7f", "a\\x1b[31mb\\x07\\x7f"},
        {"one\ntwo\tthree\r", "one\\ntwo\\tthree\\r"},
        {"\xc2\x9b" "6n", "\\u009b6n"},                          // C1 control sequence introducer
        {"\xff\xfe", "\\xff\\xfe"},                              // not UTF-8
        {"cut \xe2\x82", "cut \\xe2\\x82"},                      // a sequence cut short
        {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"}, // overlong, surrogate
        {"C:\\path \"x\"", "C:\\path \"x\""},                    // unquoted: left as it is
    };
    for (auto& row : rows) EXPECT_EQ(escapedText(row.in), row.escaped) << escapedText(row.in, 100, true);
    EXPECT_EQ(quotedText("a\"b\\c\x1b"), "\"a\\\"b\\\\c\\x1b\"");
    EXPECT_EQ(quotedText(std::string(300, 'u')), "\"" + std::string(200, 'u') + "...\"");
    // A line holding a quoted part, escaped as a whole, keeps that part as it was.
    const std::string line = "unknown option " + quotedText("--\x1b[2J");
    EXPECT_EQ(escapedText(line), line);
}

// The gallery of an upright phone shows every play screen won too, the matching levels included
// (upright the game waits beneath the turn picture, so each level is played turned, then shown).
TEST_F(CommandLine, TheUprightGalleryShowsEveryWonScreen) {
    ProgramRun r = runProgram({"--gallery", dir + "/gallery", "--size", "390x844", "--content", WOB_CONTENT_DIR}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string index = readFile(dir + "/gallery/index.html");
    for (const char* won : {"js1-won.png", "js24-won.png", "pz14-won.png", "dp1-won.png", "dp11-won.png"}) {
        EXPECT_NE(index.find(won), std::string::npos) << won;
        EXPECT_TRUE(fs::exists(dir + "/gallery/" + won)) << won;
    }
}
