// libFuzzer target for the INI text functions. An input's first line names the write,
// "section|key|value|other key"; the rest is the file. After the write the key reads back as
// written, no other key changes, and only the key's line differs from the old text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/ini_profile.hpp"

namespace {

using velmora::platform::ini::canStore;
using velmora::platform::ini::findValue;
using velmora::platform::ini::withValue;

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The system's blanks: tab to CR, ^Z and space.
bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What a reader gets back for a written value: no surrounding blanks, one pair of quotes off.
std::string readBack(std::string_view value) {
    std::string_view v = trimmed(value);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

bool sameName(std::string_view a, std::string_view b) {
    a = trimmed(a);
    b = trimmed(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::size_t count(std::string_view text, char c) {
    std::size_t n = 0;
    for (char x : text) {
        n += (x == c) ? 1 : 0;
    }
    return n;
}

// The old and new text share all but one stretch; in the old text it lies within one line.
void checkOnlyOneLineChanged(std::string_view before, std::string_view after) {
    std::size_t limit = std::min(before.size(), after.size());
    std::size_t prefix = 0;
    while (prefix < limit && before[prefix] == after[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    while (suffix < limit - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    std::string_view removed = before.substr(prefix, before.size() - prefix - suffix);
    std::string_view inserted = after.substr(prefix, after.size() - prefix - suffix);
    check(count(removed, '\n') == 0, "bytes of other lines changed");
    check(count(inserted, '\n') <= 3, "more than a section and a key line added");
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t bar = line.find('|');
        parts.push_back(line.substr(0, bar));
        if (bar == std::string_view::npos) {
            return parts;
        }
        line.remove_prefix(bar + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    std::string_view header = input.substr(0, newline);
    std::string_view content =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    std::vector<std::string_view> parts = fields(header);
    std::string_view section = parts.size() > 0 ? parts[0] : "Inf";
    std::string_view key = parts.size() > 1 ? parts[1] : "WINDOW";
    std::string_view value = parts.size() > 2 ? parts[2] : " 0";
    std::string_view other = parts.size() > 3 ? parts[3] : "COUNT";

    (void)findValue(content, section, key);  // any text at all must be safe to search
    std::string updated = withValue(content, section, key, value);

    if (!canStore(section, key, value)) {
        check(updated == content, "a refused write changed the text");
        return 0;
    }
    check(value.find_first_of("\r\n") == std::string_view::npos, "a line break was stored");
    check(findValue(updated, section, key) == readBack(value), "the key does not read back");
    check(withValue(updated, section, key, value) == updated, "a second write changed the text");
    checkOnlyOneLineChanged(content, updated);
    if (!sameName(other, key)) {
        check(findValue(updated, section, other) == findValue(content, section, other),
              "another key of the section changed");
    }
    if (!sameName(other, section)) {
        check(findValue(updated, other, key) == findValue(content, other, key),
              "the key of another section changed");
    }
    return 0;
}
