// The store's system calls on Windows: wide paths, so that any folder name works; names opened
// as themselves (FILE_FLAG_OPEN_REPARSE_POINT) and checked by where their handle really leads,
// which also catches the Unix links that Wine shows as plain files; removal by handle.
#include <windows.h>

#include <aclapi.h>

#include <memory>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_system.hpp"
#include "platform/utf16.hpp"

namespace velmora::platform::ini::file::sys {
namespace {

// Others may read, write, rename or delete the file while it is open here. Without the delete
// share, another writer could not put a new file in its place until this handle closed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Asks the system to allocate the text, which is why the address of the pointer is passed and why
// LocalFree must release it. If there is no text for the code, the number is given instead.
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
    // System messages usually end in a full stop and a line break; they are trimmed so that the
    // text can stand inside a longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : message;
}

HANDLE raw(const Handle& handle) {
    return reinterpret_cast<HANDLE>(handle.native());
}

std::intptr_t native(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// A sharing violation counts as denial: someone else has the file open in a way that shuts this
// access out.
bool denial(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ||
           code == ERROR_SHARING_VIOLATION;
}

// The second code is what Windows gives when a folder on the way to the name does not exist.
bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Where a handle really leads, as a DOS path; empty when the system cannot say.
std::wstring finalPathOf(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        // On success the result is the length without the terminator; when the buffer is too small
        // it is the size needed, terminator included. A path of 300 characters does not fit the
        // first 260, so 301 comes back, the buffer grows to 302 and the next call returns 300. The
        // path may change between calls, hence a few attempts.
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

// An empty path matches nothing, so a final path the system could not tell counts as a mismatch in
// leadsTo. Case is ignored, as Windows file names normally are compared that way.
bool samePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && a.size() == b.size() &&
           CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The final path of a drive's root already ends in a backslash, and a second one would spoil the
// comparison.
std::wstring withName(const std::wstring& folder, const std::wstring& name) {
    return (!folder.empty() && folder.back() == L'\\') ? folder + name : folder + L"\\" + name;
}

// Whether `h` is the entry `name` of the folder `folder` leads to, not something a link took
// the open to.
bool leadsTo(HANDLE h, HANDLE folder, const std::string& name) {
    // Both sides are resolved by the system, so a link higher up the path changes both alike and
    // does no harm. Only a link at the last name makes them differ.
    const std::wstring where = finalPathOf(folder);
    return !where.empty() && samePath(finalPathOf(h), withName(where, widen(name)));
}

// WriteFile takes a 32-bit length, so larger data goes in pieces of at most 1 GiB: 2.5 GiB takes
// at least three calls. The loop moves on by what was really written, and a write of nothing
// counts as failure.
bool writeChunks(HANDLE h, const char* data, std::size_t size) {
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

// Sets the handle's own position, from which the ReadFile and WriteFile calls here carry on, as
// they pass no offset.
bool seek(HANDLE h, std::size_t at) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(at);
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// The user this process runs as, and the owner its new objects get (an elevated
// administrator's go to the Administrators group).
struct TokenSids {
    // Each buffer holds the token structure and, behind it, the SID that the structure points to.
    // A PSID from userSid or ownerSid is therefore good only while this object lives.
    std::unique_ptr<BYTE[]> user;
    std::unique_ptr<BYTE[]> owner;
};

// The first call is meant to fail: it only reports the size, which differs with the SID. The
// second fills a buffer of that size. Null means that the part could not be had.
std::unique_ptr<BYTE[]> tokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
    DWORD size = 0;
    GetTokenInformation(token, part, nullptr, 0, &size);
    if (size == 0) {
        return nullptr;
    }
    auto bytes = std::make_unique<BYTE[]>(size);
    if (!GetTokenInformation(token, part, bytes.get(), size, &size)) {
        return nullptr;
    }
    return bytes;
}

// If the token cannot be opened both parts stay null, and the callers test for that:
// makePrivateFolder gives up and ownAndPrivate finds no matching owner.
TokenSids tokenSids() {
    TokenSids sids;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        sids.user = tokenPart(token, TokenUser);
        sids.owner = tokenPart(token, TokenOwner);
        CloseHandle(token);
    }
    return sids;
}

PSID userSid(const TokenSids& sids) {
    return sids.user ? reinterpret_cast<TOKEN_USER*>(sids.user.get())->User.Sid : nullptr;
}

PSID ownerSid(const TokenSids& sids) {
    return sids.owner ? reinterpret_cast<TOKEN_OWNER*>(sids.owner.get())->Owner : nullptr;
}

// A folder made open to this user alone: its own access list, inherited by nothing above.
bool makePrivateFolder(const std::wstring& folder) {
    const TokenSids sids = tokenSids();
    PSID user = userSid(sids);
    if (user == nullptr) {
        return false;
    }
    // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, so that is taken off again.
    // For a SID of 28 bytes this makes 8 + 12 + 28 - 4 = 44.
    const DWORD aclSize =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user) - sizeof(DWORD);
    auto acl = std::make_unique<BYTE[]>(aclSize);
    SECURITY_DESCRIPTOR descriptor{};
    // The single entry gives this user full access and is passed on to files and folders made
    // inside. Marking the list protected keeps the parent's entries from being added to it.
    if (!InitializeAcl(reinterpret_cast<ACL*>(acl.get()), aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(reinterpret_cast<ACL*>(acl.get()), ACL_REVISION,
                               OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(acl.get()), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    // The descriptor only points to the list, so acl and descriptor must both live until this call
    // returns. A folder that is already there counts as success; its access is not changed, and
    // openOwnFolder judges it afterwards.
    return CreateDirectoryW(folder.c_str(), &attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Groups whose access would let other people in.
bool everybody(PSID sid) {
    static const WELL_KNOWN_SID_TYPE kOthers[] = {
        WinWorldSid,     WinAuthenticatedUserSid, WinBuiltinUsersSid, WinBuiltinGuestsSid,
        WinAnonymousSid, WinInteractiveSid,       WinNetworkSid};
    for (const WELL_KNOWN_SID_TYPE type : kOthers) {
        if (IsWellKnownSid(sid, type)) {
            return true;
        }
    }
    return false;
}

// Whether the folder behind `h` belongs to this user and lets no one else in; `why` says
// otherwise.
bool ownAndPrivate(HANDLE h, std::string& why) {
    // The owner and the list are pointers into the descriptor, so it is freed only after the last
    // look at them.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got =
        GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) {
        why = "its owner cannot be told: " + describe(got);
        return false;
    }
    const TokenSids sids = tokenSids();
    bool ok = true;
    // Either SID will do: a folder made by an elevated administrator belongs to the token's
    // default owner, not to the user. A SID that could not be read matches nothing.
    if (owner == nullptr || !((userSid(sids) != nullptr && EqualSid(owner, userSid(sids))) ||
                              (ownerSid(sids) != nullptr && EqualSid(owner, ownerSid(sids))))) {
        why = "owned by another user";
        ok = false;
    } else if (dacl == nullptr) {
        // A missing list grants everyone full access, whereas a list with no entries would grant
        // nobody anything.
        why = "open to everyone (no access list)";
        ok = false;
    } else {
        // Stops at the first allowing entry that names one of the broad groups. Entries marked
        // inherit-only are passed over, because they apply to what is made inside and not to the
        // folder itself.
        for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (GetAce(dacl, i, &ace) &&
                reinterpret_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                (reinterpret_cast<ACE_HEADER*>(ace)->AceFlags & INHERIT_ONLY_ACE) == 0 &&
                everybody(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart)) {
                why = "open to others (its access list lets a group of users in)";
                ok = false;
            }
        }
    }
    LocalFree(descriptor);
    return ok;
}

}  // namespace

// A handle that holds nothing counts as closed. The value is forgotten even on failure, so that
// the same one is not passed to CloseHandle twice.
bool Handle::close() {
    const bool ok = !valid() || CloseHandle(reinterpret_cast<HANDLE>(native_)) != 0;
    native_ = kNone;
    return ok;
}

// Either separator is accepted. "C:\x\a.ini" gives "C:\x" and "C:\a.ini" gives "C:\"; without the
// separator, "C:" would mean the current folder of that drive.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        return ".";
    }
    // "C:\" keeps its separator.
    return (slash == 2 && path[1] == ':') ? path.substr(0, 3) : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// With an empty folder the name stays as it is, with no separator put before it.
std::string joined(const std::string& folder, const std::string& name) {
    const char last = folder.empty() ? '\\' : folder.back();
    return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

// "C:\x", "C:/x" and "\\server\share" pass. "\x" and "C:x" are refused, because they depend on the
// current drive or on a drive's current folder.
bool absolute(const std::string& path) {
    const bool separator0 = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (separator0) {
        return path.size() > 1 && (path[1] == '\\' || path[1] == '/');  // \\server\share
    }
    return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

Found openFolder(const std::string& folder, Handle& handle, std::string& why) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all. A link is followed
    // here, since the flag that opens the link itself is not given.
    HANDLE h = CreateFileW(widen(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        why = describe(code);
        return missing(code) ? Found::Missing : Found::Failed;
    }
    handle.reset(native(h), folder);
    BY_HANDLE_FILE_INFORMATION info{};
    // The open above succeeds for a plain file too, so the attributes decide. The handle was set
    // already and is closed again on refusal.
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        handle.close();
        why = describe(ERROR_DIRECTORY);
        return Found::Other;
    }
    return Found::Ok;
}

// Climbs to the first ancestor that exists, then creates on the way back, each new folder private
// to this user. With only "C:\a" there, "C:\a\b\c" first makes "C:\a\b", then "C:\a\b\c".
bool makeFolders(const std::string& folder) {
    const DWORD attributes = GetFileAttributesW(widen(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    const std::string parent = folderOf(folder);
    // A drive's root is its own folder and no longer than three characters; if it does not exist,
    // there is nothing to create it in and the climb ends.
    if (parent == folder || folder.size() <= 3 || !makeFolders(parent)) {
        return false;
    }
    return makePrivateFolder(widen(folder));
}

Found openOwnFolder(const std::string& folder, bool make, Handle& handle, std::string& why) {
    if (!absolute(folder)) {
        why = folder + ": not an absolute path";
        return Found::Other;
    }
    const std::wstring wide = widen(folder);
    // Creates only when the name is truly missing; any other error is left for the open below to
    // report. makeFolders makes the last folder as well as its parents.
    if (make && GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
        missing(GetLastError()) && !makeFolders(folder)) {
        why = folder + ": " + describe(GetLastError());
        return Found::Failed;
    }
    // Opens what lies at the name itself, even if it is a link. READ_CONTROL is needed for
    // ownAndPrivate to read the owner and the access list. All checks below use this one handle,
    // so they concern the very folder that is handed out.
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        why = folder + ": " + describe(code);
        return missing(code) ? Found::Missing : Found::Failed;
    }
    Handle own;
    own.reset(native(h), folder);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        why = folder + ": " + describe(GetLastError());
        return Found::Failed;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = folder + ": not a folder";
        return Found::Other;
    }
    Handle parent;
    std::string ignored;
    // The attribute shows the links Windows knows; comparing the final path with the parent's
    // catches the rest. The parent is opened with links followed, so one higher up the path is
    // accepted. If the parent cannot be opened, the folder is refused as a link.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        openFolder(folderOf(folder), parent, ignored) != Found::Ok ||
        !leadsTo(h, raw(parent), nameOf(folder))) {
        why = folder + ": a link, not a folder of its own";
        return Found::Link;
    }
    std::string wrong;
    if (!ownAndPrivate(h, wrong)) {
        why = folder + ": " + wrong;
        return Found::Other;
    }
    handle = std::move(own);
    return Found::Ok;
}

Found createNew(const Handle& folder, const std::string& name, Handle& file, std::string& why) {
    const std::string path = joined(folder.path(), name);
    // CREATE_NEW fails if the name is taken, so one of two competing processes gets the file. The
    // share mode 0 keeps others from opening it until this handle closes, and the DELETE right
    // lets remove work through the handle.
    HANDLE h =
        CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        why = describe(code);
        return (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) ? Found::Exists
               : denial(code)                                              ? Found::Denied
                                                                           : Found::Failed;
    }
    file.reset(native(h), path);
    return Found::Ok;
}

// Looks at the name first, to refuse with the true reason and without opening, then repeats the
// checks on the handle, because the name may have changed hands in between. The caller's handle is
// set only at the end.
Found openPlain(const Handle& folder, const std::string& name, unsigned access, Handle& file,
                std::string& why) {
    const std::string path = joined(folder.path(), name);
    const std::wstring wide = widen(path);
    const bool write = (access & kWrite) != 0;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        why = describe(code);
        return missing(code) ? Found::Missing : Found::Failed;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        why = "a link, never followed";
        return Found::Link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "a folder, not a file";
        return Found::Other;
    }
    if (write && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        why = describe(ERROR_ACCESS_DENIED);  // as everyone but an administrator is told
        return Found::ReadOnly;
    }
    // The handle gets just the rights that access asks for, as remove needs DELETE and rewrite
    // needs writing. Reading attributes is always added, for the checks made on the handle below.
    const DWORD rights = ((access & kRead) ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0) |
                         ((access & kRemove) ? DELETE : 0) | FILE_READ_ATTRIBUTES;
    HANDLE h = CreateFileW(wide.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        why = describe(code);
        return missing(code) ? Found::Missing : denial(code) ? Found::Denied : Found::Failed;
    }
    Handle candidate;
    candidate.reset(native(h), path);
    BY_HANDLE_FILE_INFORMATION info{};
    // The type test turns away devices and pipes, which can answer to a name as a file does. It
    // comes first, so file information is asked only of something on a disk.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        why = "not a plain file";
        return Found::Other;
    }
    // Wine shows a Unix link as the file it leads to; the final path gives it away.
    if (!leadsTo(h, raw(folder), name)) {
        why = "a link, never followed";
        return Found::Link;
    }
    // None: another writer's replacement took the name from it just now; no one reaches it.
    if (info.nNumberOfLinks > 1) {
        why = "a file of " + std::to_string(info.nNumberOfLinks) +
              " hard links, never written through";
        return Found::Linked;
    }
    // The attribute may have been set between the first look and the open.
    if (write && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        why = describe(ERROR_ACCESS_DENIED);
        return Found::ReadOnly;
    }
    file = std::move(candidate);
    return Found::Ok;
}

