// Writes of several keys as one replacement, the journal of a write in place and what the
// next start makes of it, line ends of new files, and read-only files also for root.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_profile.hpp"
#include "temp_folder.hpp"

namespace velmora::platform::ini {
namespace {

// Checks that storing INI keys ends in exact, whole file contents, even when a write is refused,
// cut short or run beside another writer. The tests drive an IniProfileStore on files in a
// temporary folder and compare bytes. An ordinary write renames a finished temporary file over the
// target; where the folder forbids that, the file is rewritten in place under a lock, backed by a
// journal of its path, old bytes and new bytes, which recover() later reads. Values from kExitKeys
// are stored verbatim: " 2" gives "WINDOW= 2" and "-300" gives "XPOS=-300".
const ProfileStore::KeyValues kExitKeys = {{"WINDOW", " 2"}, {"COUNT", " 3"},  {"POWER", " 0"},
                                           {"EFFECT", " 1"}, {"XPOS", "-300"}, {"YPOS", " 6960"}};

// The store here gets no journal folder. gtest builds a new fixture object per test, so a hook or
// line end set in one test does not reach the next.
class BatchTest : public velmora::testing::TempFolder {
  protected:
    std::string file() const { return path("snow.ini"); }
    IniProfileStore store_;
};

TEST_F(BatchTest, SixKeysAreOneReplacement) {
    const std::string before = "[Inf]\nWINDOW= 0\nXPOS= 1\n[Mine]\nkeep=me\n";
    // WINDOW and XPOS exist, so their lines change where they stand; the four missing keys follow
    // at the end of [Inf], in the order given, before [Mine] starts.
    const std::string after =
        "[Inf]\nWINDOW= 2\nXPOS=-300\nCOUNT= 3\nPOWER= 0\nEFFECT= 1\nYPOS= 6960\n[Mine]\nkeep=me\n";
    put(file(), before);
    std::vector<std::string> seen;
    // The hook runs once the temporary file is complete but before it takes the target's name, so
    // it can compare both. Returning false makes writeStrings fail there, as a crash at that point
    // would leave the target.
    store_.setReplaceHook([&](const std::string& temporary) {
        seen.push_back(get(temporary));
        EXPECT_EQ(get(file()), before) << "the file changed before the replacement";
        return false;  // cut short just before the rename
    });
    EXPECT_FALSE(store_.writeStrings(file(), "Inf", kExitKeys));
    // A store that replaced the file once per key would call the hook more than once or show a
    // text with some keys missing.
    EXPECT_EQ(seen, std::vector<std::string>{after}) << "one temporary file with every key";
    EXPECT_EQ(get(file()), before);

    store_.setReplaceHook(nullptr);
    ASSERT_TRUE(store_.writeStrings(file(), "Inf", kExitKeys)) << store_.lastError();
    EXPECT_EQ(get(file()), after);
    // Checked after both attempts, so this also proves that the aborted one left no temporary file
    // behind.
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST_F(BatchTest, OneRefusedKeyStoresNone) {
    const std::string before = "[Inf]\nWINDOW= 0\n";
    put(file(), before);
    ProfileStore::KeyValues keys = kExitKeys;
    // The line break would let the value open a section of its own. The bad entry comes last,
    // after six good ones, so a store that wrote keys as it went would already have changed the
    // file.
    keys.emplace_back("YPOS", "1\n[Evil]");
    EXPECT_FALSE(store_.writeStrings(file(), "Inf", keys));
    EXPECT_FALSE(store_.lastError().empty());
    EXPECT_EQ(get(file()), before);
}

TEST_F(BatchTest, RepeatedKeyEndsWithItsLastValue) {
    // The file does not exist yet, so this also covers creating it, and the second WINDOW must
    // change the line of the first instead of adding another.
    ASSERT_TRUE(store_.writeStrings(file(), "Inf", {{"WINDOW", " 1"}, {"WINDOW", " 4"}}));
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 4\n");
}

// Two writers of the same file, each storing its own six values many times over: every
// state a reader finds, and the last one, holds one writer's values only.
TEST_F(BatchTest, OverlappingWritersNeverMixTheirValues) {
    put(file(), "[Inf]\nWINDOW= 0\n");
    const std::string target = file();
    // The inner lambda holds target by reference, so target must outlive it. Its result becomes
    // the child's exit status: 1 at the first failed write, 0 after 300 good ones.
    auto writer = [&](const char* value) {
        return [&target, value] {
            IniProfileStore store;
            ProfileStore::KeyValues keys = kExitKeys;
            for (auto& entry : keys) {
                entry.second = value;
            }
            for (int i = 0; i < 300; ++i) {
                if (!store.writeStrings(target, "Inf", keys)) {
                    std::fprintf(stderr, "write %d failed: %s\n", i, store.lastError().c_str());
                    return 1;
                }
            }
            return 0;
        };
    };
    // Names the writer whose values fill the text. The exact comparison works because WINDOW is
    // already there and the other keys are appended in kExitKeys order, so writer " 1" leaves
    // "WINDOW= 1", "COUNT= 1" and so on. An empty or half-written file counts as mixed too.
    auto whose = [](const std::string& text) -> std::string {
        for (const char* value : {" 1", " 2"}) {
            std::string whole = "[Inf]\n";
            for (const auto& entry : kExitKeys) {
                whole += entry.first + "=" + value + "\n";
            }
            if (text == whole) {
                return value;
            }
        }
        return text == "[Inf]\nWINDOW= 0\n" ? "old" : "mixed: " + text;
    };
    // The children leave through _exit, so they run neither the rest of the test nor the cleanup
    // that belongs to the parent.
    const pid_t first = ::fork();
    if (first == 0) {
        ::_exit(writer(" 1")());
    }
    const pid_t second = ::fork();
    if (second == 0) {
        ::_exit(writer(" 2")());
    }
    int mixed = 0;
    std::string example;
    // The reader takes no lock: with replacement by rename, opening the path finds either the old
    // file or the new one, complete in both cases.
    for (int i = 0; i < 2000; ++i) {
        const std::string state = whose(get(file()));
        if (state.rfind("mixed", 0) == 0) {
            ++mixed;
            example = state;
        }
    }
    for (const pid_t child : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(mixed, 0) << example;
    // Both children have ended by now, so "old" is no longer an acceptable answer, as it was while
    // reading.
    const std::string last = whose(get(file()));
    EXPECT_TRUE(last == " 1" || last == " 2") << last;
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST(NewLineEnd, NewFilesGetTheSystemsExistingFilesKeepTheirOwn) {
    const struct {
        const char* name;
        std::string before;
        std::string newLineEnd;
        // The given line end counts only where the text has none to copy. "[Other]" has none, so
        // it is first closed with CR LF and the new lines use the same; a lone CR is an end of its
        // own and is kept.
        std::string after;
    } cases[] = {
        {"empty, CR LF", "", "\r\n", "[Inf]\r\nWINDOW= 0\r\n"},
        {"empty, LF", "", "\n", "[Inf]\nWINDOW= 0\n"},
        {"LF file stays LF", "[Other]\na=b\n", "\r\n", "[Other]\na=b\n[Inf]\nWINDOW= 0\n"},
        {"CR LF file stays CR LF", "[Other]\r\na=b\r\n", "\n",
         "[Other]\r\na=b\r\n[Inf]\r\nWINDOW= 0\r\n"},
        {"lone CR file stays CR", "[Inf]\rCOUNT=1\r", "\r\n", "[Inf]\rCOUNT=1\rWINDOW= 0\r"},
        {"one line without an end", "[Other]", "\r\n", "[Other]\r\n[Inf]\r\nWINDOW= 0\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withValue(c.before, "Inf", "WINDOW", " 0", c.newLineEnd), c.after) << c.name;
    }
}

TEST_F(BatchTest, StoreMakesNewFilesWithItsLineEnd) {
    store_.setNewLineEnd("\r\n");
    ASSERT_TRUE(store_.writeStrings(file(), "Inf", {{"WINDOW", " 0"}, {"COUNT", " 2"}}));
    EXPECT_EQ(get(file()), "[Inf]\r\nWINDOW= 0\r\nCOUNT= 2\r\n");
    // The same store still has CR LF set, yet the added COUNT line must take the LF found in the
    // file.
    put(path("unix.ini"), "[Inf]\nWINDOW= 1\n");
    ASSERT_TRUE(store_.writeStrings(path("unix.ini"), "Inf", {{"COUNT", " 2"}}));
    EXPECT_EQ(get(path("unix.ini")), "[Inf]\nWINDOW= 1\nCOUNT= 2\n");
}

// Whoever runs the tests, root too: a file that nobody may write is not replaced, although
// root's open and the folder would allow it.
TEST_F(BatchTest, ReadOnlyModeHoldsForEveryone) {
    const std::string before = "[Inf]\nWINDOW= 4\n";
    // None of these modes has a write bit for owner, group or others. Root passes ordinary
    // permission checks, so the refusal has to come from looking at the mode itself.
    for (const mode_t mode : {0444, 0400, 0555}) {
        put(file(), before);
        ASSERT_EQ(::chmod(file().c_str(), mode), 0);
        EXPECT_FALSE(store_.writeStrings(file(), "Inf", kExitKeys)) << std::oct << mode;
        EXPECT_EQ(store_.lastError(), "Permission denied");
        EXPECT_EQ(get(file()), before);
        EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
        // Gives the owner write permission back, without which the next round's put would fail for
        // an ordinary user.
        ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    }
    // One write bit is enough for the owner's own rules to decide.
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    EXPECT_TRUE(store_.writeStrings(file(), "Inf", kExitKeys));
}

TEST(JournalText, ReadsBackWholeAndRefusesEveryCut) {
    const std::string path = "/some where/snow.ini";
    // The explicit length keeps the bytes after the NUL, which would otherwise end the string at
    // 18. Line breaks, NULs and the space in the path must not confuse the journal's format.
    const std::string before("[Inf]\r\nWINDOW= 1\r\n\0x", 20);
    const std::string after = "[Inf]\nWINDOW= 12\n";
    const std::string text = file::journalText(path, before, after);
    std::string p, b, a;
    ASSERT_TRUE(file::parseJournal(text, p, b, a));
    EXPECT_EQ(p, path);
    EXPECT_EQ(b, before);
    EXPECT_EQ(a, after);
    // A kill can stop the journal's own writing at any byte, so every shorter prefix, down to the
    // empty text, has to be refused.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_FALSE(file::parseJournal(text.substr(0, cut), p, b, a)) << "cut at " << cut;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        // Flipping one bit always alters the byte, for example 'W' to 'w', so a changed letter
        // inside the stored contents must be noticed as well as damage to the format.
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        EXPECT_FALSE(file::parseJournal(changed, p, b, a)) << "byte " << at << " changed";
    }
    EXPECT_FALSE(file::parseJournal(text + "x", p, b, a));
}

// A rewrite moves front to back, so a state is new bytes up to some point, then old ones, then
// NULs where room was reserved. old has 25 bytes and longer 29: the half-written case is 16 new
// bytes, 9 old and 4 NULs. Growth without reserved room also counts, as with 27 new bytes. A byte
// found in neither text, such as the 5 or the '#', means someone else edited the file.
TEST(BetweenOldAndNew, TheStatesOfAnInPlaceRewrite) {
    const std::string old = "[Inf]\nWINDOW= 1\nCOUNT= 2\n";
    const std::string longer = "[Inf]\nWINDOW= 12345\nCOUNT= 3\n";
    const std::string shorter = "[Inf]\nWINDOW=4\n";
    const struct {
        const char* name;
        std::string content;
        std::string after;
        bool between;
    } cases[] = {
        {"old", old, longer, true},
        {"new", longer, longer, true},
        {"room reserved, nothing written", old + std::string(longer.size() - old.size(), '\0'),
         longer, true},
        {"half written into the room",
         longer.substr(0, 16) + old.substr(16) + std::string(longer.size() - old.size(), '\0'),
         longer, true},
        {"written, not yet cut", shorter + old.substr(shorter.size()), shorter, true},
        {"shorter, done", shorter, shorter, true},
        {"grown by the write itself", longer.substr(0, old.size() + 2), longer, true},
        {"edited since", "[Inf]\nWINDOW= 5\nCOUNT= 2\n", longer, false},
        {"a line added at the end", old + "x=y\n", shorter, false},
        {"emptied", "", longer, false},
        {"old with a stray byte after the new ones", longer.substr(0, 10) + "#" + old.substr(11),
         longer, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file::betweenOldAndNew(c.content, old, c.after), c.between) << c.name;
    }
}

class JournalTest : public velmora::testing::TempFolder {
  protected:
    std::string file() const { return path("snow.ini"); }
    std::string journals() const { return path("state/velmora"); }

    // The base comes first, since journals() builds its path inside the temporary folder.
    void SetUp() override {
        TempFolder::SetUp();
        store_.setJournalFolder(journals());
    }

    // A journal as a writer killed after journalling leaves it.
    void leaveJournal(const std::string& named, const std::string& before,
                      const std::string& after) {
        // The journal always goes where the store looks for file()'s, whatever path its text
        // names, which lets a test plant one that belongs to another file. A failed ASSERT returns
        // from this helper only, not from the calling test.
        ASSERT_TRUE(file::makeFolderFor(store_.journalFor(file())));
        put(store_.journalFor(file()), file::journalText(named, before, after));
    }

    bool journalLeft() const { return ::access(store_.journalFor(file()).c_str(), F_OK) == 0; }

    IniProfileStore store_;
};

TEST_F(JournalTest, NamedAfterThePathInsideTheFolder) {
    const std::string mine = store_.journalFor(file());
    EXPECT_EQ(mine.substr(0, journals().size() + 1), journals() + "/");
    EXPECT_EQ(mine.substr(mine.size() - 8), ".journal");
    EXPECT_NE(mine, store_.journalFor(path("other.ini")));
    // The name must come out the same each time, or a later start could not find what an earlier
    // one left.
    EXPECT_EQ(mine, store_.journalFor(file()));
    // A store that was given no folder names no journal.
    IniProfileStore none;
    EXPECT_EQ(none.journalFor(file()), "");
}

TEST_F(JournalTest, TheNextStartFinishesOrDiscardsTheWrite) {
    const std::string old = "[Inf]\nWINDOW= 1\n[Mine]\nkeep=me\n";
    const std::string fresh = "[Inf]\nWINDOW= 12345\nCOUNT= 2\n[Mine]\nkeep=me\n";
    // old has 31 bytes and fresh 44, so 13 NULs stand for the reserved room.
    const std::string grown = old + std::string(fresh.size() - old.size(), '\0');
    const std::string half = fresh.substr(0, 14) + grown.substr(14);
    const std::string edited = "[Inf]\nWINDOW= 3\n";
    // The write is finished only if the journal is whole, names this file and the content fits an
    // interrupted rewrite. Otherwise the file stays as found, and a missing one is not made again.
    // The journal goes in every case but one: when it names another file it stays.
    const struct {
        const char* name;
        std::optional<std::string> content;  // the file as the kill left it; none: gone
        bool journalWhole;
        bool journalNamesIt;
        std::optional<std::string> result;
        bool journalStays;
    } cases[] = {
        {"killed before the first byte", old, true, true, fresh, false},
        {"killed after the room was reserved", grown, true, true, fresh, false},
        {"killed half way", half, true, true, fresh, false},
        {"killed before the journal went", fresh, true, true, fresh, false},
        {"edited by hand since", edited, true, true, edited, false},
        {"journal cut short", old, false, true, old, false},
        {"journal of another file", half, true, false, half, true},
        {"file gone", std::nullopt, true, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(file().c_str());
        if (c.content) {
            put(file(), *c.content);
        }
        const std::string named = c.journalNamesIt ? file() : path("other.ini");
        leaveJournal(named, old, fresh);
        // Three bytes short is enough for parseJournal to refuse it, so nothing from it may reach
        // the file.
        if (!c.journalWhole) {
            const std::string text = file::journalText(named, old, fresh);
            put(store_.journalFor(file()), text.substr(0, text.size() - 3));
        }
        store_.recover(file());
        if (c.result) {
            EXPECT_EQ(get(file()), *c.result);
        } else {
            EXPECT_NE(::access(file().c_str(), F_OK), 0) << "the file was made again";
        }
        // The journal of another file is still there after its round, so it is removed below to
        // keep it out of the next one.
        EXPECT_EQ(journalLeft(), c.journalStays);
        ::unlink(store_.journalFor(file()).c_str());
        ::unlink((store_.journalFor(file()) + ".new").c_str());
    }
}

TEST_F(JournalTest, AJournalThatNeverGotItsNameGoesAndTheFileStays) {
    const std::string old = "[Inf]\nWINDOW= 1\n";
    put(file(), old);
    leaveJournal(file(), old, "[Inf]\nWINDOW= 2\n");
    const std::string journal = store_.journalFor(file());
    // The text is whole and fits the file, so only the ".new" name tells recover() not to apply
    // it: WINDOW must stay 1, not become 2.
    ASSERT_EQ(::rename(journal.c_str(), (journal + ".new").c_str()), 0);
    store_.recover(file());
    EXPECT_EQ(get(file()), old);
    EXPECT_NE(::access((journal + ".new").c_str(), F_OK), 0) << "the unnamed journal stayed";
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);
}

TEST_F(JournalTest, NoJournalNoInPlaceWrite) {
    const std::string before = "[Inf]\nWINDOW= 1\n";
    put(file(), before);
    ASSERT_EQ(::chmod(file().c_str(), 0666), 0);
    // The file is writable but its folder is not, so no temporary file can be made beside it and
    // only a write in place is left. That is why the attempt runs as an ordinary user, whom the
    // folder's mode binds.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    const std::string target = file();
    // Result 1 means the write went through, 2 that it was refused without a reason, 0 that it was
    // refused with one.
    const int code = runAsUser([&] {
        IniProfileStore store;  // no journal folder
        if (store.writeStrings(target, "Inf", kExitKeys)) {
            return 1;
        }
        return store.lastError().empty() ? 2 : 0;
    });
    EXPECT_EQ(code, 0) << "the write should have been refused and said why";
    EXPECT_EQ(get(file()), before);
}

// Whether process `pid` waits for a lock: /proc/locks lists waiters with "->".
bool waitsForLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    // The spaces keep pid 123 from matching inside 1234. If the file cannot be opened, the loop
    // ends at once and the answer is false.
    const std::string mark = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Another copy wrote the file between this writer's read and its turn at the lock: the new
// content is made from what the file holds then, not from the stale read.
TEST_F(JournalTest, InPlaceWriteRemakesWhatTheFileHoldsUnderTheLock) {
    put(file(), "[Inf]\nWINDOW= 1\n");
    ASSERT_EQ(::chmod(file().c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(path("state").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so chmod sets it in full; the child needs it to create the
    // journal folder below. This must happen before the parent folder becomes read-only.
    ASSERT_EQ(::chmod(path("state").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    const int held = ::open(file().c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // flock belongs to the open file, not to the process, so the child's store, opening the path
    // itself, has to wait although the child inherits this descriptor.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string target = file();
    const std::string folder = journals();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(90);
        }
        IniProfileStore store;
        store.setJournalFolder(folder);
        ::_exit(store.writeStrings(target, "Inf", {{"WINDOW", " 7"}}) ? 0 : 1);
    }
    bool waiting = false;
    // Waits up to 1000 times 10 ms, about ten seconds. A timeout is reported only after the lock
    // is released and the child reaped, so no blocked process is left behind.
    for (int i = 0; i < 1000 && !(waiting = waitsForLock(child)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string other = "[Inf]\nWINDOW= 1\nCOUNT= 3\nXPOS= 15000000\n[Other]\nx=y\n";
    // Writes through the held descriptor, so the file the child waits for stays the same one. The
    // 52 new bytes cover the 16 old ones, so nothing has to be cut.
    ASSERT_EQ(::pwrite(held, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    // The explicit unlock is needed: the child still has a copy of the descriptor, so closing it
    // here alone would not free the lock.
    ASSERT_EQ(::flock(held, LOCK_UN), 0);
    ::close(held);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(waiting) << "the writer never waited for the lock";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // From the stale read the result would be WINDOW alone; COUNT, XPOS and [Other] survive only
    // if the content was made anew under the lock.
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 7\nCOUNT= 3\nXPOS= 15000000\n[Other]\nx=y\n");
}

}  // namespace
}  // namespace velmora::platform::ini
