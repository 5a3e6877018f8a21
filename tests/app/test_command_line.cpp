// The program run as a player or a tester would run it, with command lines and files it cannot use:
// one clear line on standard error and a non-zero exit, never an abort; outside text in its lines is
// escaped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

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

// The program with `args` (after its name), in its own folder `dir`; `env` is added to the environment;
// with `termAfter` it is sent SIGTERM after that many seconds, as a session's end sends it.
// It runs in `dir`, a window it opens is offscreen, its data home is `dir`, and it is killed after a
// minute: a command line that should have been refused never leaves a game running or files anywhere
// else.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& dir,
                      const std::vector<std::string>& env = {}, const std::string& stdoutTo = "",
                      double termAfter = 0) {
    const std::string outFile = stdoutTo.empty() ? dir + "/stdout" : stdoutTo, errFile = dir + "/stderr";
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
        if (termAfter > 0 && waited == int(termAfter * 20)) ::kill(pid, SIGTERM);
        if (waited == 60 * 20) {
            ADD_FAILURE() << "still running after a minute";
            ::kill(pid, SIGKILL);
        }
        ::usleep(50 * 1000);
    }
    r.signalled = WIFSIGNALED(st);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = stdoutTo.empty() ? readFile(outFile) : "";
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
        {{"--screenshot=awal", "--after=1e12"}, 2, "--after takes seconds from 0 to 3600"},
        {{"--data-dir="}, 2, "--data-dir needs a value, not an empty one"},
        {{"--mute=yes"}, 2, "--mute takes no value, not \"yes\""},
        {{"--fly=1"}, 2, "unknown option \"--fly\""},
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
    ProgramRun r = runProgram({"--ads", "demo", "--verbose", "--script", dir + "/title.txt", "--quit-after", "20", "--data-dir",
                               dir + "/data", "--content", WOB_CONTENT_DIR},
                              dir,
                              {"WOBBLE_BANNER_UNIT=ca-\x1b[31mred\x07", "WOBBLE_INTERSTITIAL_UNIT=\xc2\x9b" "6n"});
    if (r.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "built without a window";
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/data/" + ProgressStore::fileName(1)));
    EXPECT_NE(r.err.find("demo ad: banner \"ca-\\x1b[31mred\\x07\" 320x50"), std::string::npos) << r.err;
    for (unsigned char c : r.err) EXPECT_TRUE(c >= 0x20 || c == '\n') << escapedText(r.err);
}

// --help and --version answer on standard output and exit 0; where that output cannot be written
// (a full disk) they say so in one line and fail. GNU's --option=value is the same as --option value.
TEST_F(CommandLine, HelpVersionAndTheGnuForms) {
    ProgramRun v = runProgram({"--version"}, dir);
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("wobble-puzzles [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << v.out;
    ProgramRun h = runProgram({"--size", "640x480", "--help", "--fly"}, dir);  // nothing after --help is looked at
    EXPECT_EQ(h.status, 0) << h.err;
    for (const char* option : {"Usage: wobble-puzzles", "--version", "--verbose", "--mute", "--data-dir", "--headless"})
        EXPECT_NE(h.out.find(option), std::string::npos) << option;
    for (const char* asked : {"--help", "--version"}) {
        ProgramRun full = runProgram({asked}, dir, {}, "/dev/full");
        EXPECT_EQ(full.status, 1) << asked;
        auto lines = linesOf(full.err);
        ASSERT_EQ(lines.size(), 1u) << full.err;
        EXPECT_NE(lines[0].find("wobble-puzzles: cannot write the"), std::string::npos) << lines[0];
    }
    const std::string shot = dir + "/title.png";
    ProgramRun s = runProgram({"--screenshot=awal", "--out=" + shot, "--size=320x200", "--content=" WOB_CONTENT_DIR,
                               "--data-dir=" + dir + "/data"},
                              dir);
    EXPECT_EQ(s.status, 0) << s.err;
    ImagePtr png = loadPng(shot);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->w, 320);
    EXPECT_EQ(png->h, 200);
}

