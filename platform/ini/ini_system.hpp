// The few calls the settings store needs from the system, one implementation per system
// (ini_system_posix.cpp, ini_system_windows.cpp). Every name is opened without following a
// link in its place and checked to be what the caller expects before anything is written into
// it or removed; the crash-safe path itself (ini_store.cpp) is written once over these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform::ini::file::sys {

// An open folder or file, closed when it goes. `path` is the name it was opened by.
class Handle {
  public:
    Handle() = default;
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : native_(other.native_), path_(std::move(other.path_)) {
        other.native_ = kNone;
    }
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            native_ = other.native_;
            path_ = std::move(other.path_);
            other.native_ = kNone;
        }
        return *this;
    }

    bool valid() const { return native_ != kNone; }
    std::intptr_t native() const { return native_; }
    const std::string& path() const { return path_; }
    void reset(std::intptr_t native, std::string path) {
        close();
        native_ = native;
        path_ = std::move(path);
    }
    // False when the system reports an error closing it (a write that did not reach the disk).
    bool close();

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t native_ = kNone;
    std::string path_;
};

// What lies at a name, as far as the store cares.
enum class Found {
    Ok,        // what was asked for, now open
    Missing,   // nothing by that name
    Exists,    // creating: the name is taken
    Denied,    // the folder takes no new file, or the file may not be written
    ReadOnly,  // a file whose mode or attributes say read-only, for everyone
    Link,      // a link in the name's place (or, under Wine, a name that leads elsewhere)
    Linked,    // a plain file that has other names too, perhaps outside the folder
    Other,     // something else: a folder, a FIFO, a device
    Failed,
};

std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
std::string joined(const std::string& folder, const std::string& name);
bool absolute(const std::string& path);

// The folder of a file the user named, links in its path followed.
Found openFolder(const std::string& folder, Handle& handle, std::string& why);

// The store's own folder: a real folder (no link in its place) of this user that nobody else
// may enter. With `make`, a missing one is made, and its missing parents, open to the user
// alone. `why` names the folder and what is wrong with it.
Found openOwnFolder(const std::string& folder, bool make, Handle& handle, std::string& why);

// Makes the missing folders of `folder`, each open to the user alone.
bool makeFolders(const std::string& folder);

// A new file `name` in `folder`, for writing, made exclusively: a name already taken, by a
// file, a link or a FIFO, gives Exists and is left alone.
Found createNew(const Handle& folder, const std::string& name, Handle& file, std::string& why);

enum Access : unsigned { kRead = 1, kWrite = 2, kRemove = 4 };
// An existing `name` in `folder`: only a plain file with one link, reached under that very
// name in that very folder. With kWrite, a read-only file gives ReadOnly, also for root or an
// administrator. Never waits (a FIFO is refused, not opened).
Found openPlain(const Handle& folder, const std::string& name, unsigned access, Handle& file,
                std::string& why);

// A file the user named, for reading only: a link in its place is followed, as reading
// harms nothing; only a plain file is read, and a FIFO cannot hold the open up.
Found openToRead(const std::string& path, Handle& file, std::string& why);

// Whether anything, of any kind, lies at `name` in `folder`; a link is not followed.
bool present(const Handle& folder, const std::string& name);

// The whole file from its first byte, at most kMaxFileBytes.
bool readAll(const Handle& file, std::string& content, std::string& why);
// `content` into a new, empty file, flushed to the disk.
bool writeAll(const Handle& file, const std::string& content, std::string& why);
// The file from `before` to `after` in place: room for a longer file first, so that a full
// disk refuses before anything changed, then the bytes from the first change on, then the
// end, then a flush.
bool rewrite(const Handle& file, const std::string& before, const std::string& after,
             std::string& why);
// The mode and owner of the file at `name` (links followed) given to the new file `fresh`,
// where the system has them; false when an owner that root must give back could not be.
bool takeOver(const Handle& folder, const std::string& name, const Handle& fresh, std::string& why);

// Writers of one file take turns under an exclusive lock; readers take a shared one, which
// keeps them out of a rewrite in place.
bool lock(const Handle& file, bool exclusive, std::string& why);
void unlock(const Handle& file);

// Renames `from` to `to` in `folder`. With `replace`, whatever is at `to` goes, never
// followed; without, a taken `to` refuses.
bool rename(const Handle& folder, const std::string& from, const std::string& to, bool replace,
            std::string& why);
// Removes the file `file`, opened by openPlain with kRemove as `name` in `folder`: only while
// the name still leads to that very file.
bool remove(const Handle& folder, const std::string& name, const Handle& file, std::string& why);
// Makes a rename in `folder` last; some file systems refuse, and the rename stands anyway.
void flushFolder(const Handle& folder);

// The names in `folder` that start with `prefix`.
std::vector<std::string> namesIn(const Handle& folder, const std::string& prefix);
// Whether the folder of `folder` takes a new file from this user.
bool takesNewFiles(const Handle& folder, const std::string& probeName);

unsigned long processId();
bool processRuns(unsigned long pid);

}  // namespace velmora::platform::ini::file::sys
