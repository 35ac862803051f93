// The INI reader/writer behind IniProfileStore: a line scanner shared by lookup and update, and
// the store, which reads the whole file and hands the new text to the file side (ini_store.cpp).
#include "platform/ini/ini_profile.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/ini/ini_file.hpp"

namespace velmora::platform::ini {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The system's blanks: tab, line feed, vertical tab, form feed, CR, ^Z (DOS's end of file)
// and space.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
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

// Names and values are C strings to the system: a NUL ends them.
std::string_view untilNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool quoted(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// Key lines come with and without '='; the system takes a name alone for a key without value,
// which hides later keys of that name. There is no comment syntax: a line "; x=1" holds the
// key "; x", which no program asks for.
enum class LineKind { Blank, Section, Key, BareKey };

struct Line {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // where CR LF, LF, CR or the end of the text starts
    std::size_t end = 0;         // first byte of the next line
    LineKind kind = LineKind::Blank;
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
        // LF, CR LF and a lone CR all end a line, as they do for the system.
        const std::size_t lineEnd = text_.find_first_of("\r\n", pos_);
        if (lineEnd == std::string_view::npos) {
            line.contentEnd = line.end = text_.size();
        } else {
            line.contentEnd = lineEnd;
            const bool crlf = text_[lineEnd] == '\r' && lineEnd + 1 < text_.size() &&
                              text_[lineEnd + 1] == '\n';
            line.end = lineEnd + (crlf ? 2 : 1);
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
        if (trimmed.front() == '[') {
            // Up to the last ']' of the line; what follows it is ignored.
            const std::size_t close = trimmed.rfind(']');
            if (close != std::string_view::npos) {
                line.kind = LineKind::Section;
                line.name = untilNul(trim(trimmed.substr(1, close - 1)));
                return;
            }
        }
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            line.kind = LineKind::BareKey;
            line.name = untilNul(trimmed);
            return;
        }
        line.kind = LineKind::Key;
        line.name = untilNul(trim(content.substr(0, equals)));
        line.valueBegin = line.begin + equals + 1;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Where `key` of the first `section` of that name lies: the key's line, or none.
std::optional<Line> findKeyLine(std::string_view content, std::string_view section,
                                std::string_view key) {
    const std::string_view wantedSection = trim(section);
    const std::string_view wantedKey = trim(key);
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
        } else if (inSection && (line.kind == LineKind::Key || line.kind == LineKind::BareKey) &&
                   sameName(line.name, wantedKey)) {
            return line;
        }
    }
    return std::nullopt;
}

// The value's text before quotes come off: without surrounding blanks, up to a NUL.
std::optional<std::string_view> rawValue(std::string_view content, std::string_view section,
                                         std::string_view key) {
    const std::optional<Line> line = findKeyLine(content, section, key);
    if (!line) {
        return std::nullopt;
    }
    if (line->kind == LineKind::BareKey) {
        return std::string_view();
    }
    return untilNul(trim(content.substr(line->valueBegin, line->contentEnd - line->valueBegin)));
}

// The line end new lines get: the one the file already uses, `fallback` for a file without
// any.
std::string_view lineEndingOf(std::string_view text, std::string_view fallback) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return fallback;
    }
    if (text[end] == '\n') {
        return "\n";
    }
    return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

