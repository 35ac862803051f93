// The store's system calls on POSIX systems: every name reached through its folder's
// descriptor, never through a link in its place, and never by an open that could wait.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_system.hpp"

namespace velmora::platform::ini::file::sys {
namespace {

std::string describe(int error) {
    return std::strerror(error);
}

int fd(const Handle& handle) {
    return static_cast<int>(handle.native());
}

// A file system mounted read-only is reported like missing permissions, so the callers return
// Found::Denied for all three and keep Found::Failed for the rest.
bool denial(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// True only when owner, group and others all lack the write bit: 0444 and 0555 qualify, 0644 does
// not. The mode is asked because root's open would succeed regardless of it.
bool readOnlyMode(const struct stat& info) {
    return (info.st_mode & 0222) == 0;
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 040755
// comes out as "0755". Four octal digits and the terminator fit the buffer.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What lies at a name that is not a plain file of one link.
Found classify(const struct stat& info, std::string& why) {
    if (S_ISLNK(info.st_mode)) {
        why = "a symbolic link, never followed";
        return Found::Link;
    }
    if (S_ISDIR(info.st_mode)) {
        why = "a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a plain file (a FIFO, socket or device)";
    } else {
        // Callers come here only for a file that is not regular or has more than one link, so a
        // regular file at this point must have several names.
        why = "a file of " + std::to_string(info.st_nlink) + " hard links, never written through";
        return Found::Linked;
    }
    return Found::Other;
}

// pwrite may take fewer bytes than asked, so data, size and offset move on together until nothing
// is left. The descriptor's own position is neither used nor moved.
bool writeAt(int file, const char* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t done = ::pwrite(file, data, size, at);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A write of zero bytes sets no errno. EIO is put there so that the callers, who
            // describe errno, do not report a stale cause.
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

}  // namespace

// A handle that holds nothing counts as closed. The value is cleared even when close fails, so a
// second call cannot close a number that has since been given to another file.
bool Handle::close() {
    const bool ok = !valid() || ::close(static_cast<int>(native_)) == 0;
    native_ = kNone;
    return ok;
}

// "/x/a.ini" gives "/x", "/a.ini" gives "/", and a bare "a.ini" gives ".". Both "/" and "." are
// their own folder, which is what ends the recursion in makeFolders.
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

// The check for a trailing slash keeps a name in the root folder at "/a" instead of "//a".
std::string joined(const std::string& folder, const std::string& name) {
    return (!folder.empty() && folder.back() == '/') ? folder + name : folder + "/" + name;
}

bool absolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// Links are followed here, unlike in openOwnFolder. The handle is touched only on success.
Found openFolder(const std::string& folder, Handle& handle, std::string& why) {
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        // errno is copied at once, because building the message may overwrite it and the cause is
        // still needed to choose the result.
        const int cause = errno;
        why = describe(cause);
        return cause == ENOENT ? Found::Missing : cause == ENOTDIR ? Found::Other : Found::Failed;
    }
    handle.reset(opened, folder);
    return Found::Ok;
}

// Climbs until it meets something that exists, then creates on the way back down. With only "/a"
// there, "/a/b/c" recurses to "/a", then makes "/a/b" and last "/a/b/c". It fails if the thing it
// meets is not a folder.
bool makeFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    const std::string parent = folderOf(folder);
    if (errno != ENOENT || parent == folder || !makeFolders(parent)) {
        return false;
    }
    // EEXIST is accepted because another process may make the same folder between the stat above
    // and this call.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The checks run on what lstat saw at the name, and the comparison after the open carries them
// over to the descriptor. The caller's handle is set only when everything has passed.
Found openOwnFolder(const std::string& folder, bool make, Handle& handle, std::string& why) {
    if (!absolute(folder)) {
        why = folder + ": not an absolute path";
        return Found::Other;
    }
    struct stat placed {};
    if (::lstat(folder.c_str(), &placed) != 0) {
        const int cause = errno;
        if (cause != ENOENT || !make) {
            why = folder + ": " + describe(cause);
            return cause == ENOENT ? Found::Missing : Found::Failed;
        }
        // Whether this call or another process made the folder, lstat looks at it afresh, so a new
        // folder goes through the same checks below as an old one.
        if (!makeFolders(folderOf(folder)) ||
            (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ||
            ::lstat(folder.c_str(), &placed) != 0) {
            why = folder + ": " + describe(errno);
            return Found::Failed;
        }
    }
    // Told apart before it is opened, so that the refusal gives the true reason.
    if (S_ISLNK(placed.st_mode)) {
        why = folder + ": a symbolic link, not a folder of its own";
        return Found::Link;
    }
    if (!S_ISDIR(placed.st_mode)) {
        why = folder + ": not a folder";
        return Found::Other;
    }
    if (placed.st_uid != ::geteuid()) {
        why = folder + ": owned by user " + std::to_string(placed.st_uid) + ", not by this one (" +
              std::to_string(::geteuid()) + ")";
        return Found::Other;
    }
    // One bit for group or others is enough to refuse: 0700 passes, 0750 and 0701 do not.
    if ((placed.st_mode & 077) != 0) {
        why = folder + ": open to others (mode " + octal(placed.st_mode) + ", want 0700)";
        return Found::Other;
    }
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the lstat.
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        why = folder + ": " + describe(errno);
        return Found::Failed;
    }
    Handle own;
    own.reset(opened, folder);
    struct stat info {};
    // Device and inode together identify the folder. Owner and mode are compared as well, since
    // the tests above were made on the earlier look and must still hold for what was opened.
    if (::fstat(opened, &info) != 0 || info.st_dev != placed.st_dev ||
        info.st_ino != placed.st_ino || info.st_uid != placed.st_uid ||
        info.st_mode != placed.st_mode) {
        why = folder + ": changed while it was opened";
        return Found::Other;
    }
    handle = std::move(own);
    return Found::Ok;
}

Found createNew(const Handle& folder, const std::string& name, Handle& file, std::string& why) {
    // O_CREAT with O_EXCL creates and claims the name in one step: of two processes trying at
    // once, one gets Found::Exists. A link at the name counts as taken too, even one that leads
    // nowhere. The process's umask narrows 0666.
    const int opened = ::openat(
        fd(folder), name.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (opened < 0) {
        const int cause = errno;
        why = describe(cause);
        return cause == EEXIST ? Found::Exists : denial(cause) ? Found::Denied : Found::Failed;
    }
    file.reset(opened, joined(folder.path(), name));
    return Found::Ok;
}

Found openPlain(const Handle& folder, const std::string& name, unsigned access, Handle& file,
                std::string& why) {
    // Looked at before it is opened, so that no FIFO or device is ever opened on purpose.
    struct stat placed {};
    if (::fstatat(fd(folder), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0) {
        const int cause = errno;
        why = describe(cause);
        return cause == ENOENT ? Found::Missing : Found::Failed;
    }
    // No link left means a rename took the name from it just now; the open settles it.
    if (!S_ISREG(placed.st_mode) || placed.st_nlink > 1) {
        return classify(placed, why);
    }
    // Only the write bit of access matters here, as removal on POSIX goes by the folder and needs
    // no special right on the file's descriptor.
    const bool write = (access & kWrite) != 0;
    if (write && readOnlyMode(placed)) {
        why = describe(EACCES);  // as the open says it to everyone but root
        return Found::ReadOnly;
    }
    // Opened for reading as well as writing, so one handle serves both readAll and rewrite.
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since the look.
    const int opened =
        ::openat(fd(folder), name.c_str(),
                 (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        const int cause = errno;
        why = describe(cause);
        // ELOOP is how O_NOFOLLOW reports a link that appeared after the look above.
        return cause == ELOOP    ? Found::Link
               : cause == ENOENT ? Found::Missing
               : denial(cause)   ? Found::Denied
                                 : Found::Failed;
    }
    Handle candidate;
    candidate.reset(opened, joined(folder.path(), name));
    // What was opened is what counts: the name may have been given to something else since
    // the look. Another writer's rename may also have taken the name from it since (no link
    // left): a file nobody reaches any more, which harms no one.
    struct stat info {};
    if (::fstat(opened, &info) != 0) {
        why = describe(errno);
        return Found::Failed;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        return classify(info, why);
    }
    // The mode may have changed between the look and the open, so it is asked again of the opened
    // file.
    if (write && readOnlyMode(info)) {
        why = describe(EACCES);
        return Found::ReadOnly;
    }
    file = std::move(candidate);
    return Found::Ok;
}

// For a path read as given: links are followed and several hard links are accepted, unlike in
// openPlain.
Found openToRead(const std::string& path, Handle& file, std::string& why) {
    // With O_NONBLOCK a FIFO without a writer opens at once instead of hanging, and the type check
    // below then turns it away.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (opened < 0) {
        const int cause = errno;
        why = describe(cause);
        return cause == ENOENT ? Found::Missing : Found::Failed;
    }
    Handle candidate;
    candidate.reset(opened, path);
    struct stat info {};
    if (::fstat(opened, &info) != 0) {
        why = describe(errno);
        return Found::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return Found::Other;
    }
    // Refuses a large file before any of it is read. readAll counts again, since the file can grow
    // after this.
    if (static_cast<std::size_t>(info.st_size) > kMaxFileBytes) {
        why = "file too large";
        return Found::Failed;
    }
    file = std::move(candidate);
    return Found::Ok;
}

// Only a clear ENOENT means absent. Any other error counts as present, so a name that could not be
// examined is not taken for a free one. A link counts by itself, wherever it leads.
bool present(const Handle& folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(fd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Reads at explicit offsets, so each call starts at the beginning of the file whatever was done
// with the handle before. After a failure, content may hold the part read so far.
bool readAll(const Handle& file, std::string& content, std::string& why) {
    content.clear();
    char chunk[8192];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd(file), chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            why = describe(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        // Tested before appending, so content never grows past kMaxFileBytes.
        if (content.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
            why = "file too large";
            return false;
        }
        content.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

// Writes from offset 0 and does not shorten the file, so longer old content would keep its tail;
// rewrite handles that case. The fsync makes success mean that the data has reached the disk, not
// just the cache.
bool writeAll(const Handle& file, const std::string& content, std::string& why) {
    if (!writeAt(fd(file), content.data(), content.size(), 0) || ::fsync(fd(file)) != 0) {
        why = describe(errno);
        return false;
    }
    return true;
}

// `before` must be what the file holds now, because the shared beginning is skipped, not written.
// From "a=1\nb=2\n" to "a=1\nb=30\n" the first 6 bytes agree, so only "30\n" is written, at offset
// 6.
bool rewrite(const Handle& file, const std::string& before, const std::string& after,
             std::string& why) {
    std::size_t common = 0;
    while (common < before.size() && common < after.size() && before[common] == after[common]) {
        ++common;
    }
    // The extra room is claimed before any old byte is overwritten, so a full disk shows up while
    // the old text is still whole.
    if (after.size() > before.size()) {
        const int reserved = ::posix_fallocate(fd(file), static_cast<off_t>(before.size()),
                                               static_cast<off_t>(after.size() - before.size()));
        // posix_fallocate returns its error instead of setting errno. A file system that cannot
        // reserve is no reason to stop; the write then finds out for itself.
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != ENOSYS) {
            why = describe(reserved);
            return false;
        }
    }
    // The file is cut only after the new bytes are in, and flushed last so that the flush covers
    // both. The chain stops at the first failure, which leaves its errno for the message.
    if (!writeAt(fd(file), after.data() + common, after.size() - common,
                 static_cast<off_t>(common)) ||
        (after.size() < before.size() &&
         ::ftruncate(fd(file), static_cast<off_t>(after.size())) != 0) ||
        ::fsync(fd(file)) != 0) {
        why = describe(errno);
        return false;
    }
    return true;
}

bool takeOver(const Handle& folder, const std::string& name, const Handle& fresh,
              std::string& why) {
    struct stat previous {};
    // The flag 0 follows a link, so the mode and owner are those of the file it leads to.
    if (::fstatat(fd(folder), name.c_str(), &previous, 0) != 0 || !S_ISREG(previous.st_mode)) {
        return true;  // nothing there to take after
    }
    // Best effort: a mode the file system cannot hold.
    (void)::fchmod(fd(fresh), previous.st_mode & 07777);
    // Run as root, the new file goes back to the old one's owner; one left to root would lock
    // that user out of their own settings, so the old file stays instead.
    if (::geteuid() == 0 && ::fchown(fd(fresh), previous.st_uid, previous.st_gid) != 0) {
        why = describe(errno);
        return false;
    }
    return true;
}

// Waits until the lock is granted, and starts over when a signal interrupts the wait. flock is
// advisory: it holds back only those who ask for it too.
bool lock(const Handle& file, bool exclusive, std::string& why) {
    while (::flock(fd(file), exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            why = describe(errno);
            return false;
        }
    }
    return true;
}

void unlock(const Handle& file) {
    ::flock(fd(file), LOCK_UN);
}

bool rename(const Handle& folder, const std::string& from, const std::string& to, bool replace,
            std::string& why) {
    // Without replace only this store's writers, who hold the file's lock, could race here.
    if (!replace && present(folder, to)) {
        why = describe(EEXIST);
        return false;
    }
    // Both names are resolved against the same descriptor, so the move stays within that folder
    // even if its path is renamed meanwhile. An existing target is replaced in one step.
    if (::renameat(fd(folder), from.c_str(), fd(folder), to.c_str()) != 0) {
        why = describe(errno);
        return false;
    }
    return true;
}

// unlinkat goes by name, so the name is first shown to still mean the opened file.
bool remove(const Handle& folder, const std::string& name, const Handle& file, std::string& why) {
    struct stat opened {};
    struct stat placed {};
    if (::fstat(fd(file), &opened) != 0 ||
        ::fstatat(fd(folder), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0) {
        why = describe(errno);
        return false;
    }
    // The same device and inode prove it is the same file. One with further hard links is left
    // alone too.
    if (opened.st_dev != placed.st_dev || opened.st_ino != placed.st_ino ||
        !S_ISREG(placed.st_mode) || placed.st_nlink != 1) {
        why = "changed since it was opened, left alone";
        return false;
    }
    if (::unlinkat(fd(folder), name.c_str(), 0) != 0) {
        why = describe(errno);
        return false;
    }
    return true;
}

// A rename or removal is a change to the folder itself, so it is the folder that must be flushed
// to make it last. This is best effort; the result is not reported.
void flushFolder(const Handle& folder) {
    ::fsync(fd(folder));
}

std::vector<std::string> namesIn(const Handle& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so a copy is handed over and the caller's
    // handle stays open. The copy shares its read position with the original, hence the rewind;
    // without it a second listing could start at the end.
    const int copy = ::fcntl(fd(folder), F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (dir == nullptr) {
        // When fdopendir fails it has not taken the descriptor over, so the copy is closed here.
        if (copy >= 0) {
            ::close(copy);
        }
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Creating an entry needs both write and search rights on the folder. AT_EACCESS asks for the
// effective user, the one a real open would be judged by. No probe file is needed, so the name is
// ignored.
bool takesNewFiles(const Handle& folder, const std::string&) {
    return ::faccessat(fd(folder), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

bool processRuns(unsigned long pid) {
    // kill gives 0 and negative numbers a meaning of their own, addressing groups of processes. A
    // value above INT32_MAX could turn negative in the cast.
    if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) {
        return false;
    }
    // Signal 0 delivers nothing and only checks. EPERM means that the process exists but belongs
    // to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace velmora::platform::ini::file::sys
