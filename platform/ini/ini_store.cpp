// The crash-safe path of the settings store, once for every system: the replacement through a
// temporary file, the in-place rewrite with its journal, the next start's recovery, the
// clean-up of leftovers, and the journal's form. The system's part is ini_system_*.cpp; no
// name is written into or removed here that sys::openPlain or sys::createNew did not vouch for.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_system.hpp"

namespace velmora::platform::ini::file {
namespace {

// A name in a folder, removed only when it is a plain file of one link.
bool removeName(const sys::Handle& folder, const std::string& name, std::string& why) {
    sys::Handle file;
    const sys::Found found = sys::openPlain(folder, name, sys::kRead | sys::kRemove, file, why);
    if (found == sys::Found::Missing) {
        return true;
    }
    return found == sys::Found::Ok && sys::remove(folder, name, file, why);
}

// A fresh file beside the target, named "<file>.tmp-<pid>-<n>": made exclusively, so a name
// a link or anything else sits under is never reused.
sys::Found createTemporary(const sys::Handle& folder, const std::string& name,
                           std::string& temporary, sys::Handle& file, std::string& why) {
    static unsigned counter = 0;
    sys::Found found = sys::Found::Exists;
    for (int attempt = 0; attempt < 100 && found == sys::Found::Exists; ++attempt) {
        temporary =
            name + ".tmp-" + std::to_string(sys::processId()) + "-" + std::to_string(counter++);
        found = sys::createNew(folder, temporary, file, why);
    }
    return found;
}

// The journal comes whole or not at all: written and flushed under a name of its own, then
// renamed into place, and the rename flushed with its folder. Anything already at either name
// is a journal nobody could finish or something else; it is left alone and the write refused.
bool writeJournal(const sys::Handle& state, const std::string& name, const std::string& text,
                  std::string& error) {
    const std::string fresh = name + ".new";
    const std::string where = sys::joined(state.path(), name);
    std::string why;
    if (sys::present(state, name)) {
        error = "journal " + where + " is still there, left for the next start";
        return false;
    }
    sys::Handle file;
    sys::Found found = sys::createNew(state, fresh, file, why);
    if (found == sys::Found::Exists) {
        // A journal that never got its name, of a writer that ended: the file was not touched.
        if (!removeName(state, fresh, why)) {
            error = "journal " + sys::joined(state.path(), fresh) + ": " + why;
            return false;
        }
        found = sys::createNew(state, fresh, file, why);
    }
    if (found != sys::Found::Ok) {
        error = "journal " + sys::joined(state.path(), fresh) + ": " + why;
        return false;
    }
    bool written = sys::writeAll(file, text, why);
    written = file.close() && written;
    if (!written || !sys::rename(state, fresh, name, false, why)) {
        error = "journal " + where + ": " + why;
        std::string ignored;
        removeName(state, fresh, ignored);
        return false;
    }
    sys::flushFolder(state);
    return true;
}

// The in-place write: the journal first, then the file, then the journal goes. What the file
// holds is read again under the lock, since another copy may have written it meanwhile.
bool rewriteJournalled(const sys::Handle& file, const std::string& path, const Remake& remake,
                       const std::string& journal, std::string& error) {
    if (journal.empty()) {
        error = "the folder takes no new file and no state folder is known for a journal";
        return false;
    }
    sys::Handle state;
    std::string why;
    if (sys::openOwnFolder(sys::folderOf(journal), true, state, why) != sys::Found::Ok) {
        error = "the folder takes no new file, and the state folder is refused: " + why;
        return false;
    }
    if (!sys::lock(file, true, why)) {
        error = why;
        return false;
    }
    std::string now;
    bool done = false;
    const std::string name = sys::nameOf(journal);
    if (!sys::readAll(file, now, why)) {
        error = why;
    } else if (const std::string after = remake(now); after == now) {
        done = true;
    } else if (writeJournal(state, name, journalText(path, now, after), error)) {
        if (sys::rewrite(file, now, after, why)) {
            done = true;
            removeName(state, name, why);  // one left behind is discarded at the next start
        } else {
            error = why;
            // Untouched: nothing to finish later. Cut short: the next start finishes it.
            std::string left;
            if (sys::readAll(file, left, why) && left == now) {
                removeName(state, name, why);
            }
        }
    }
    sys::unlock(file);
    return done;
}

}  // namespace

ReadResult readWhole(const std::string& path, std::string& content, std::string& error) {
    sys::Handle file;
    switch (sys::openToRead(path, file, error)) {
        case sys::Found::Ok:
            break;
        case sys::Found::Missing:
            return ReadResult::Missing;
        default:
            return ReadResult::Failed;
    }
    // Shared, so that a rewrite in place, under its exclusive lock, is never seen half done.
    if (!sys::lock(file, false, error)) {
        return ReadResult::Failed;
    }
    const bool read = sys::readAll(file, content, error);
    sys::unlock(file);
    return read ? ReadResult::Read : ReadResult::Failed;
}

bool store(const std::string& path, const std::optional<std::string>& before,
           const std::string& after, const Remake& remake, const ReplaceHook& hook,
           const std::string& journal, std::string& error) {
    const std::string name = sys::nameOf(path);
    if (name.empty()) {
        error = "a folder, not a file";
        return false;
    }
    sys::Handle folder;
    if (sys::openFolder(sys::folderOf(path), folder, error) != sys::Found::Ok) {
        return false;
    }
    // What lies in the file's place now: a file we may write, or a link or a file of several
    // links, which are replaced but never written through.
    sys::Handle existing;
    std::string placed;
    const sys::Found was = sys::openPlain(folder, name, sys::kRead | sys::kWrite, existing, placed);
    switch (was) {
        case sys::Found::Ok:
        case sys::Found::Missing:
        case sys::Found::Link:
        case sys::Found::Linked:
            break;
        default:
            error = placed;  // a read-only file stays as it is
            return false;
    }

    std::string temporary;
    sys::Handle fresh;
    std::string why;
    const sys::Found made = createTemporary(folder, name, temporary, fresh, why);
    if (made != sys::Found::Ok) {
        if (made == sys::Found::Denied && existing.valid() && before) {
            if (rewriteJournalled(existing, path, remake, journal, error)) {
                error.clear();
                return true;
            }
            return false;
        }
        // A link in the file's place is why there is no write in place either.
        const bool link = was == sys::Found::Link || was == sys::Found::Linked;
        error =
            (made == sys::Found::Denied && link) ? why + "; in the file's place " + placed : why;
        return false;
    }
    existing.close();
    bool written = sys::takeOver(folder, name, fresh, error) && sys::writeAll(fresh, after, error);
    if (!fresh.close() && written) {
        error = "the new file did not reach the disk";
        written = false;
    }
    const std::string temporaryPath = sys::joined(folder.path(), temporary);
    if (written && hook && !hook(temporaryPath)) {
        error = "interrupted";
        written = false;
    }
    if (written && !sys::rename(folder, temporary, name, true, error)) {
        written = false;
    }
    if (!written) {
        std::string ignored;
        removeName(folder, temporary, ignored);
        return false;
    }
    sys::flushFolder(folder);
    return true;
}

std::string recover(const std::string& path, const std::string& journal) {
    if (journal.empty()) {
        return {};
    }
    const std::string name = sys::nameOf(journal);
    const std::string fresh = name + ".new";
    const std::string where = journal;
    sys::Handle state;
    std::string why;
    switch (sys::openOwnFolder(sys::folderOf(journal), false, state, why)) {
        case sys::Found::Ok:
            break;
        case sys::Found::Missing:
            return {};  // never used
        default: {
            // Looked at, never entered: only a journal there is worth a line at every start.
            sys::Handle look;
            std::string ignored;
            if (sys::absolute(journal) &&
                sys::openFolder(sys::folderOf(journal), look, ignored) == sys::Found::Ok &&
                (sys::present(look, name) || sys::present(look, fresh))) {
                return "journal " + journal + " left alone, its folder is refused: " + why;
            }
            return {};
        }
    }
    if (!sys::present(state, name) && !sys::present(state, fresh)) {
        return {};  // the usual case: nothing was cut short
    }
    sys::Handle folder;
    sys::Handle file;
    sys::Found found = sys::openFolder(sys::folderOf(path), folder, why);
    if (found == sys::Found::Ok) {
        found = sys::openPlain(folder, sys::nameOf(path), sys::kRead | sys::kWrite, file, why);
    }
    if (found == sys::Found::Missing) {
        // The file is gone; so is what the journal was for.
        std::string ignored;
        removeName(state, fresh, ignored);
        removeName(state, name, ignored);
        return {};
    }
    if (found != sys::Found::Ok) {
        return "journal " + where + " kept, the settings file " + path +
               " is not one to write into: " + why;
    }
    // Read under the lock, so that a writer still at work has finished with the journal.
    if (!sys::lock(file, true, why)) {
        return "journal " + where + " kept: " + why;
    }
    std::string said;
    // A journal that never got its name: the file was not touched yet.
    if (!removeName(state, fresh, why)) {
        said = "journal " + sys::joined(state.path(), fresh) + " left alone: " + why;
    }
    sys::Handle text;
    std::string content;
    std::optional<std::string> now;
    if (sys::readAll(file, content, why)) {
        now = std::move(content);
    }
    switch (sys::openPlain(state, name, sys::kRead | sys::kRemove, text, why)) {
        case sys::Found::Ok: {
            std::string bytes;
            std::string after;
            const JournalVerdict verdict = sys::readAll(text, bytes, why)
                                               ? judgeJournal(bytes, path, now, after)
                                               : JournalVerdict::Keep;
            if (verdict == JournalVerdict::Finish && !sys::rewrite(file, *now, after, why)) {
                said = "journal " + where + " kept, the write it holds failed: " + why;
            } else if (verdict == JournalVerdict::Keep) {
                said = "journal " + where + " kept: it is of another file, or the file is unread";
            } else if (!sys::remove(state, name, text, why)) {
                said = "journal " + where + " left: " + why;
            }
            break;
        }
        case sys::Found::Missing:
            break;
        default:
            said = "journal " + where + " left alone: " + why;
    }
    sys::unlock(file);
    return said;
}

bool canWrite(const std::string& path) {
    sys::Handle folder;
    std::string why;
    if (sys::openFolder(sys::folderOf(path), folder, why) != sys::Found::Ok) {
        return false;
    }
    sys::Handle file;
    if (sys::openPlain(folder, sys::nameOf(path), sys::kRead | sys::kWrite, file, why) ==
        sys::Found::Ok) {
        return true;
    }
    return sys::takesNewFiles(
        folder, sys::nameOf(path) + ".tmp-" + std::to_string(sys::processId()) + "-probe");
}

bool makeFolderFor(const std::string& path) {
    return sys::makeFolders(sys::folderOf(path));
}

void removeLeftovers(const std::string& path) {
    sys::Handle folder;
    std::string why;
    if (sys::openFolder(sys::folderOf(path), folder, why) != sys::Found::Ok) {
        return;
    }
    const std::string prefix = sys::nameOf(path) + ".tmp-";
    for (const std::string& name : sys::namesIn(folder, prefix)) {
        const std::optional<unsigned long> pid = leftoverProcess(name.substr(prefix.size()));
        if (pid && !sys::processRuns(*pid)) {
            removeName(folder, name, why);  // a link or anything else named so stays
        }
    }
}

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

namespace {

constexpr std::string_view kJournalMark = "velmora journal 1\n";

std::uint64_t journalSum(const std::string& path, const std::string& before,
                         const std::string& after) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::string* part : {&path, &before, &after}) {
        hash = fnv1a(hash, std::to_string(part->size()) + ":");
        hash = fnv1a(hash, *part);
    }
    return hash;
}

