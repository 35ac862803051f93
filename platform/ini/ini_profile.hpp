// Our own profile-file service, on every system: reads a key as GetPrivateProfileStringA
// does, writes one key leaving every other byte of the file as it was, and replaces the file
// atomically.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/profile.hpp"

namespace velmora::platform::ini {

// The value of `key` in `section` of an INI text, or none when either is missing; the rules
// are those of GetPrivateProfileStringA. Lines end at LF, CR LF or CR. Names are compared
// without regard to ASCII letter case and without their surrounding blanks; only the first
// section of that name is searched and its first line for the key wins, also a line that
// holds the name alone (an empty value). A section line runs to its last ']'. The value
// comes without surrounding blanks, up to a NUL, and without one pair of enclosing quotes.
std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key);

// Whether `key` in `section` can hold `value` in a line-based file: no line breaks or NULs,
// non-empty names, no ']' in the section name, no '=' in the key, and a key that cannot be
// taken for a comment or a section line.
bool canStore(std::string_view section, std::string_view key, std::string_view value);

// The INI text with `key` in `section` set to `value`: the key's line replaced in place, or
// the key added at the end of the section, or the section added at the end of the text. New
// lines end as the text's lines do; `newLineEnd` where it has none. The text comes back
// unchanged when canStore refuses the arguments.
std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value, std::string_view newLineEnd = "\n");

class IniProfileStore : public ProfileStore {
  public:
    std::size_t readString(const std::string& path, const std::string& section,
                           const std::string& key, char* buffer, std::size_t capacity) override;
    bool writeString(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) override;
    bool writeStrings(const std::string& path, const std::string& section,
                      const KeyValues& entries) override;
    bool exists(const std::string& path) override;
    bool canWrite(const std::string& path) override;
    bool makeFolderFor(const std::string& path) override;
    void removeLeftovers(const std::string& path) override;
    std::string recover(const std::string& path) override;
    std::string snapshot(const std::string& path) override;
    std::size_t readStringIn(const std::string& content, const std::string& section,
                             const std::string& key, char* buffer, std::size_t capacity) override;
    std::string lastError() const override { return lastError_; }

    // The line end of the lines of a file that has none yet: LF, or CR LF on Windows.
    void setNewLineEnd(std::string lineEnd) { newLineEnd_ = std::move(lineEnd); }
    // The per-user folder that journals in-place writes; empty: no in-place writes.
    void setJournalFolder(std::string folder) { journalFolder_ = std::move(folder); }
    // The journal of `path` in that folder, named after a hash of the path; empty without one.
    std::string journalFor(const std::string& path) const;

    // Test seam: runs with the complete temporary file's path just before it replaces the
    // target; returning false abandons the write there, as a failing rename would.
    using ReplaceHook = std::function<bool(const std::string& temporaryPath)>;
    void setReplaceHook(ReplaceHook hook) { replaceHook_ = std::move(hook); }

  private:
    ReplaceHook replaceHook_;
    std::string lastError_;
    std::string newLineEnd_ = "\n";
    std::string journalFolder_;
};

}  // namespace velmora::platform::ini
