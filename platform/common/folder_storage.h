#pragma once
// The app's private folder on a POSIX file system, with whole-file atomic writes.
#include <functional>
#include <string>

#include "engine/platform.h"

namespace wob {

class FolderStorage : public Storage {
public:
    explicit FolderStorage(std::string dir);
    const std::string& dir() const { return dir_; }
    bool exists(const std::string& name) override;
    std::optional<std::string> read(const std::string& name, std::string* error = nullptr) override;
    StorageResult writeAtomic(const std::string& name, const std::string& bytes) override;
    // Renamed into place like writeAtomic, without syncing the file or the folder (a handful of
    // milliseconds each on a slow disk, thirty times over on a first start).
    StorageResult createDefault(const std::string& name, const std::string& bytes) override;

    // For fault tests: called after the temporary file is written and synced, before the rename; a
    // false result abandons the write there, as a crash would.
    std::function<bool(const std::string& name)> beforeRename;
    // Told of every completed write (the script runner's trace).
    std::function<void(const std::string& name, size_t bytes)> onWrite;

private:
    StorageResult write(const std::string& name, const std::string& bytes, bool sync);
    std::string path(const std::string& name) const;
    static bool validName(const std::string& name);
    std::string dir_;
};

}  // namespace wob