bool readNumber(std::string_view& text, char end, std::uint64_t& number, int base) {
    const std::size_t stop = text.find(end);
    if (stop == std::string_view::npos || stop == 0) {
        return false;
    }
    const char* first = text.data();
    const auto [ptr, ec] = std::from_chars(first, first + stop, number, base);
    if (ec != std::errc{} || ptr != first + stop) {
        return false;
    }
    text.remove_prefix(stop + 1);
    return true;
}

}  // namespace

// The mark, the sizes of the three parts and their checksum on one line, then the parts.
std::string journalText(const std::string& path, const std::string& before,
                        const std::string& after) {
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx",
                  static_cast<unsigned long long>(journalSum(path, before, after)));
    std::string text(kJournalMark);
    text += std::to_string(path.size()) + " " + std::to_string(before.size()) + " " +
            std::to_string(after.size()) + " " + sum + "\n";
    text += path;
    text += before;
    text += after;
    return text;
}

bool parseJournal(const std::string& text, std::string& path, std::string& before,
                  std::string& after) {
    std::string_view rest(text);
    if (rest.substr(0, kJournalMark.size()) != kJournalMark) {
        return false;
    }
    rest.remove_prefix(kJournalMark.size());
    std::uint64_t sizes[3] = {};
    std::uint64_t sum = 0;
    if (!readNumber(rest, ' ', sizes[0], 10) || !readNumber(rest, ' ', sizes[1], 10) ||
        !readNumber(rest, ' ', sizes[2], 10) || !readNumber(rest, '\n', sum, 16)) {
        return false;
    }
    if (sizes[0] > rest.size() || sizes[1] > rest.size() - sizes[0] ||
        sizes[2] != rest.size() - sizes[0] - sizes[1]) {
        return false;
    }
    path.assign(rest.substr(0, sizes[0]));
    before.assign(rest.substr(sizes[0], sizes[1]));
    after.assign(rest.substr(sizes[0] + sizes[1]));
    // Only the very bytes that journalText makes: no other spelling of the numbers.
    return journalSum(path, before, after) == sum && journalText(path, before, after) == text;
}

