// The INI reader/writer behind IniProfileStore: a line scanner shared by lookup and update, and
// the file side, which reads the whole file and replaces it through a temporary file.
#include "platform/ini/ini_profile.hpp"

#include <algorithm>
#include <cstring>

#ifndef _WIN32
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#endif

namespace velmora::platform::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A settings file is a few hundred bytes; anything far beyond is not ours to load whole.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// A lone CR counts as a blank, so a CR before a missing final LF or a doubled CR is trimmed.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// The value as the Windows service hands it out: no surrounding blanks, one pair of matching
// quotes removed.
std::string_view cleanValue(std::string_view raw) {
    std::string_view value = trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // where CR LF, LF or the end of the text starts
    std::size_t end = 0;         // first byte of the next line
    LineKind kind = LineKind::Other;
    std::string_view name;       // section or key name, trimmed
    std::size_t valueBegin = 0;  // first byte after '=' of a key line
};

// Walks the text line by line; a BOM at the very start is skipped, not counted as content.
class LineScanner {
  public:
    explicit LineScanner(std::string_view text) : text_(text) {
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            pos_ = kByteOrderMark.size();
        }
    }

    bool next(Line& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        line = Line{};
        line.begin = pos_;
        std::size_t newline = text_.find('\n', pos_);
        if (newline == std::string_view::npos) {
            line.contentEnd = line.end = text_.size();
        } else {
            line.end = newline + 1;
            line.contentEnd =
                (newline > pos_ && text_[newline - 1] == '\r') ? newline - 1 : newline;
        }
        pos_ = line.end;
        classify(line);
        return true;
    }

  private:
    void classify(Line& line) const {
        std::string_view content = text_.substr(line.begin, line.contentEnd - line.begin);
        std::string_view trimmed = trim(content);
        if (trimmed.empty()) {
            line.kind = LineKind::Blank;
            return;
        }
        if (trimmed.front() == ';' || trimmed.front() == '#') {
            line.kind = LineKind::Comment;
            return;
        }
        if (trimmed.front() == '[') {
            std::size_t close = trimmed.find(']');
            if (close != std::string_view::npos) {
                line.kind = LineKind::Section;
                line.name = trim(trimmed.substr(1, close - 1));
                return;
            }
        }
        std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            line.kind = LineKind::Other;
            return;
        }
        line.kind = LineKind::Key;
        line.name = trim(content.substr(0, equals));
        line.valueBegin = line.begin + equals + 1;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// The line end new lines get: the one the file already uses, LF for a file without any.
std::string_view lineEndingOf(std::string_view text) {
    std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') {
        return "\r\n";
    }
    return "\n";
}

bool hasBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
    std::string_view wantedSection = trim(section);
    std::string_view wantedKey = trim(key);
    if (wantedSection.empty() || wantedKey.empty()) {
        return std::nullopt;
    }
    LineScanner scanner(content);
    Line line;
    bool inSection = false;
    while (scanner.next(line)) {
        if (line.kind == LineKind::Section) {
            if (inSection) {
                return std::nullopt;  // only the first section of that name counts
            }
            inSection = sameName(line.name, wantedSection);
        } else if (inSection && line.kind == LineKind::Key && sameName(line.name, wantedKey)) {
            return std::string(
                cleanValue(content.substr(line.valueBegin, line.contentEnd - line.valueBegin)));
        }
    }
    return std::nullopt;
}

bool canStore(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view s = trim(section);
    std::string_view k = trim(key);
    if (s.empty() || k.empty() || hasBreakOrNul(section) || hasBreakOrNul(key) ||
        hasBreakOrNul(value)) {
        return false;
    }
    if (s.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos) {
        return false;
    }
    return k.front() != ';' && k.front() != '#' && k.front() != '[';
}

