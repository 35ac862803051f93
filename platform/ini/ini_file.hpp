// The file side of the INI store (ini_store.cpp, over the system calls of ini_system.hpp):
// whole-file reads, the replacement of a file through a temporary file beside it, the
// journalled write in place and its recovery, and the clean-up around them. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform::ini::file {

// A settings file is a few hundred bytes; anything far beyond is not ours to load whole.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

enum class ReadResult { Read, Missing, Failed };

// Reads the whole file, following a link in its place, under a shared lock that keeps the
// read out of a rewrite in place. `error` says why it failed.
ReadResult readWhole(const std::string& path, std::string& content, std::string& error);

using ReplaceHook = std::function<bool(const std::string& temporaryPath)>;
// The new content made from what the file holds: run again on what the file holds under the
// lock of an in-place write, since another copy may have written it since it was read.
using Remake = std::function<std::string(const std::string& content)>;

// Makes `after` the file's content. `before` is what readWhole gave (none: no file). The
// normal way is a complete, flushed temporary file renamed over the file, so the file is
// always the old or the new one. A file the user may not write, or whose mode or attributes
// say read-only, is left alone, also for an administrator. A link, or a file of several hard
// links, in the file's place is replaced, never written through. Where the folder takes no new
// file, an existing writable plain file of one link is rewritten in place, under a lock, with
// `remake` of what it holds then, after the old and new content went to `journal` (see
// recover), in a state folder that is the user's own (see sys::openOwnFolder); without one
// there is no in-place write.
bool store(const std::string& path, const std::optional<std::string>& before,
           const std::string& after, const Remake& remake, const ReplaceHook& hook,
           const std::string& journal, std::string& error);

// What an in-place write cut short left: the journal of `path` is read back; when the file is
// some mix of the journalled old and new content, the new one is written, when it already is
// the new one or is something else (edited since), nothing is; then the journal goes. A
// journal that is not whole is discarded. The file is written under the same rules as a save:
// when it is read-only, a link, of several links or no plain file, or the state folder is not
// the user's own, or the journal names another file, nothing is written, the journal stays for
// the next start, and the line returned says why (empty: nothing to tell).
std::string recover(const std::string& path, const std::string& journal);

// The journal's bytes, and the parts read back from them; false when they are not a whole
// journal (a different form, a checksum that does not match).
std::string journalText(const std::string& path, const std::string& before,
                        const std::string& after);
bool parseJournal(const std::string& text, std::string& path, std::string& before,
                  std::string& after);
// What the next start does with the journal `text` of `path`, given what the file holds (none:
// it could not be read): Discard it (not whole; the file is the new content already, or has
// been changed since), Keep it (another file's; the file unread), or Finish: write `after`
// into the file, then discard it.
enum class JournalVerdict { Discard, Keep, Finish };
JournalVerdict judgeJournal(const std::string& text, const std::string& path,
                            const std::optional<std::string>& now, std::string& after);

// FNV-1a, 64 bits: names a journal after its file's path and checks the journal's parts.
std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes);

// Whether `content` is a state an in-place rewrite from `before` to `after` passes through:
// the new bytes up to some point, the old ones after it (zeros where the file had grown).
bool betweenOldAndNew(const std::string& content, const std::string& before,
                      const std::string& after);

// Whether store could succeed: the file is there and may be written, or its folder takes new
// files.
bool canWrite(const std::string& path);

// Makes the missing folders above the file, open to the user alone.
bool makeFolderFor(const std::string& path);

// Removes the temporary files that writers of `path`, no longer running, left beside it.
void removeLeftovers(const std::string& path);

// The temporary name's tail after "<file>.tmp-": the writer's process id, '-', a counter.
// Returns the process id, or none when `tail` is not of that form.
std::optional<unsigned long> leftoverProcess(const std::string& tail);

}  // namespace velmora::platform::ini::file