bool betweenOldAndNew(const std::string& content, const std::string& before,
                      const std::string& after) {
    const std::size_t shortest = std::min(before.size(), after.size());
    const std::size_t longest = std::max(before.size(), after.size());
    if (content.size() < shortest || content.size() > longest) {
        return false;
    }
    std::size_t common = 0;
    while (common < content.size() && common < after.size() && content[common] == after[common]) {
        ++common;
    }
    for (std::size_t i = common; i < content.size(); ++i) {
        const char old = i < before.size() ? before[i] : '\0';
        if (content[i] != old) {
            return false;
        }
    }
    return true;
}

JournalVerdict judgeJournal(const std::string& text, const std::string& path,
                            const std::optional<std::string>& now, std::string& after) {
    std::string named;
    std::string before;
    if (!parseJournal(text, named, before, after)) {
        return JournalVerdict::Discard;
    }
    if (named != path || !now) {
        return JournalVerdict::Keep;
    }
    if (*now == after || !betweenOldAndNew(*now, before, after)) {
        return JournalVerdict::Discard;
    }
    return JournalVerdict::Finish;
}

std::optional<unsigned long> leftoverProcess(const std::string& tail) {
    const std::size_t dash = tail.find('-');
    auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string::npos || !digits(std::string_view(tail).substr(0, dash)) ||
        !digits(std::string_view(tail).substr(dash + 1))) {
        return std::nullopt;
    }
    return std::stoul(tail.substr(0, dash));
}

}  // namespace velmora::platform::ini::file