// Sound is heard unless --mute; the debug lines (start-up, renderer) are shown only with --verbose or
// WOBBLE_PUZZLES_VERBOSE.
TEST_F(CommandLine, MuteAndVerbose) {
    writeFile(dir + "/play.txt", "wait 3\ntap btn_play\nwait 0.5\n");
    auto sounds = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--headless", "--script", dir + "/play.txt", "--data-dir", dir + "/data",
                                         "--content", WOB_CONTENT_DIR};
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramRun r = runProgram(args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        int n = 0;
        for (auto& l : linesOf(r.out)) n += nlohmann::json::parse(l)["ev"] == "sound";
        return n;
    };
    EXPECT_GT(sounds({}), 0);
    EXPECT_EQ(sounds({"--mute"}), 0);

    const std::vector<std::string> window = {"--quit-after", "1", "--mute", "--data-dir", dir + "/data", "--content",
                                             WOB_CONTENT_DIR};
    ProgramRun quiet = runProgram(window, dir);
    if (quiet.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "built without a window";
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    ProgramRun told = runProgram(window, dir, {"WOBBLE_PUZZLES_VERBOSE=1"});
    EXPECT_EQ(told.status, 0) << told.err;
    EXPECT_NE(told.err.find("[debug] data p30 sudah ada"), std::string::npos) << told.err;  // the second start
    EXPECT_NE(told.err.find("[debug] renderer"), std::string::npos) << told.err;
}

// A settings file given as a pipe (a FIFO, or `<(...)` in a shell) gives its text once: the program
// reads it once, and the units in it reach the ad client.
TEST_F(CommandLine, SettingsFromAPipeAreReadOnce) {
    const std::string fifo = dir + "/settings";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const char text[] = "banner_unit=ca-from-a-pipe\ninterstitial_unit=ca-pipe-interstitial\n";
        ::_exit(fd >= 0 && ::write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1) ? 0 : 1);
    }
    writeFile(dir + "/title.txt", "goto awal\nwait 0.2\nquit\n");
    ProgramRun r = runProgram({"--ads", "demo", "--verbose", "--settings", fifo, "--script", dir + "/title.txt", "--quit-after", "20",
                               "--data-dir", dir + "/data", "--content", WOB_CONTENT_DIR},
                              dir);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    if (r.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "built without a window";
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("demo ad: banner \"ca-from-a-pipe\""), std::string::npos) << r.err;
}

// ---- a damaged content folder ----

