// The INI store's file side on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ini/ini_file.hpp"

namespace velmora::platform::ini::file {
namespace {

std::string describe(int error) {
    return std::strerror(error);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, at);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            if (done == 0) {
                errno = EIO;
            }
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        at += done;
    }
    return true;
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // some file systems refuse this; the rename has happened either way
        ::close(fd);
    }
}

// A fresh file beside the target, named "<file>.tmp-<pid>-<n>"; O_EXCL never reuses a name a
// link could sit under.
int createTemporary(const std::string& path, std::string& temporaryPath) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temporaryPath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Only the bytes from the first change on are written, and a growing file gets its room
// first, so a full disk refuses before anything changed.
bool rewriteInPlace(int fd, const std::string& before, const std::string& after) {
    std::size_t common = 0;
    while (common < before.size() && common < after.size() && before[common] == after[common]) {
        ++common;
    }
    if (after.size() > before.size()) {
        const off_t growth = static_cast<off_t>(after.size() - before.size());
        if (::fallocate(fd, 0, static_cast<off_t>(before.size()), growth) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS) {
            return false;
        }
    }
    if (!writeAll(fd, after.data() + common, after.size() - common, static_cast<off_t>(common))) {
        return false;
    }
    if (after.size() < before.size() && ::ftruncate(fd, static_cast<off_t>(after.size())) != 0) {
        return false;
    }
    return ::fsync(fd) == 0;
}

// The whole file behind `fd`, from its first byte.
bool readAll(int fd, std::string& content) {
    content.clear();
    char chunk[8192];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (content.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
            errno = EFBIG;
            return false;
        }
        content.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

// Writers of one file in place take turns; the lock goes with the descriptor.
bool lockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Mode bits that let nobody write: read-only, also for root, whose open would succeed.
bool readOnlyMode(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

// The journal comes whole or not at all: written and flushed under a name of its own, then
// renamed into place, and the rename flushed with its folder.
bool writeJournal(const std::string& journal, const std::string& text) {
    const std::string fresh = journal + ".new";
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool written = writeAll(fd, text.data(), text.size(), 0) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(fresh.c_str(), journal.c_str()) != 0) {
        const int cause = errno;
        ::unlink(fresh.c_str());
        errno = cause;
        return false;
    }
    syncFolder(folderOf(journal));
    return true;
}

// The in-place write: the journal first, then the file, then the journal goes. What the file
// holds is read again under the lock, since another copy may have written it meanwhile.
bool rewriteJournalled(int fd, const std::string& path, const Remake& remake,
                       const std::string& journal, std::string& error) {
    if (journal.empty()) {
        error = "the folder takes no new file and no journal folder is known";
        return false;
    }
    std::string now;
    if (!lockFile(fd) || !readAll(fd, now)) {
        error = describe(errno);
        return false;
    }
    const std::string after = remake(now);
    if (now == after) {
        return true;
    }
    if (!makeFolderFor(journal) || !writeJournal(journal, journalText(path, now, after))) {
        error = "journal " + journal + ": " + describe(errno);
        return false;
    }
    if (!rewriteInPlace(fd, now, after)) {
        error = describe(errno);
        // Untouched: nothing to finish later. Cut short: the next start finishes it.
        std::string left;
        if (readAll(fd, left) && left == now) {
            ::unlink(journal.c_str());
        }
        return false;
    }
    ::unlink(journal.c_str());
    return true;
}

bool processRuns(unsigned long pid) {
    if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

ReadResult readWhole(const std::string& path, std::string& content, std::string& error) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = describe(errno);
        return (errno == ENOENT) ? ReadResult::Missing : ReadResult::Failed;
    }
    ReadResult result = ReadResult::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = describe(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
        error = "file too large";
    } else {
        content.clear();
        char chunk[8192];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = describe(errno);
                break;
            }
            if (content.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
                error = "file too large";
                break;
            }
            if (got == 0) {
                result = ReadResult::Read;
                break;
            }
            content.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return result;
}

