#include "platform/common/folder_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wob {

FolderStorage::FolderStorage(std::string dir) : dir_(std::move(dir)) {
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

bool FolderStorage::validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string FolderStorage::path(const std::string& name) const { return dir_ + "/" + name; }

bool FolderStorage::exists(const std::string& name) {
    if (!validName(name)) return false;
    struct stat st{};
    return ::lstat(path(name).c_str(), &st) == 0;
}

std::optional<std::string> FolderStorage::read(const std::string& name, std::string* error) {
    if (!validName(name)) {
        if (error) *error = "not a plain file name";
        return std::nullopt;
    }
    int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

StorageResult FolderStorage::writeAtomic(const std::string& name, const std::string& bytes) {
    return write(name, bytes, true);
}

StorageResult FolderStorage::createDefault(const std::string& name, const std::string& bytes) {
    return write(name, bytes, false);
}

StorageResult FolderStorage::write(const std::string& name, const std::string& bytes, bool sync) {
    if (!validName(name)) return {false, "not a plain file name"};
    std::string target = path(name), tmp = target + ".tmp";
    auto fail = [&](const char* what, int fd) {
        std::string why = std::string(what) + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        return StorageResult{false, why};
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("create", -1);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write", fd);
        }
        done += size_t(n);
    }
    if (sync && ::fsync(fd) != 0) return fail("sync", fd);
    if (::close(fd) != 0) return fail("close", -1);
    if (beforeRename && !beforeRename(name)) return {false, "interrupted before rename"};
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("rename", -1);
    int dfd = sync ? ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    if (onWrite) onWrite(name, bytes.size());
    return {};
}

}  // namespace wob