namespace {

// A copy of the baked content to damage, with one more manifest fragment of `extra` when given.
std::string contentCopy(const std::string& dir, const std::string& extra = "") {
    const std::string copy = dir + "/content";
    fs::copy(WOB_CONTENT_DIR, copy, fs::copy_options::recursive);
    if (!extra.empty()) {
        auto root = nlohmann::json::parse(readFile(copy + "/manifest.json"));
        root["include"].push_back("manifest/extra.json");
        writeFile(copy + "/manifest.json", root.dump());
        writeFile(copy + "/manifest/extra.json", extra);
    }
    return copy;
}

void includeToo(const std::string& copy, const std::string& name) {
    auto root = nlohmann::json::parse(readFile(copy + "/manifest.json"));
    root["include"].push_back(name);
    writeFile(copy + "/manifest.json", root.dump());
}

void cutInHalf(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

}  // namespace

// Content the game cannot use, each fault on its own: `--validate` and a headless start each end with
// one line naming what is wrong and status 1, never a crash, a hang or a game with a picture missing.
TEST_F(CommandLine, DamagedContentIsRefusedInOneLineNamingTheFile) {
    const std::string play = "art/shell/ui_play_big@200.png", yey = "sounds/yey.wav";
    struct Row {
        const char* name;
        std::string extra;                                 // a manifest fragment the copy includes too
        std::function<void(const std::string&)> damage;   // done to the copy
        const char* says;
        bool startSeesIt = true;  // a headless start looks at headers only: a picture broken inside
                                  // passes it, and shows as nothing (--validate decodes every picture)
    };
    auto includes = [&](const std::string& name) {
        return [name](const std::string& copy) { includeToo(copy, name); };
    };
    auto replaced = [](const std::string& file, const std::string& bytes) {
        return [file, bytes](const std::string& copy) { writeFile(copy + "/" + file, bytes); };
    };
    auto cut = [](const std::string& file) { return [file](const std::string& copy) { cutInHalf(copy + "/" + file); }; };
    auto removed = [](const std::string& file) { return [file](const std::string& copy) { fs::remove(copy + "/" + file); }; };
    auto piped = [](const std::string& file) {
        return [file](const std::string& copy) {
            fs::remove(copy + "/" + file);
            ::mkfifo((copy + "/" + file).c_str(), 0644);
        };
    };
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += (i ? "," : "") + std::string("\"deep") + std::to_string(i) + "\": {\"kind\": \"clip\", \"children\": [{\"symbol\": \"" +
                (i < 39 ? "deep" + std::to_string(i + 1) : std::string("ui_play")) + "\"}]}";
    writeFile(dir + "/outside.json", "{}");
    const std::vector<Row> rows = {
        {"clips that hold each other",
         R"({"symbols": {"ring_a": {"kind": "clip", "children": [{"symbol": "ring_b"}]},
                         "ring_b": {"kind": "clip", "children": [{"symbol": "ring_a"}]}}})",
         nullptr, "clips hold each other in a ring (ring_a > ring_b > ring_a)"},
        {"clips nested without end", "{\"symbols\": {" + deep + "}}", nullptr, "held inside each other more than 32 deep"},
        {"a clip that makes a billion objects",
         R"({"symbols": {"k1": {"kind": "clip", "children": [{"symbol": "ui_play", "each": [1, 1000]}]},
                         "k2": {"kind": "clip", "children": [{"symbol": "k1", "each": [1, 1000]}]},
                         "k3": {"kind": "clip", "children": [{"symbol": "k2", "each": [1, 1000]}]}}})",
         nullptr, "makes more than 100000 objects"},
        {"each at the end of int",
         R"({"symbols": {"many": {"kind": "clip", "children": [{"symbol": "ui_play", "each": [2147483647, 2147483647]}]}}})",
         nullptr, "each: expected [first, last], whole numbers between -1000000 and 1000000"},
        {"a position beyond any stage",
         R"({"symbols": {"far": {"kind": "clip", "children": [{"symbol": "ui_play", "x": 1e300}]}}})", nullptr,
         "children[0].x: expected a number between -1000000 and 1000000"},
        {"a label past the clip's frames", R"({"symbols": {"lab": {"kind": "clip", "frames": 2, "labels": {"end": 99}}}})",
         nullptr, "labels.end: expected a frame number from 1 to 2"},
        {"an include outside the folder", "", includes("../outside.json"),
         "\"../outside.json\" is not a file inside the content folder"},
        {"an include of /dev/zero", "", includes("/dev/zero"), "\"/dev/zero\" is not a file inside the content folder"},
        {"an include through a link out of the folder", "",
         [&](const std::string& copy) {
             fs::create_symlink("/dev/zero", copy + "/manifest/zero.json");
             includeToo(copy, "manifest/zero.json");
         },
         "manifest/zero.json: leads outside the content folder"},
        {"an include that is a named pipe", "",
         [&](const std::string& copy) {
             ::mkfifo((copy + "/manifest/pipe.json").c_str(), 0644);
             includeToo(copy, "manifest/pipe.json");
         },
         "manifest/pipe.json: a named pipe, not a plain file"},
        {"the Play picture missing", "", removed(play), "content: art/shell/ui_play_big@200.png: No such file or directory"},
        {"the Play picture cut short", "", cut(play), "content: art/shell/ui_play_big@200.png: cut short"},
        {"the Play picture empty", "", replaced(play, ""), "content: art/shell/ui_play_big@200.png: empty"},
        {"the Play picture garbage", "", replaced(play, std::string(5000, 'x')),
         "content: art/shell/ui_play_big@200.png: not a PNG picture"},
        {"the Play picture a named pipe", "", piped(play),
         "content: art/shell/ui_play_big@200.png: a named pipe, not a plain file"},
        {"the Play picture broken inside", "",
         [&](const std::string& copy) {
             std::string bytes = readFile(copy + "/" + play);
             for (size_t i = 100; i < bytes.size() - 100; i += 7) bytes[i] = char(bytes[i] ^ 0x5a);
             writeFile(copy + "/" + play, bytes);
         },
         "content: art/shell/ui_play_big@200.png: ", false},
        {"the win jingle missing", "", removed(yey), "content: sounds/yey.wav: No such file or directory"},
        {"the win jingle cut short", "", cut(yey), "content: sounds/yey.wav: cut short"},
        {"the win jingle garbage", "", replaced(yey, std::string(5000, '\x01')), "content: sounds/yey.wav: not a WAV sound"},
        {"the win jingle a named pipe", "", piped(yey), "content: sounds/yey.wav: a named pipe, not a plain file"},
    };
    writeFile(dir + "/rest.txt", "wait 1\n");
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string copy = contentCopy(dir, row.extra);
        if (row.damage) row.damage(copy);
        struct Run {
            const char* how;
            std::vector<std::string> args;
            bool seen;
        };
        for (const Run& run : {Run{"--validate", {"--validate", "--content", copy}, true},
                               Run{"a headless start",
                                   {"--headless", "--script", dir + "/rest.txt", "--data-dir", dir + "/data", "--content", copy},
                                   row.startSeesIt}}) {
            SCOPED_TRACE(run.how);
            ProgramRun r = runProgram(run.args, dir);
            EXPECT_FALSE(r.signalled);
            EXPECT_EQ(r.status, run.seen ? 1 : 0) << r.err;
            auto lines = linesOf(r.err);
            ASSERT_EQ(lines.size(), run.seen ? 1u : 0u) << r.err;
            if (run.seen) {
                EXPECT_NE(lines[0].find(row.says), std::string::npos) << lines[0];
            }
        }
        fs::remove_all(copy);
    }
}

