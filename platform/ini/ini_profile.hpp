// Our own profile-file service for the systems without the Windows one: reads a key as
// GetPrivateProfileStringA does for the files the program writes, writes one key leaving
// every other byte of the file as it was, and replaces the file atomically.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/profile.hpp"

namespace velmora::platform::ini {

// The value of `key` in `section` of an INI text, or none when either is missing.
std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key);

// The INI text with `key` in `section` set to `value`: the key's line replaced in place, or
// the key added at the end of the section, or the section added at the end of the text.
std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

class IniProfileStore : public ProfileStore {
public:
    std::size_t readString(const std::string& path, const std::string& section,
                           const std::string& key, char* buffer, std::size_t capacity) override;
    bool writeString(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) override;
};

}  // namespace velmora::platform::ini
