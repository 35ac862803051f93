// The file side of the INI store, one implementation per system: whole-file reads, the
// replacement of a file through a temporary file beside it, and the checks and clean-up around
// that. Paths are UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmora::platform::ini::file {

// A settings file is a few hundred bytes; anything far beyond is not ours to load whole.
constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

enum class ReadResult { Read, Missing, Failed };

// Reads the whole file, following a link in its place. `error` says why it failed.
ReadResult readWhole(const std::string& path, std::string& content, std::string& error);

using ReplaceHook = std::function<bool(const std::string& temporaryPath)>;

// Makes `after` the file's content. `before` is what readWhole gave (none: no file). The
// normal way is a complete, flushed temporary file renamed over the file, so the file is
// always the old or the new one. A file the user may not write is left alone. A link in the
// file's place is replaced, never written through. Where the folder takes no new file, an
// existing writable file is rewritten in place from the first byte that changes.
bool store(const std::string& path, const std::optional<std::string>& before,
           const std::string& after, const ReplaceHook& hook, std::string& error);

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
