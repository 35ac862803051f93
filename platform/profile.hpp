// The profile-file service: keys of an INI file, read into a bounded buffer and written in place,
// and the few questions about the file that choosing its place needs.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

    // Stores every key of `entries` in `section` as one replacement of the file: afterwards,
    // also when the process is killed meanwhile, the file holds all of them or none. Keys
    // repeated in `entries` end with the last value.
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    virtual bool writeStrings(const std::string& path, const std::string& section,
                              const KeyValues& entries) = 0;

    // The whole file in one read, under a shared lock that a write in place excludes, so that
    // the keys read from it come from one version of the file; empty when there is none.
    virtual std::string snapshot(const std::string& path) = 0;
    // readString's rules on a text that snapshot gave.
    virtual std::size_t readStringIn(const std::string& content, const std::string& section,
                                     const std::string& key, char* buffer,
                                     std::size_t capacity) = 0;

    // Whether something is there to read from `path`.
    virtual bool exists(const std::string& path) = 0;

    // Whether writeString could store into `path`: the file is there and may be written, or
    // its folder takes new files.
    virtual bool canWrite(const std::string& path) = 0;
    // Makes the missing folders above `path`, open to the user alone; false when the file's
    // folder is not there afterwards.
    virtual bool makeFolderFor(const std::string& path) = 0;
    // Removes the temporary files that interrupted writes of `path` left beside it.
    virtual void removeLeftovers(const std::string& path) = 0;
    // Finishes, or discards, an in-place write of `path` that was cut short; a journal that
    // cannot be applied safely stays, and the line returned says why (empty: nothing to say).
    virtual std::string recover(const std::string& path) = 0;
    // Why the last writeString failed, for a line of diagnostics; empty after a success.
    virtual std::string lastError() const = 0;
};

}  // namespace velmora::platform