// For a path read as given: links are followed and the number of hard links is not asked, unlike
// in openPlain. Others may go on using the file meanwhile.
Found openToRead(const std::string& path, Handle& file, std::string& why) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        why = describe(code);
        return missing(code) ? Found::Missing : Found::Failed;
    }
    Handle candidate;
    candidate.reset(native(h), path);
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        why = "not a regular file";
        return Found::Other;
    }
    // Refuses early by the size at this moment; readAll counts again as it reads, since the file
    // may grow.
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxFileBytes) {
        why = "file too large";
        return Found::Failed;
    }
    file = std::move(candidate);
    return Found::Ok;
}

// Only the two codes for a missing name mean absent. With any other error, such as a refusal, the
// name counts as taken.
bool present(const Handle& folder, const std::string& name) {
    const DWORD attributes = GetFileAttributesW(widen(joined(folder.path(), name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES || !missing(GetLastError());
}

bool readAll(const Handle& file, std::string& content, std::string& why) {
    content.clear();
    // ReadFile carries on from the handle's position, which an earlier read or write has moved, so
    // reading starts with a return to the beginning.
    if (!seek(raw(file), 0)) {
        why = describe(GetLastError());
        return false;
    }
    char chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(raw(file), chunk, sizeof chunk, &got, nullptr)) {
            why = describe(GetLastError());
            return false;
        }
        if (got == 0) {
            return true;
        }
        // Tested before appending, so content stays within kMaxFileBytes. After a failure it may
        // hold the part read so far.
        if (content.size() + got > kMaxFileBytes) {
            why = "file too large";
            return false;
        }
        content.append(chunk, got);
    }
}

// Starts at the beginning but does not set a new end, so bytes of a longer old content would
// remain; rewrite is the one that trims. The flush comes last so that success means the data is on
// the disk.
bool writeAll(const Handle& file, const std::string& content, std::string& why) {
    if (!seek(raw(file), 0) || !writeChunks(raw(file), content.data(), content.size()) ||
        !FlushFileBuffers(raw(file))) {
        why = describe(GetLastError());
        return false;
    }
    return true;
}

// `before` must be what the file holds now, as the beginning it shares with `after` is not written
// again.
bool rewrite(const Handle& file, const std::string& before, const std::string& after,
             std::string& why) {
    const HANDLE h = raw(file);
    std::size_t common = 0;
    while (common < before.size() && common < after.size() && before[common] == after[common]) {
        ++common;
    }
    // A growing file is first extended, so that a full disk is noticed before old bytes are
    // overwritten. Writing then ends at position common plus the rest, which is after's size, and
    // the second SetEndOfFile cuts there. Going from 8 bytes to 5 with 4 in common writes 1 byte
    // at offset 4 and ends the file at 5.
    if ((after.size() > before.size() && (!seek(h, after.size()) || !SetEndOfFile(h))) ||
        !seek(h, common) || !writeChunks(h, after.data() + common, after.size() - common) ||
        !SetEndOfFile(h) || !FlushFileBuffers(h)) {
        why = describe(GetLastError());
        return false;
    }
    return true;
}

bool takeOver(const Handle&, const std::string&, const Handle&, std::string&) {
    return true;  // a new file takes its folder's access, as the old one did
}

// Windows locks are mandatory, so the lock lies far past any settings file's end, where it
// stops no one's reads.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

bool lock(const Handle& file, bool exclusive, std::string& why) {
    // The start of the locked range is passed in the OVERLAPPED; the range is a single byte, which
    // need not exist in the file. Without the flag for exclusive use the lock is shared, and
    // without one to fail at once the call waits for it.
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(raw(file), exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0, 0, 1, 0, &at)) {
        why = describe(GetLastError());
        return false;
    }
    return true;
}