std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    if (!canStore(section, key, value)) {
        return std::string(content);
    }
    std::string_view wantedSection = trim(section);
    std::string_view wantedKey = trim(key);
    std::string_view eol = lineEndingOf(content);

    LineScanner scanner(content);
    Line line;
    bool inSection = false;
    Line lastFilled;  // the section's last non-blank line, its header at first
    while (scanner.next(line)) {
        if (line.kind == LineKind::Section) {
            if (inSection) {
                break;
            }
            inSection = sameName(line.name, wantedSection);
            lastFilled = line;
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line.kind == LineKind::Key && sameName(line.name, wantedKey)) {
            // The key's spelling and everything up to '=' stay; so does the line's end.
            std::string result(content.substr(0, line.valueBegin));
            result.append(value);
            result.append(content.substr(line.contentEnd));
            return result;
        }
        if (line.kind != LineKind::Blank) {
            lastFilled = line;
        }
    }

    std::string added;
    if (inSection) {
        if (lastFilled.contentEnd == lastFilled.end) {
            added.append(eol);  // the section's last line ends the file without a line end
        }
        added.append(wantedKey).append("=").append(value).append(eol);
        std::string result(content.substr(0, lastFilled.end));
        result.append(added);
        result.append(content.substr(lastFilled.end));
        return result;
    }
    std::string result(content);
    if (!result.empty() && result.back() != '\n' && content != kByteOrderMark) {
        result.append(eol);
    }
    result.append("[").append(wantedSection).append("]").append(eol);
    result.append(wantedKey).append("=").append(value).append(eol);
    return result;
}

namespace {

enum class ReadResult { Read, Missing, Failed };

#ifndef _WIN32

using FileInfo = struct stat;

ReadResult readFile(const std::string& path, std::string& content, FileInfo& info) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return (errno == ENOENT) ? ReadResult::Missing : ReadResult::Failed;
    }
    ReadResult result = ReadResult::Failed;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= kMaxFileBytes) {
        content.clear();
        char chunk[8192];
        for (;;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 || content.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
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

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t done = ::write(fd, data.data(), data.size());
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);  // some file systems refuse this; the rename has happened either way
        ::close(fd);
    }
}

// Creates a fresh file beside the target; O_EXCL never reuses a name a link could sit under.
int createTemporary(const std::string& path, std::string& temporaryPath) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath =
            path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool replaceFile(const std::string& path, std::string_view content, const FileInfo* previous,
                 const IniProfileStore::ReplaceHook& hook) {
    if (path.empty() || path.back() == '/') {
        return false;
    }
    std::string temporaryPath;
    int fd = createTemporary(path, temporaryPath);
    if (fd < 0) {
        return false;
    }
    if (previous != nullptr) {
        // Best effort: an owner we may not give away, a mode the file system cannot hold.
        (void)::fchmod(fd, previous->st_mode & 07777);
        if (::geteuid() == 0) {
            (void)::fchown(fd, previous->st_uid, previous->st_gid);
        }
    }
    bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || (hook && !hook(temporaryPath)) ||
        ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    syncFolder(folderOf(path));
    return true;
}

#else  // _WIN32: the Windows build uses the system's profile calls; this keeps the file portable.

struct FileInfo {};

ReadResult readFile(const std::string& path, std::string& content, FileInfo&) {
    std::error_code error;
    std::filesystem::path file(path);
    if (!std::filesystem::exists(file, error)) {
        return error ? ReadResult::Failed : ReadResult::Missing;
    }
    if (!std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) > kMaxFileBytes || error) {
        return ReadResult::Failed;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ReadResult::Failed;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad() ? ReadResult::Failed : ReadResult::Read;
}

bool replaceFile(const std::string& path, std::string_view content, const FileInfo*,
                 const IniProfileStore::ReplaceHook& hook) {
    static unsigned counter = 0;
    std::error_code error;
    std::filesystem::path temporary;
    do {
        temporary = path + ".tmp-" + std::to_string(counter++);
    } while (std::filesystem::exists(temporary, error) && !error);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    if ((hook && !hook(temporary.string())) ||
        (std::filesystem::rename(temporary, path, error), error)) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

#endif

}  // namespace

std::size_t IniProfileStore::readString(const std::string& path, const std::string& section,
                                        const std::string& key, char* buffer,
                                        std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    buffer[0] = '\0';
    std::string content;
    FileInfo info{};
    if (readFile(path, content, info) != ReadResult::Read) {
        return 0;
    }
    std::optional<std::string> value = findValue(content, section, key);
    if (!value) {
        return 0;
    }
    std::size_t count = std::min(value->size(), capacity - 1);
    std::memcpy(buffer, value->data(), count);
    buffer[count] = '\0';
    return count;
}

bool IniProfileStore::writeString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& value) {
    if (!canStore(section, key, value)) {
        return false;
    }
    std::string content;
    FileInfo info{};
    ReadResult read = readFile(path, content, info);
    if (read == ReadResult::Failed) {
        return false;  // what we cannot read we cannot keep
    }
    std::string updated = withValue(content, section, key, value);
    if (read == ReadResult::Read && updated == content) {
        return true;
    }
    return replaceFile(path, updated, read == ReadResult::Read ? &info : nullptr, replaceHook_);
}

}  // namespace velmora::platform::ini
