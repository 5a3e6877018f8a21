#pragma once
// Reading files. One named from outside (a script, a settings file) is read as a regular file, a pipe
// or a device alike, never more than a bound, so a wrong name (a log, a picture, /dev/zero) costs
// nothing; the game's own content is read whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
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

// The whole of a file of our own content (the manifest, a sound) into `out`; false when it cannot be
// opened.
inline bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace wob
