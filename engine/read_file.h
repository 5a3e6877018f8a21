#pragma once
// Reading files. One named from outside (a script, a settings file) is read as a regular file, a pipe
// or a device alike, never more than a bound, so a wrong name (a log, a picture, /dev/zero) costs
// nothing; the game's own content is read from plain files only, also within a bound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace wob {

// A bound as a person reads it: "64 KiB", "1 MiB".
inline std::string sizeText(size_t bytes) {
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The whole of `path` into `text` when it holds at most `limit` bytes; false and the reason otherwise.
inline bool readBounded(const std::string& path, size_t limit, std::string& text, std::string& error) {
    text.clear();
    const std::string tooLarge = "larger than " + sizeText(limit);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& why) {
        ::close(fd);
        text.clear();
        error = why;
        return false;
    };
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) return fail(tooLarge);
    // A pipe or a device tells no size: it is read up to one buffer past the bound.
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        text.append(buf, size_t(n));
        if (text.size() > limit) return fail(tooLarge);
    }
    ::close(fd);
    return true;
}

// What stands at a path in place of a plain file, for a message: "a named pipe, not a plain file".
inline std::string notPlainFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder, not a plain file";
    const char* what = S_ISFIFO(mode) ? "a named pipe" : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device"
                       : S_ISSOCK(mode) ? "a socket" : "something";
    return std::string(what) + ", not a plain file";
}

// The largest file of content the game reads: no picture, sound or manifest comes near it.
constexpr size_t kContentFileLimit = size_t(64) << 20;

// A plain file (a link to one counts) opened for reading without blocking, its size in `st`; -1 and
// the reason otherwise. Looked at before it is opened: opening a device may do something, and a named
// pipe is never waited on.
inline int openPlainFile(const std::string& path, struct stat& st, std::string& error) {
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notPlainFile(st.st_mode);
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // swapped in meanwhile
        error = S_ISREG(st.st_mode) ? std::strerror(errno) : notPlainFile(st.st_mode);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes a file descriptor when it goes.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The whole of a file of the game's own content (the manifest, a picture, a sound) into `out`, as the
// progress slots are read: a plain file only, opened without blocking, and only when it holds at most
// `limit` bytes. False and the reason otherwise.
inline bool readFile(const std::string& path, std::string& out, std::string* error = nullptr,
                     size_t limit = kContentFileLimit) {
    out.clear();
    std::string why;
    auto fail = [&](const std::string& reason) {
        out.clear();
        if (error) *error = reason;
        return false;
    };
    struct stat st{};
    const int fd = openPlainFile(path, st, why);
    if (fd < 0) return fail(why);
    FileCloser closer{fd};
    if (uint64_t(st.st_size) > limit) return fail("larger than " + sizeText(limit));
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            // It grows while it is read: up to the bound, no further.
            if (out.size() > limit) return fail("larger than " + sizeText(limit));
            out.resize(std::min(limit + 1, std::max<size_t>(out.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        got += size_t(n);
    }
    out.resize(got);
    return true;
}

}  // namespace wob
