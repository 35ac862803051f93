// The profile-file service: keys of an INI file, read into a bounded buffer and written in place.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::platform {

class ProfileStore {
  public:
    virtual ~ProfileStore() = default;

    // The semantics of GetPrivateProfileStringA with an empty default: copies at most
    // capacity - 1 bytes of the value to `buffer`, ends them with a NUL and returns the number
    // of bytes copied. A missing file, section or key gives the empty text.
    virtual std::size_t readString(const std::string& path, const std::string& section,
                                   const std::string& key, char* buffer, std::size_t capacity) = 0;

    // Stores `value` under `key` in `section`, creating file, section or key as needed and
    // leaving the rest of the file as it was. False when the file could not be written.
    virtual bool writeString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& value) = 0;
};

}  // namespace velmora::platform