// The window decodes the first screen's pictures from its first moment, by the list the build writes
// beside the content. A named pipe in place of one of those pictures ends the start with one line; one
// in place of the list costs the early start only. Neither is ever waited on (the window's decoder
// sat in open() and SIGTERM could not end it).
TEST_F(CommandLine, TheWindowNeverWaitsOnAPipeInTheContent) {
    std::string first;
    std::istringstream(readFile(std::string(WOB_CONTENT_DIR) + "/first-screen.list")) >> first;
    ASSERT_FALSE(first.empty());
    struct Row {
        std::string pipe;  // in the content folder
        int status;
        std::string says;  // "" for nothing on standard error
        double termAfter = 0;  // a SIGTERM then, which ends the window as its own quit does
    };
    for (const Row& row : {Row{first, 1, first + ": a named pipe, not a plain file"}, Row{"first-screen.list", 0, ""},
                           Row{"first-screen.list", 0, "", 1.0}}) {
        SCOPED_TRACE(row.pipe + (row.termAfter > 0 ? " and a SIGTERM" : ""));
        const std::string copy = contentCopy(dir);
        fs::remove(copy + "/" + row.pipe);
        ASSERT_EQ(::mkfifo((copy + "/" + row.pipe).c_str(), 0644), 0);
        ProgramRun r = runProgram({"--quit-after", row.termAfter > 0 ? "50" : "2", "--data-dir", dir + "/data",
                                   "--content", copy},
                                  dir, {}, "", row.termAfter);
        if (r.err.find("this build has no window") != std::string::npos) GTEST_SKIP() << "built without a window";
        // A SIGTERM ends it as its own quit does (or, before the window has a handler, as the signal
        // does); never the minute's SIGKILL.
        if (!(row.termAfter > 0 && r.signalled)) {
            EXPECT_FALSE(r.signalled);
            EXPECT_EQ(r.status, row.status) << r.err;
        }
        std::vector<std::string> lines;
        for (auto& l : linesOf(r.err))
            if (l.rfind("[debug]", 0) != 0) lines.push_back(l);  // the log's debug lines
        ASSERT_EQ(lines.size(), row.says.empty() ? 0u : 1u) << r.err;
        if (!row.says.empty()) {
            EXPECT_NE(lines[0].find(row.says), std::string::npos) << lines[0];
        }
        fs::remove_all(copy);
    }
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