void unlock(const Handle& file) {
    // The range must be exactly the one that lock took, or the system does not release it.
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(raw(file), 0, 1, 0, &at);
}

bool rename(const Handle& folder, const std::string& from, const std::string& to, bool replace,
            std::string& why) {
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses a name that is taken, so no
    // check is needed beforehand. Write-through makes the call return only once the move is on the
    // disk, and flushFolder relies on that.
    if (!MoveFileExW(widen(joined(folder.path(), from)).c_str(),
                     widen(joined(folder.path(), to)).c_str(),
                     (replace ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH)) {
        why = describe(GetLastError());
        return false;
    }
    return true;
}

bool remove(const Handle&, const std::string&, const Handle& file, std::string& why) {
    // By the handle openPlain checked: what goes is that very file, whatever the name holds now.
    FILE_DISPOSITION_INFO disposition{};
    // This needs a handle with the DELETE right, which openPlain gives for kRemove and createNew
    // gives anyway. The file is only marked here; it goes once its handles are closed.
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(raw(file), FileDispositionInfo, &disposition,
                                    sizeof disposition)) {
        why = describe(GetLastError());
        return false;
    }
    return true;
}

void flushFolder(const Handle&) {
    // MOVEFILE_WRITE_THROUGH has made the rename last already.
}

