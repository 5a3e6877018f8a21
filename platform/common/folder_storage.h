#pragma once
// The app's private folder on a POSIX file system, with whole-file atomic writes.
//
// Reads take plain files only, opened without blocking and read up to Storage::kReadLimit bytes, so a
// named pipe, a device or a huge file in a slot's place costs nothing. Writes go to a temporary file
// made exclusively inside the folder (never through a link that stands at its name) and renamed into
// place, while a lock on the folder itself keeps other copies of the game from writing at the same
// time; a reader, whichever copy it is in, sees the old content or the new, never a cut file. A write
// that finds the folder gone makes it again; one into a folder it may write but not list (mode 0300)
// goes through without the lock.
#include <functional>
#include <map>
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
    // Put in place without syncing the file or the folder (a handful of milliseconds each on a slow
    // disk, thirty times over on a first start), and never over what stands at the name already.
    StorageResult createDefault(const std::string& name, const std::string& bytes) override;

    // Makes the folder (and its parents) when missing; false and why when there is no usable folder at
    // that path (a file stands there or on the way, or it cannot be made).
    static bool makeFolder(const std::string& dir, std::string* error);

    // The temporary names a write of `name` tries, in turn (after this many it gives up). Each holds
    // the process id, so two copies of the game never pick the same one.
    static constexpr int kTemporaryNames = 8;
    static std::string temporaryName(const std::string& name, int attempt);
    // The game's own files in the folder: the progress slots p1.txt to p30.txt. The sweep of what cut
    // writes left removes only the temporary files of those, in exactly the form temporaryName gives.
    static constexpr int kSlotFiles = 30;
    static bool slotName(const std::string& name);
    static bool ourTemporary(const std::string& name);

    // How long a write waits for another copy of the game to finish its own, in seconds; then it fails
    // (the game tries again at its next save). After such a wait the next writes do not wait at all
    // until one finds the folder free, so a copy stuck in the middle of a save (stopped in a
    // debugger) costs this game one pause, not one per file.
    double lockWait = 1.0;

    // For fault tests: called after the temporary file is written and synced, before the rename; a
    // false result abandons the write there, as a crash would.
    std::function<bool(const std::string& name)> beforeRename;
    // Told of every completed write (the script runner's trace).
    std::function<void(const std::string& name, size_t bytes)> onWrite;

private:
    enum class Put { Replace, OnlyIfMissing };
    StorageResult write(const std::string& name, const std::string& bytes, Put put);
    std::string path(const std::string& name) const;
    static bool validName(const std::string& name);
    std::string dir_;
    bool lockStuck_ = false;
    bool leftovers_ = true;  // temporary files of cut writes may be in the folder
};

// The user's own data folder for an app, as the desktop's conventions name it: $XDG_DATA_HOME/ORG/APP,
// or ~/.local/share/ORG/APP. Only absolute paths count (a relative one would put the files wherever the
// game was started from): a relative XDG_DATA_HOME is passed over, and a HOME that is unset or relative
// gives way to the home the system's user list gives. Empty when there is none.
std::string userDataFolder(const std::string& org, const std::string& app);

// Files kept in memory for this run only: the game plays on without a folder to save in.
class MemoryStorage : public Storage {
public:
    bool exists(const std::string& name) override { return files_.count(name) > 0; }
    std::optional<std::string> read(const std::string& name, std::string* error = nullptr) override;
    StorageResult writeAtomic(const std::string& name, const std::string& bytes) override {
        files_[name] = bytes;
        return {};
    }

private:
    std::map<std::string, std::string> files_;
};

}  // namespace wob
