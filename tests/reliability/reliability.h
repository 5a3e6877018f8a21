#pragma once
// What the reliability tests share: a storage that fails on demand, file systems mounted for a test and
// unmounted whatever happens, a jigsaw completed the way a child completes it, and the real program
// started as a process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "jigsaw/jigsaw_mode.h"

namespace wob::reliability {

// The private folder with faults injected through the storage interface. A full disk refuses every
// write; a failing rename leaves the temporary file written and synced but never moved over the slot
// (the folder storage's own hook, so the real write path runs); a failing read reports an I/O error.
class FaultyStorage : public Storage {
public:
    enum class Fault { None, FullDisk, RenameFails, ReadFails };
    explicit FaultyStorage(FolderStorage& disk) : disk_(disk) {}

    Fault fault = Fault::None;
    int injected = 0;  // operations that failed because of the fault

    bool exists(const std::string& name) override { return disk_.exists(name); }
    std::optional<std::string> read(const std::string& name, std::string* error) override {
        if (fault == Fault::ReadFails) {
            ++injected;
            if (error) *error = std::strerror(EIO);
            return std::nullopt;
        }
        return disk_.read(name, error);
    }
    StorageResult writeAtomic(const std::string& name, const std::string& bytes) override {
        if (fault == Fault::FullDisk) {
            ++injected;
            return {false, std::string("write: ") + std::strerror(ENOSPC)};
        }
        if (fault == Fault::RenameFails) {
            ++injected;
            disk_.beforeRename = [](const std::string&) { return false; };
            StorageResult r = disk_.writeAtomic(name, bytes);
            disk_.beforeRename = nullptr;
            return r;
        }
        return disk_.writeAtomic(name, bytes);
    }

private:
    FolderStorage& disk_;
};

// A file system mounted on a folder for one test, unmounted when it goes (also when the test fails).
class Mount {
public:
    // A tmpfs with the given options ("size=8k"); null and the reason when it cannot be mounted.
    static std::unique_ptr<Mount> tmpfs(const std::string& dir, const std::string& options, std::string* why) {
        if (::geteuid() != 0) return refuse("not running as root", why);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return refuse(std::strerror(errno), why);
        return std::unique_ptr<Mount>(new Mount(dir));
    }
    // The folder, with what it holds, made read-only where it stands (a read-only bind mount on itself:
    // root writes through plain permissions).
    static std::unique_ptr<Mount> readOnly(const std::string& dir, std::string* why) {
        if (::geteuid() != 0) return refuse("not running as root", why);
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return refuse(std::strerror(errno), why);
        auto m = std::unique_ptr<Mount>(new Mount(dir));
        if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return refuse(std::strerror(errno), why);  // `m` unmounts the bind on its way out
        return m;
    }
    ~Mount() { ::umount2(dir_.c_str(), MNT_DETACH); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    explicit Mount(std::string dir) : dir_(std::move(dir)) {}
    static std::unique_ptr<Mount> refuse(const std::string& reason, std::string* why) {
        if (why) *why = reason;
        return nullptr;
    }
    std::string dir_;
};

// Puzzle N from its picker page or straight from anywhere without a board: its screen, Play, every piece
// taken at its cell centre and let go at its home, in piece-list order (the pieces before it are placed
// and can no longer be taken). True when the puzzle shows its Next.
inline bool completeJigsaw(HeadlessGame& g, int n) {
    const std::string num = std::to_string(n);
    if (g.screen() != "js" + num) {
        if (!g.tap("btn_puzzle" + num)) g.root()->moveTo("js" + num);
        g.frame();
    }
    g.wait(1.0);  // Play pops in
    if (!g.tap("btn_play_" + num)) return false;
    g.wait(0.3);  // the scatter lands
    JigsawMode* j = jigsawMode(*g.root());
    if (!j) return false;
    const jigsaw::Puzzle& row = jigsaw::puzzle(n);
    for (auto& k : j->pieces(n)) g.gesture({row.x + k->x(), row.y + k->y()}, {row.x + k->homeX, row.y + k->homeY});
    g.wait(0.2);
    DisplayObject* next = g.root()->named("btn_nextplay1_" + num);
    return next && next->visible();
}

#ifdef WOB_PROGRAM
// The program under test: this build's, or another copy of it named by WOB_PROGRAM (for long runs while
// the build goes on).
inline std::string program() {
    const char* p = std::getenv("WOB_PROGRAM");
    return p && *p ? p : WOB_PROGRAM;
}

// The program started with `args`, its standard output and error into the files named (/dev/null to
// drop them) and `env` ("NAME=value") added to its environment; the child's process id (-1 and errno
// when it cannot be started).
inline pid_t spawnProgram(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                          const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {program()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (auto& mine : env) replaced |= std::strncmp(*e, mine.c_str(), mine.find('=') + 1) == 0;
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) errno = rc;
    return rc == 0 ? pid : -1;
}
#endif

}  // namespace wob::reliability
