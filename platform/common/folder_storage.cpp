#include "platform/common/folder_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace wob {

namespace {

// A folder opened only to make, rename and remove files in it (O_PATH asks for no leave to read it).
#if defined(O_PATH)
constexpr int kFolderPlace = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderPlace = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

std::string failure(const char* what, int err = errno) { return std::string(what) + ": " + std::strerror(err); }

// A file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    // The close's own result (a write-back error shows here).
    int close() {
        int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// What stands at a name in place of a plain file, for the log.
std::string notPlain(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    const char* what = S_ISLNK(mode) ? "a link" : S_ISFIFO(mode) ? "a named pipe" : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device"
                       : S_ISSOCK(mode) ? "a socket" : "something";
    return std::string(what) + ", not a plain file";
}

// A whole number in decimal digits as this program writes one: no sign, no leading zero, within
// [least, most].
bool decimal(const std::string& s, unsigned long least, unsigned long most) {
    if (s.empty() || s.size() > 10 || (s[0] == '0' && s.size() > 1) || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long v = std::stoul(s);
    return v >= least && v <= most;
}

}  // namespace

bool FolderStorage::slotName(const std::string& n) {
    const std::string head = "p", tail = ".txt";
    return n.size() > head.size() + tail.size() && n.compare(0, head.size(), head) == 0 &&
           n.compare(n.size() - tail.size(), tail.size(), tail) == 0 &&
           decimal(n.substr(head.size(), n.size() - head.size() - tail.size()), 1, kSlotFiles);
}

// Exactly what temporaryName makes for a slot file: "p<slot>.txt.<process>-<attempt>.tmp". Nothing
// else in the folder is ours to remove, however like it a name looks (another program's
// "report.2024-01.tmp").
bool FolderStorage::ourTemporary(const std::string& n) {
    const std::string tail = ".tmp";
    if (n.size() <= tail.size() || n.compare(n.size() - tail.size(), tail.size(), tail) != 0) return false;
    const size_t end = n.size() - tail.size(), dash = n.rfind('-', end);
    if (dash == std::string::npos) return false;
    const size_t dot = n.rfind('.', dash);
    if (dot == std::string::npos) return false;
    return slotName(n.substr(0, dot)) && decimal(n.substr(dot + 1, dash - dot - 1), 1, 4294967295ul) &&
           decimal(n.substr(dash + 1, end - dash - 1), 0, kTemporaryNames - 1);
}

namespace {

// The folder's lock: one writer at a time across every copy of the game. It is taken on the folder
// itself, so it adds no file; the system lets it go when the holder ends, however it ends.
class FolderLock {
public:
    // False when another copy holds it for longer than `wait` seconds. A file system without such
    // locks (some network ones) lets everyone through: writes stay whole, just not in turn.
    bool take(int dirFd, double wait, std::string* error) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
        for (;;) {
            if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = dirFd;
                return true;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return true;
            if (std::chrono::steady_clock::now() >= until) {
                *error = "lock: another copy of the game keeps the folder busy";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    bool held() const { return fd_ >= 0; }
    ~FolderLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }

private:
    int fd_ = -1;
};

// With the lock held no copy of the game is writing: a temporary file of ours that is still there was
// left by one that ended mid-write (or was put there by someone else), and goes; a link goes as a link.
void removeLeftovers(int dirFd) {
    int fd = ::dup(dirFd);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(d))
        if (FolderStorage::ourTemporary(e->d_name)) ::unlinkat(dirFd, e->d_name, 0);
    ::closedir(d);
}

bool standsAt(int dirFd, const std::string& name) {
    struct stat st{};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

enum class Placed { Done, Taken, Failed };

// Renames the temporary file to `name` unless something stands there already (errno tells why it
// failed).
Placed placeIfMissing(int dirFd, const std::string& tmp, const std::string& name) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(dirFd, tmp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return Placed::Done;
    if (errno == EEXIST) return Placed::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Placed::Failed;
#endif
    // A file system that cannot refuse to replace: looked at first, under the lock.
    if (standsAt(dirFd, name)) return Placed::Taken;
    return ::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) == 0 ? Placed::Done : Placed::Failed;
}

// Renames the temporary file over `name`, then syncs the folder's listing (when there is one) so the
// new name outlasts a power cut.
Placed renameOver(int dirFd, const std::string& tmp, const std::string& name, const Fd& listing) {
    if (::renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) return Placed::Failed;
    if (listing) ::fsync(listing.get());
    return Placed::Done;
}

// The folder as a place to make and rename files in: that asks only for leave to write and go in (a
// folder of mode 0300 is one). A folder moved or removed while the game runs is made again, as
// start-up makes it, so a completion after that is saved all the same.
StorageResult openPlace(const std::string& dir, Fd& place) {
    place.reset(::open(dir.c_str(), kFolderPlace));
    if (!place && errno == ENOENT) {
        if (std::string why; !FolderStorage::makeFolder(dir, &why)) return {false, "folder: " + why};
        place.reset(::open(dir.c_str(), kFolderPlace));
    }
    if (!place) return {false, failure("folder")};
    return {};
}

// Writes all of `bytes`; false with errno telling why.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The temporary file one write makes in the folder before it is renamed into place.
class Temporary {
public:
    explicit Temporary(int dirFd) : dirFd_(dirFd) {}
    const std::string& name() const { return name_; }

    // Makes it for the file `name` and writes `bytes` into it, synced when `sync`, and closes it. A
    // fresh file of our own inside the folder: made exclusively, so nothing that stands at a
    // temporary name (a link planted there, another copy's file) is ever opened or written through.
    StorageResult write(const std::string& name, const std::string& bytes, bool sync) {
        for (int k = 0; k < FolderStorage::kTemporaryNames && !fd_; ++k) {
            name_ = FolderStorage::temporaryName(name, k);
            fd_.reset(::openat(dirFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!fd_ && errno != EEXIST) return {false, failure("create")};
        }
        if (!fd_) return {false, "create: every temporary name is taken"};
        if (!writeAll(fd_.get(), bytes)) return abandon("write");
        if (sync && ::fsync(fd_.get()) != 0) return abandon("sync");
        if (fd_.close() != 0) return abandon("close");
        return {};
    }

    // The failure of the step `what` (errno tells why); the file is closed and removed.
    StorageResult abandon(const char* what) {
        StorageResult r{false, failure(what)};
        fd_.close();
        ::unlinkat(dirFd_, name_.c_str(), 0);
        return r;
    }

private:
    int dirFd_;
    std::string name_;
    Fd fd_;
};

}  // namespace

FolderStorage::FolderStorage(std::string dir) : dir_(std::move(dir)) {
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

bool FolderStorage::validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string FolderStorage::path(const std::string& name) const { return dir_ + "/" + name; }

std::string FolderStorage::temporaryName(const std::string& name, int attempt) {
    return name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

bool FolderStorage::makeFolder(const std::string& dir, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (dir.empty()) return fail("no folder named");
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) return fail(ec.message());
        if (::stat(dir.c_str(), &st) != 0) return fail(std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail("a file stands there, not a folder");
    return true;
}

bool FolderStorage::exists(const std::string& name) {
    if (!validName(name)) return false;
    struct stat st{};
    if (::lstat(path(name).c_str(), &st) == 0) return true;
    // Only a name that is truly free counts as missing; one that cannot be looked at may hold something.
    return errno != ENOENT && errno != ENOTDIR;
}

std::optional<std::string> FolderStorage::read(const std::string& name, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<std::string> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!validName(name)) return fail("not a plain file name");
    const std::string p = path(name);
    // What stands there is looked at before it is opened: a named pipe or a device is never opened at
    // all (opening one may wait for a writer, or do something).
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(notPlain(st.st_mode));
    Fd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd) return fail(std::strerror(errno));
    if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(notPlain(st.st_mode));  // swapped in meanwhile
    std::string out(kReadLimit, '\0');
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return out;
}

StorageResult FolderStorage::writeAtomic(const std::string& name, const std::string& bytes) {
    return write(name, bytes, Put::Replace);
}

StorageResult FolderStorage::createDefault(const std::string& name, const std::string& bytes) {
    return write(name, bytes, Put::OnlyIfMissing);
}

StorageResult FolderStorage::write(const std::string& name, const std::string& bytes, Put put) {
    if (!validName(name)) return {false, "not a plain file name"};
    Fd dir;
    if (StorageResult r = openPlace(dir_, dir); !r.ok) return r;
    // The lock and the sweep need the folder opened for reading. A folder that may be written but not
    // listed has neither: writes there stay whole (each copy's temporary names are its own), just not
    // in turn, and what a cut write left stays (it cannot be found without a listing).
    Fd listing(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FolderLock lock;
    if (listing) {
        std::string busy;
        lockStuck_ = !lock.take(listing.get(), lockStuck_ ? 0 : lockWait, &busy);
        if (lockStuck_) return {false, busy};
    }
    // Once a run, and again after a write of ours was cut short: copies that ended mid-write (this one
    // in an earlier life included) leave their temporary files behind.
    if (lock.held() && leftovers_) {
        removeLeftovers(listing.get());
        leftovers_ = false;
    }
    if (put == Put::OnlyIfMissing && standsAt(dir.get(), name)) return {};

    // A default is put in place without syncing the file or the folder (createDefault).
    Temporary tmp(dir.get());
    if (StorageResult r = tmp.write(name, bytes, put == Put::Replace); !r.ok) return r;
    if (beforeRename && !beforeRename(name)) {
        leftovers_ = true;
        return {false, "interrupted before rename"};
    }
    const Placed placed = put == Put::Replace ? renameOver(dir.get(), tmp.name(), name, listing)
                                              : placeIfMissing(dir.get(), tmp.name(), name);
    if (placed == Placed::Failed) return tmp.abandon("rename");
    if (placed == Placed::Taken) {
        // Another copy of the game made it meanwhile: theirs stays.
        ::unlinkat(dir.get(), tmp.name().c_str(), 0);
        return {};
    }
    if (onWrite) onWrite(name, bytes.size());
    return {};
}

std::string userDataFolder(const std::string& org, const std::string& app) {
    auto absolute = [](const char* p) { return p && p[0] == '/'; };
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); absolute(xdg)) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); absolute(home)) {
        base = std::string(home) + "/.local/share";
    } else {
        passwd pw{}, *found = nullptr;
        char buf[4096];
        if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && absolute(found->pw_dir))
            base = std::string(found->pw_dir) + "/.local/share";
    }
    if (base.empty()) return {};
    return base + "/" + org + "/" + app;
}

std::optional<std::string> MemoryStorage::read(const std::string& name, std::string* error) {
    auto it = files_.find(name);
    if (it == files_.end()) {
        if (error) *error = std::strerror(ENOENT);
        return std::nullopt;
    }
    return it->second.substr(0, kReadLimit);
}

}  // namespace wob
