// The INI store's file side on Windows: wide paths, so that any folder name works, and the
// replacement by MoveFileExW, which the system makes atomic on one volume.
#include <windows.h>

#include "platform/ini/ini_file.hpp"
#include "platform/utf16.hpp"

namespace velmora::platform::ini::file {
namespace {

std::string describe(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        message = narrow(std::wstring_view(text, length));
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

std::size_t lastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = lastSeparator(path);
    if (slash == std::string::npos) {
        return ".";
    }
    // "C:\" keeps its separator.
    return (slash == 2 && path[1] == ':') ? path.substr(0, 3) : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    const char last = folder.empty() ? '\\' : folder.back();
    return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

std::string temporaryName(const std::string& path) {
    static unsigned counter = 0;
    return path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    void reset(HANDLE h) {
        close();
        h_ = h;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool ok = !valid() || CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE h_;
};

bool writeAll(HANDLE h, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) {
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

// A fresh file beside the target; CREATE_NEW never opens one that is already there.
HANDLE createTemporary(const std::string& path, std::string& temporaryPath, DWORD& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = temporaryName(path);
        HANDLE h = CreateFileW(widen(temporaryPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (h != INVALID_HANDLE_VALUE || (error != ERROR_FILE_EXISTS &&
                                          error != ERROR_ALREADY_EXISTS)) {
            return h;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Only the bytes from the first change on are written; a growing file gets its room first,
// so a full disk refuses before anything changed.
bool rewriteInPlace(HANDLE h, const std::string& before, const std::string& after) {
    std::size_t common = 0;
    while (common < before.size() && common < after.size() && before[common] == after[common]) {
        ++common;
    }
    LARGE_INTEGER at{};
    if (after.size() > before.size()) {
        at.QuadPart = static_cast<LONGLONG>(after.size());
        if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
            return false;
        }
    }
    at.QuadPart = static_cast<LONGLONG>(common);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ||
        !writeAll(h, after.data() + common, after.size() - common) || !SetEndOfFile(h)) {
        return false;
    }
    return FlushFileBuffers(h) != 0;
}

// The whole file behind `h`, from its first byte.
bool readAll(HANDLE h, std::string& content) {
    content.clear();
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) {
        return false;
    }
    char chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (content.size() + got > kMaxFileBytes) {
            SetLastError(ERROR_FILE_TOO_LARGE);
            return false;
        }
        content.append(chunk, got);
    }
}

// Writers of one file in place take turns. Windows locks are mandatory, so the lock lies far
// past any settings file's end, where it stops no one's reads.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool lockFile(HANDLE h) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void unlockFile(HANDLE h) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(h, 0, 1, 0, &at);
}

// The journal comes whole or not at all: written and flushed under a name of its own, then
// moved into place.
bool writeJournal(const std::string& journal, const std::string& text) {
    const std::wstring fresh = widen(journal + ".new");
    Handle h(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        return false;
    }
    bool written = writeAll(h.get(), text.data(), text.size()) && FlushFileBuffers(h.get());
    written = h.close() && written;
    if (!written || !MoveFileExW(fresh.c_str(), widen(journal).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD cause = GetLastError();
        DeleteFileW(fresh.c_str());
        SetLastError(cause);
        return false;
    }
    return true;
}

bool processRuns(unsigned long pid) {
    if (pid == 0 || pid > 0xFFFFFFFFul) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() != ERROR_INVALID_PARAMETER;  // there, but not ours to look at
    }
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where a handle really leads, as a DOS path; empty when the system cannot say.
std::wstring finalPathOf(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
    return {};
}

bool samePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A leftover goes only when what its handle leads to is a plain file of that very name in
// that very folder: a link, which Wine reports as a plain file when it is a Unix one, leads
// elsewhere and stays, and so does its target. The deletion goes by the handle, so it takes
// what was checked.
void removeLeftover(HANDLE folder, const std::wstring& folderPath, const std::wstring& name) {
    Handle h(CreateFileW((folderPath + L"\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                         kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return;
    }
    const std::wstring where = finalPathOf(folder);
    if (where.empty() ||
        !samePath(finalPathOf(h.get()), where + (where.back() == L'\\' ? L"" : L"\\") + name)) {
        return;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(h.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// The in-place write: the journal first, then the file, then the journal goes. What the file
// holds is read again under the lock, since another copy may have written it meanwhile.
bool rewriteJournalled(HANDLE h, const std::string& path, const Remake& remake,
                       const std::string& journal, std::string& error) {
    if (journal.empty()) {
        error = "the folder takes no new file and no journal folder is known";
        return false;
    }
    if (!lockFile(h)) {
        error = describe(GetLastError());
        return false;
    }
    std::string now;
    std::string after;
    bool done = false;
    if (!readAll(h, now)) {
        error = describe(GetLastError());
    } else if ((after = remake(now)) == now) {
        done = true;
    } else if (!makeFolderFor(journal) || !writeJournal(journal, journalText(path, now, after))) {
        error = "journal " + journal + ": " + describe(GetLastError());
    } else if (!rewriteInPlace(h, now, after)) {
        error = describe(GetLastError());
        // Untouched: nothing to finish later. Cut short: the next start finishes it.
        std::string left;
        if (readAll(h, left) && left == now) {
            DeleteFileW(widen(journal).c_str());
        }
    } else {
        DeleteFileW(widen(journal).c_str());
        done = true;
    }
    unlockFile(h);
    return done;
}

}  // namespace

ReadResult readWhole(const std::string& path, std::string& content, std::string& error) {
    Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        const DWORD code = GetLastError();
        error = describe(code);
        return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    LARGE_INTEGER size{};
    if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileSizeEx(h.get(), &size)) {
        error = "not a regular file";
        return ReadResult::Failed;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxFileBytes) {
        error = "file too large";
        return ReadResult::Failed;
    }
    content.clear();
    char chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.get(), chunk, sizeof chunk, &got, nullptr)) {
            error = describe(GetLastError());
            return ReadResult::Failed;
        }
        if (got == 0) {
            return ReadResult::Read;
        }
        if (content.size() + got > kMaxFileBytes) {
            error = "file too large";
            return ReadResult::Failed;
        }
        content.append(chunk, got);
    }
}

bool store(const std::string& path, const std::optional<std::string>& before,
           const std::string& after, const Remake& remake, const ReplaceHook& hook,
           const std::string& journal, std::string& error) {
    if (path.empty() || path.back() == '\\' || path.back() == '/') {
        error = describe(ERROR_DIRECTORY);
        return false;
    }
    const std::wstring wide = widen(path);
    Handle existing;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = describe(ERROR_DIRECTORY);
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            error = describe(ERROR_ACCESS_DENIED);  // a read-only file stays as it is
            return false;
        }
        existing.reset(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!existing.valid()) {
            error = describe(GetLastError());
            return false;
        }
    }

    std::string temporaryPath;
    DWORD cause = 0;
    Handle temporary(createTemporary(path, temporaryPath, cause));
    if (!temporary.valid()) {
        if ((cause == ERROR_ACCESS_DENIED || cause == ERROR_WRITE_PROTECT) && existing.valid() &&
            before) {
            return rewriteJournalled(existing.get(), path, remake, journal, error);
        }
        error = describe(cause);
        return false;
    }
    existing.close();
    const std::wstring wideTemporary = widen(temporaryPath);
    bool written = writeAll(temporary.get(), after.data(), after.size()) &&
                   FlushFileBuffers(temporary.get());
    if (!written) {
        error = describe(GetLastError());
    }
    if (!temporary.close() && written) {
        error = describe(GetLastError());
        written = false;
    }
    if (written && hook && !hook(temporaryPath)) {
        error = "interrupted";
        written = false;
    }
    if (written && !MoveFileExW(wideTemporary.c_str(), wide.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = describe(GetLastError());
        written = false;
    }
    if (!written) {
        DeleteFileW(wideTemporary.c_str());
    }
    return written;
}

void recover(const std::string& path, const std::string& journal) {
    const std::wstring wideJournal = widen(journal);
    const std::wstring wideFresh = widen(journal + ".new");
    if (journal.empty() || (GetFileAttributesW(wideJournal.c_str()) == INVALID_FILE_ATTRIBUTES &&
                            GetFileAttributesW(wideFresh.c_str()) == INVALID_FILE_ATTRIBUTES)) {
        return;  // the usual case: nothing was cut short
    }
    Handle h(CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
        const DWORD cause = GetLastError();
        if (cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND) {
            // The file is gone; so is what the journal was for.
            DeleteFileW(wideFresh.c_str());
            DeleteFileW(wideJournal.c_str());
        }
        return;
    }
    // Read under the lock, so that a writer still at work has finished with the journal.
    if (!lockFile(h.get())) {
        return;
    }
    // A journal that never got its name: the file was not touched yet.
    DeleteFileW(wideFresh.c_str());
    std::string text;
    std::string error;
    std::string content;
    std::optional<std::string> now;
    if (readAll(h.get(), content)) {
        now = std::move(content);
    }
    std::string after;
    if (readWhole(journal, text, error) == ReadResult::Read) {
        const JournalVerdict verdict = judgeJournal(text, path, now, after);
        if (verdict == JournalVerdict::Discard ||
            (verdict == JournalVerdict::Finish && rewriteInPlace(h.get(), *now, after))) {
            DeleteFileW(wideJournal.c_str());
        }
    }
    unlockFile(h.get());
}

bool canWrite(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                       FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        Handle h(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (h.valid()) {
            return true;
        }
    }
    // Windows has no cheap question for a folder's rights: a file that goes when closed
    // answers it, under the name of our temporary files in case the process dies meanwhile.
    Handle probe(CreateFileW(widen(temporaryName(path)).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                             nullptr));
    return probe.valid();
}

bool makeFolderFor(const std::string& path) {
    const std::string folder = folderOf(path);
    const DWORD attributes = GetFileAttributesW(widen(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    if (folder == path || folder.size() <= 3 || !makeFolderFor(folder)) {
        return false;
    }
    return CreateDirectoryW(widen(folder).c_str(), nullptr) ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

void removeLeftovers(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = nameOf(path) + ".tmp-";
    const std::wstring wideFolder = widen(folder);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(widen(joined(folder, prefix + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    Handle folderHandle(CreateFileW(wideFolder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    do {
        if (!folderHandle.valid() ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0) {
            continue;
        }
        const std::string name = narrow(found.cFileName);
        // The pattern also matches short 8.3 names; only the exact long name counts.
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::optional<unsigned long> pid = leftoverProcess(name.substr(prefix.size()));
        if (pid && !processRuns(*pid)) {
            const std::wstring folderPath =
                (!wideFolder.empty() && (wideFolder.back() == L'\\' || wideFolder.back() == L'/'))
                    ? wideFolder.substr(0, wideFolder.size() - 1)
                    : wideFolder;
            removeLeftover(folderHandle.get(), folderPath, found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace velmora::platform::ini::file