std::vector<std::string> namesIn(const Handle& folder, const std::string& prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    // No match and a failed search both give an empty list. The first result arrives with this
    // call, so the loop uses it before asking for the next.
    HANDLE search = FindFirstFileW(widen(joined(folder.path(), prefix + "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::string name = narrow(found.cFileName);
        // The pattern also matches short 8.3 names; only the exact long name counts.
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool takesNewFiles(const Handle& folder, const std::string& probeName) {
    // Windows has no cheap question for a folder's rights: a file that goes when closed
    // answers it, under the name of our temporary files in case the process dies meanwhile.
    HANDLE probe =
        CreateFileW(widen(joined(folder.path(), probeName)).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Any failure counts as no, also when the probe's name is already taken.
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Closing the only handle is what removes the probe.
    CloseHandle(probe);
    return true;
}

unsigned long processId() {
    return GetCurrentProcessId();
}

bool processRuns(unsigned long pid) {
    // 0 is the number of the system's idle process, so it cannot stand for a program that is still
    // at work.
    if (pid == 0 || pid > 0xFFFFFFFFul) {
        return false;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // An invalid parameter is the answer for a number that no process has. Other errors, such
        // as denied access, mean that there is one.
        return GetLastError() != ERROR_INVALID_PARAMETER;  // there, but not ours to look at
    }
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so being
    // able to open it proves nothing; the exit code tells whether it still runs.
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

}  // namespace velmora::platform::ini::file::sys
