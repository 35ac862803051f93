/*
 * Picks the settings file for a run, reads and writes its keys through the platform's profile
 * store, and converts numbers to and from the text kept there. The constructor settles the read
 * and write paths first, since the other methods rely on both. The first read keeps the whole
 * file's contents in a snapshot that later reads share, and every write drops it. Number
 * formatting and parsing are free functions that hold no state, so a caller combines them with
 * reads and writes itself.
 */
#include "app/settings_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora::app {
namespace {

// The store is told one byte less than the buffer holds, so the last byte stays outside what it
// may fill.
constexpr std::size_t kBufferSize = 512;
constexpr std::size_t kBufferCapacity = 511;

// Only spaces are cut, not tabs. With "  a b " first is 2 and last is 4, so three characters
// remain: "a b".
std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// A line from the store for the user, such as why a journal was kept.
void tell(const std::string& line) {
    if (!line.empty()) {
        std::fprintf(stderr, "velmora: %s\n", line.c_str());
        std::fflush(stderr);
    }
}

// A carriage return is not in this set, so it ends a number.
bool skipped(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string SettingsFilePath(const platform::ExecutableLocation& executable) {
    std::string path = executable.folder;
    // The empty test must come first, because back() on an empty string is undefined. Folder
    // "/tmp" and name "velmora" give "/tmp/velmora.ini", while a folder already ending in the
    // separator gets no second one.
    if (path.empty() || path.back() != executable.separator) {
        path += executable.separator;
    }
    path += executable.name;
    path += ".ini";
    return path;
}

SettingsFile::SettingsFile(platform::Platform& platform)
    : store_(platform.profile()), path_(SettingsFilePath(platform.executable())) {
    const std::string besideExecutable = path_;
    tell(store_.recover(besideExecutable));
    readPath_ = besideExecutable;
    if (!store_.canWrite(path_)) {
        std::string userFile = platform.userSettingsFile();
        if (!userFile.empty()) {
            path_ = std::move(userFile);
            perUser_ = true;
            tell(store_.recover(path_));
            // Tested after recovery, so it sees the state recovery left. With no file in either
            // place, reads use the per-user path too.
            if (store_.exists(path_) || !store_.exists(besideExecutable)) {
                readPath_ = path_;
            }
        }
    }
    // Runs last, once path_ is final, so the cleanup applies to the file that writes will go to.
    store_.removeLeftovers(path_);
}

std::string SettingsFile::Read(const std::string& section, const std::string& key) {
    char buffer[kBufferSize];
    std::fill(std::begin(buffer), std::end(buffer), ' ');
    if (!snapshot_) {
        snapshot_ = store_.snapshot(readPath_);
    }
    store_.readStringIn(*snapshot_, section, key, buffer, kBufferCapacity);
    // The value ends at the first NUL; a buffer without one counts as no value.
    const char* end = std::find(std::begin(buffer), std::end(buffer), '\0');
    if (end == std::end(buffer)) {
        return {};
    }
    return trimBlanks(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

void SettingsFile::Write(const std::string& section, const std::string& key,
                         const std::string& value) {
    WriteAll(section, {{key, value}});
}

void SettingsFile::WriteAll(const std::string& section,
                            const platform::ProfileStore::KeyValues& entries) {
    if (perUser_ && !folderMade_) {
        // The flag takes the call's result, so a false result means another try at the next write.
        folderMade_ = store_.makeFolderFor(path_);
    }
    snapshot_.reset();
    // The store call stands first in the condition, so the write is still attempted after a
    // failure has been reported.
    if (!store_.writeStrings(path_, section, entries) && !failureTold_) {
        failureTold_ = true;
        std::fprintf(stderr, "velmora: settings not saved to %s: %s\n", path_.c_str(),
                     store_.lastError().c_str());
        std::fflush(stderr);
    }
}

std::string ReadSetting(SettingsFile& file, const std::string& section, const std::string& key) {
    return file.Read(section, key);
}

void WriteSetting(SettingsFile& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    file.Write(section, key, value);
}

void WriteSettings(SettingsFile& file, const std::string& section,
                   const platform::ProfileStore::KeyValues& entries) {
    file.WriteAll(section, entries);
}

// For example, 0.5 gives " 0.5", -2 gives "-2" and 12345678 gives " 1.234568E+07".
std::string ValueText(float number) {
    if (number == 0) {
        return " 0";  // also for -0
    }
    char digits[32];
    const auto [end, ec] =
        std::to_chars(std::begin(digits), std::end(digits), number, std::chars_format::general, 7);
    std::string text(digits, ec == std::errc{} ? end : digits);
    std::replace(text.begin(), text.end(), 'e', 'E');
    return text.front() == '-' ? text : " " + text;
}

std::string ValueText(std::int16_t index) {
    const std::string digits = std::to_string(index);
    return index < 0 ? digits : " " + digits;
}

// For example, "1 2.5E+1" is gathered as "12.5e+1" and gives 125, while "1.2.3" stops at the
// second period and gives 1.2.
double ReadNumber(std::string_view text) {
    // Gather the characters of the number, skipping what is ignored, then convert the clean
    // text with from_chars, which knows no locale.
    std::string clean;
    std::size_t i = 0;
    // Peeks without consuming, so callers advance i themselves. The unsigned cast keeps bytes
    // above 127 from being mistaken for the -1 that marks the end.
    auto next = [&]() -> int {
        while (i < text.size() && skipped(text[i])) {
            ++i;
        }
        return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
    };
    bool negative = false;
    // The sign is kept apart because from_chars accepts no leading plus.
    if (int c = next(); c == '+' || c == '-') {
        negative = c == '-';
        ++i;
    }
    bool period = false;
    bool anyDigit = false;
    for (int c = next(); c != -1; c = next()) {
        if (digit(static_cast<char>(c))) {
            clean += static_cast<char>(c);
            anyDigit = true;
        } else if (c == '.' && !period) {
            clean += '.';
            period = true;
        } else {
            break;
        }
        ++i;
    }
    if (!anyDigit) {
        return 0;
    }
    if (int c = next(); c == 'E' || c == 'e') {
        const std::size_t mark = i;
        ++i;
        std::string exponent = "e";
        if (int s = next(); s == '+' || s == '-') {
            exponent += static_cast<char>(s);
            ++i;
        }
        bool expDigit = false;
        for (int d = next(); d != -1 && digit(static_cast<char>(d)); d = next()) {
            exponent += static_cast<char>(d);
            expDigit = true;
            ++i;
        }
        // An exponent without digits is dropped, so "12E+" reads as 12.
        if (expDigit) {
            clean += exponent;
        } else {
            i = mark;
        }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as the exponent says.
        const bool tiny = clean.find("e-") != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

std::optional<std::int16_t> ReadIndex(std::string_view text) {
    const double number = std::rint(ReadNumber(text));  // halves to even
    if (!(number >= -32768.0 && number <= 32767.0)) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(number);
}

float ReadPosition(std::string_view text) {
    const double number = ReadNumber(text);
    constexpr double kMax = std::numeric_limits<float>::max();
    // Converting a double beyond float's range is undefined, so such values, 1e39 for instance,
    // become infinity of the same sign before the cast.
    if (number > kMax || number < -kMax) {
        return number > 0 ? std::numeric_limits<float>::infinity()
                          : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(number);
}

}  // namespace velmora::app