bool store(const std::string& path, const std::optional<std::string>& before,
           const std::string& after, const Remake& remake, const ReplaceHook& hook,
           const std::string& journal, std::string& error) {
    if (path.empty() || path.back() == '/') {
        error = describe(EISDIR);
        return false;
    }
    // What lies in the file's place now: a file we must be allowed to write, or a link.
    int existing = -1;
    struct stat previous {};
    bool havePrevious = false;
    struct stat placed {};
    if (::lstat(path.c_str(), &placed) == 0) {
        if (S_ISLNK(placed.st_mode)) {
            havePrevious = ::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode);
        } else {
            if (readOnlyMode(placed)) {
                error = describe(EACCES);  // as the open says it to everyone but root
                return false;
            }
            existing = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (existing < 0) {
                error = describe(errno);  // a read-only file stays as it is
                return false;
            }
            havePrevious = ::fstat(existing, &previous) == 0;
        }
    }

    std::string temporaryPath;
    const int fd = createTemporary(path, temporaryPath);
    if (fd < 0) {
        const int cause = errno;
        bool done = false;
        if ((cause == EACCES || cause == EPERM || cause == EROFS) && existing >= 0 && before) {
            done = rewriteJournalled(existing, path, remake, journal, error);
            if (done) {
                error.clear();
            }
        } else {
            error = describe(cause);
        }
        if (existing >= 0) {
            ::close(existing);
        }
        return done;
    }
    if (existing >= 0) {
        ::close(existing);
    }
    bool owned = true;
    if (havePrevious) {
        // Best effort: a mode the file system cannot hold.
        (void)::fchmod(fd, previous.st_mode & 07777);
        // Run as root, the new file goes back to the old one's owner; one left to root would
        // lock that user out of their own settings, so the old file stays instead.
        if (::geteuid() == 0 && ::fchown(fd, previous.st_uid, previous.st_gid) != 0) {
            error = describe(errno);
            owned = false;
        }
    }
    bool written = owned && writeAll(fd, after.data(), after.size(), 0) && ::fsync(fd) == 0;
    if (!written && owned) {
        error = describe(errno);
    }
    if (::close(fd) != 0 && written) {
        error = describe(errno);
        written = false;
    }
    if (written && hook && !hook(temporaryPath)) {
        error = "interrupted";
        written = false;
    }
    if (written && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = describe(errno);
        written = false;
    }
    if (!written) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    syncFolder(folderOf(path));
    return true;
}

void recover(const std::string& path, const std::string& journal) {
    struct stat info {};
    const std::string fresh = journal + ".new";
    if (journal.empty() ||
        (::lstat(journal.c_str(), &info) != 0 && ::lstat(fresh.c_str(), &info) != 0)) {
        return;  // the usual case: nothing was cut short
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            // The file is gone; so is what the journal was for.
            ::unlink(fresh.c_str());
            ::unlink(journal.c_str());
        }
        return;
    }
    // Read under the lock, so that a writer still at work has finished with the journal.
    std::string text;
    std::string error;
    if (lockFile(fd)) {
        // A journal that never got its name: the file was not touched yet.
        ::unlink(fresh.c_str());
        std::string content;
        std::optional<std::string> now;
        if (readAll(fd, content)) {
            now = std::move(content);
        }
        std::string after;
        if (readWhole(journal, text, error) == ReadResult::Read) {
            const JournalVerdict verdict = judgeJournal(text, path, now, after);
            if (verdict == JournalVerdict::Discard ||
                (verdict == JournalVerdict::Finish && rewriteInPlace(fd, *now, after))) {
                ::unlink(journal.c_str());
            }
        }
    }
    ::close(fd);
}

bool canWrite(const std::string& path) {
    struct stat placed {};
    if (::lstat(path.c_str(), &placed) == 0 && S_ISREG(placed.st_mode) && !readOnlyMode(placed) &&
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
        return true;
    }
    return ::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool makeFolderFor(const std::string& path) {
    const std::string folder = folderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    if (errno != ENOENT || folder == path || !makeFolderFor(folder)) {
        return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

void removeLeftovers(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = nameOf(path) + ".tmp-";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::optional<unsigned long> pid = leftoverProcess(name.substr(prefix.size()));
        struct stat info {};
        if (!pid || processRuns(*pid) ||
            ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir);
}

}  // namespace velmora::platform::ini::file