bool hasBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
    std::optional<std::string_view> value = rawValue(content, section, key);
    if (!value) {
        return std::nullopt;
    }
    if (quoted(*value)) {
        return std::string(value->substr(1, value->size() - 2));
    }
    return std::string(*value);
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
                      std::string_view value, std::string_view newLineEnd) {
    if (!canStore(section, key, value)) {
        return std::string(content);
    }
    std::string_view wantedSection = trim(section);
    std::string_view wantedKey = trim(key);
    std::string_view eol = lineEndingOf(content, newLineEnd);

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
        if (line.kind == LineKind::BareKey && sameName(line.name, wantedKey)) {
            // The name alone hides every later line of the key: it gets the value.
            std::string result(content.substr(0, line.contentEnd));
            result.append("=").append(value);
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

std::size_t IniProfileStore::readString(const std::string& path, const std::string& section,
                                        const std::string& key, char* buffer,
                                        std::size_t capacity) {
    std::string content;
    std::string error;
    if (file::readWhole(path, content, error) != file::ReadResult::Read) {
        content.clear();
    }
    return readStringIn(content, section, key, buffer, capacity);
}

std::size_t IniProfileStore::readStringIn(const std::string& content, const std::string& section,
                                          const std::string& key, char* buffer,
                                          std::size_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    buffer[0] = '\0';
    const std::optional<std::string_view> value = rawValue(content, section, key);
    if (!value) {
        return 0;
    }
    // As the system does it: the opening quote is skipped, the text cut to the buffer, and
    // the last byte dropped for the closing quote when the cut left room for it. So a quoted
    // value of exactly capacity - 1 bytes loses its last byte, too.
    std::string_view text = *value;
    const bool quote = quoted(text);
    if (quote) {
        text.remove_prefix(1);
    }
    std::size_t count = std::min(text.size(), capacity - 1);
    if (quote && capacity >= text.size() && count > 0) {
        --count;
    }
    if (count > 0) {
        std::memcpy(buffer, text.data(), count);
    }
    buffer[count] = '\0';
    return count;
}

bool IniProfileStore::writeString(const std::string& path, const std::string& section,
                                  const std::string& key, const std::string& value) {
    return writeStrings(path, section, {{key, value}});
}

bool IniProfileStore::writeStrings(const std::string& path, const std::string& section,
                                   const KeyValues& entries) {
    lastError_.clear();
    for (const auto& [key, value] : entries) {
        if (!canStore(section, key, value)) {
            lastError_ = "the key or its value cannot be held in an INI line";
            return false;
        }
    }
    std::string content;
    const file::ReadResult read = file::readWhole(path, content, lastError_);
    if (read == file::ReadResult::Failed) {
        return false;  // what we cannot read we cannot keep
    }
    lastError_.clear();
    const file::Remake remake = [&](const std::string& text) {
        std::string updated = text;
        for (const auto& [key, value] : entries) {
            updated = withValue(updated, section, key, value, newLineEnd_);
        }
        return updated;
    };
    const std::string updated = remake(content);
    if (read == file::ReadResult::Read && updated == content) {
        return true;
    }
    std::optional<std::string> before;
    if (read == file::ReadResult::Read) {
        before = std::move(content);
    }
    return file::store(path, before, updated, remake, replaceHook_, journalFor(path), lastError_);
}

bool IniProfileStore::exists(const std::string& path) {
    std::string content;
    std::string error;
    return file::readWhole(path, content, error) == file::ReadResult::Read;
}

std::string IniProfileStore::journalFor(const std::string& path) const {
    if (journalFolder_.empty()) {
        return {};
    }
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.journal",
                  static_cast<unsigned long long>(file::fnv1a(0xcbf29ce484222325ull, path)));
    const char last = journalFolder_.back();
    const bool separated = last == '/' || last == '\\';
#ifdef _WIN32
    return journalFolder_ + (separated ? "" : "\\") + name;
#else
    return journalFolder_ + (separated ? "" : "/") + name;
#endif
}

std::string IniProfileStore::recover(const std::string& path) {
    return file::recover(path, journalFor(path));
}

std::string IniProfileStore::snapshot(const std::string& path) {
    std::string content;
    std::string error;
    if (file::readWhole(path, content, error) != file::ReadResult::Read) {
        content.clear();
    }
    return content;
}

bool IniProfileStore::canWrite(const std::string& path) {
    return file::canWrite(path);
}

bool IniProfileStore::makeFolderFor(const std::string& path) {
    return file::makeFolderFor(path);
}

void IniProfileStore::removeLeftovers(const std::string& path) {
    file::removeLeftovers(path);
}


}  // namespace velmora::platform::ini
