// What lies at the names the store uses, and in its state folder, is never written through or
// removed unless it is the plain file of one link the store expects: in place, at recovery,
// and for the state folder itself. A start reads one version of the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_profile.hpp"
#include "platform/ini/ini_system.hpp"
#include "temp_folder.hpp"

namespace velmora::platform::ini {
namespace {

// Each test lays out a temporary tree in the parent process, has an IniProfileStore write, recover
// or read there, and then judges the result from what is on disk. Saves that must go in place run
// through bounded() in a child, which reports the failing step by its exit code. The recovery
// tests put a complete journal down themselves instead of killing a writer. The last two tests set
// two processes against each other, one over renames and one over a held lock. Rows of a table
// share one tree, so names and modes are put back between them.
const std::string kOld = "[Inf]\nWINDOW= 1\nXPOS= 15\n[Mine]\nkeep=me\n";
// Two bytes longer than kOld, 42 against 40, because 15 becomes 1500: [Mine] moves from offset 25
// to 27, so an in-place write has to rewrite the lines after XPOS too, and yet keep their text.
const std::string kNew = "[Inf]\nWINDOW= 4\nXPOS= 1500\n[Mine]\nkeep=me\n";
const std::string kPrecious = "not the program's\n";

// What a test puts at a name.
enum class Thing { Fifo, SymbolicLink, HardLink, Folder };

const char* nameOf(Thing thing) {
    switch (thing) {
        case Thing::Fifo:
            return "FIFO";
        case Thing::SymbolicLink:
            return "symbolic link";
        case Thing::HardLink:
            return "hard link";
        case Thing::Folder:
            return "folder";
    }
    // Reached only for a value outside the enumeration, since every named case returns; the same
    // holds for the last return of plant and stillThere.
    return "?";
}

// Puts `thing` at `at`; links lead to `outside`. False when the system refused.
bool plant(Thing thing, const std::string& at, const std::string& outside) {
    switch (thing) {
        case Thing::Fifo:
            return ::mkfifo(at.c_str(), 0600) == 0;
        case Thing::SymbolicLink:
            return ::symlink(outside.c_str(), at.c_str()) == 0;
        case Thing::HardLink:
            // A hard link cannot cross file systems, so both names must lie in the same temporary
            // tree.
            return ::link(outside.c_str(), at.c_str()) == 0;
        case Thing::Folder:
            return ::mkdir(at.c_str(), 0700) == 0;
    }
    return false;
}

// Whether `thing` is still what lies at `at`.
bool stillThere(Thing thing, const std::string& at) {
    struct stat info {};
    // lstat looks at the name itself. With stat a symbolic link would be reported as the file it
    // leads to, and the SymbolicLink case could never hold.
    if (::lstat(at.c_str(), &info) != 0) {
        return false;
    }
    switch (thing) {
        case Thing::Fifo:
            return S_ISFIFO(info.st_mode);
        case Thing::SymbolicLink:
            return S_ISLNK(info.st_mode);
        case Thing::HardLink:
            // Two links are the name itself and `outside`. Had the store removed or replaced this
            // name, the count of what is left would have dropped to 1, even if a regular file with
            // the same text lay here again.
            return S_ISREG(info.st_mode) && info.st_nlink == 2;
        case Thing::Folder:
            return S_ISDIR(info.st_mode);
    }
    return false;
}

// Gives every test three sibling folders: "app" for the settings file, "outside" for a file that
// links lead to, and "state", in which the store's own folder "velmora" is deliberately not made
// yet, so that each test decides what lies there.
class GuardTest : public velmora::testing::TempFolder {
  protected:
    std::string file() const { return path("app/snow.ini"); }
    std::string outside() const { return path("outside/notes.txt"); }
    std::string state() const { return path("state/velmora"); }

    void SetUp() override {
        TempFolder::SetUp();
        for (const char* folder : {"app", "outside", "state"}) {
            ASSERT_EQ(::mkdir(path(folder).c_str(), 0777), 0);
            // The umask takes bits away from mkdir's mode, so chmod sets them for certain. The
            // child may run as another user than the one that made these folders and must be able
            // to create names in them.
            ASSERT_EQ(::chmod(path(folder).c_str(), 0777), 0);
        }
        put(outside(), kPrecious);
        // Writable by everyone, so that a store that followed a link would really change the file
        // and be caught, not be stopped by its mode. Systems that restrict hard links to files the
        // caller can read and write also need this for the child's link() to succeed.
        ASSERT_EQ(::chmod(outside().c_str(), 0666), 0);
    }

    void TearDown() override {
        ::chmod(path("app").c_str(), 0755);
        // Comes after the mode is put back: names in a 0555 folder cannot be removed by anyone but
        // root.
        TempFolder::TearDown();
    }

    // The settings file, writable, in a folder that takes no new file: the in-place write.
    void closeTheFolder(const std::string& content) {
        // The file has to exist before the folder closes, as the last step takes away the right to
        // create it. A caller that loops must reopen the folder first.
        put(file(), content);
        ASSERT_EQ(::chmod(file().c_str(), 0666), 0);
        // Without write permission on the folder no temporary file can be made beside the settings
        // file, which leaves writing into the file itself. Root is not held by these bits, one
        // reason why the save runs as the user.
        ASSERT_EQ(::chmod(path("app").c_str(), 0555), 0);
    }

    // Asks a throwaway store for the name, so the tests don't repeat the naming rule. It is called
    // before the state folder exists and must not make it, or the mkdir in the children would
    // fail.
    std::string journal() const {
        IniProfileStore store;
        store.setJournalFolder(state());
        return store.journalFor(file());
    }

    // `body` as the user, bounded: an open that waits for ever on a FIFO ends the child.
    int bounded(const std::function<int()>& body) const {
        // The alarm is set inside the child, where SIGALRM's default action ends that process
        // alone; the parent sees a failed run, not a hang.
        return runAsUser([&] {
            ::alarm(10);
            return body();
        });
    }
};

// Child exit codes, so that a failure says which step went wrong.
constexpr int kPlantFailed = 20, kSaved = 21, kSilent = 22, kWrongWords = 23;

TEST_F(GuardTest, InPlaceSaveLeavesWhatLiesAtTheJournalsNamesAlone) {
    const std::string fresh = journal() + ".new";
    // Eight rows: each of the four things at the journal's own name and at the same name with
    // ".new" added. Either one has to stop the save before the settings file is touched.
    const struct {
        std::string at;
        Thing thing;
    } cases[] = {
        {fresh, Thing::Fifo},         {fresh, Thing::SymbolicLink},
        {fresh, Thing::HardLink},     {fresh, Thing::Folder},
        {journal(), Thing::Fifo},     {journal(), Thing::SymbolicLink},
        {journal(), Thing::HardLink}, {journal(), Thing::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.thing)) + " at " + c.at);
        ::chmod(path("app").c_str(), 0755);
        closeTheFolder(kOld);
        const std::string at = c.at;
        const Thing thing = c.thing;
        const std::string folder = state();
        const std::string target = file();
        const std::string elsewhere = outside();
        const int code = bounded([&] {
            // The child makes the state folder, so it belongs to the user who writes and has mode
            // 0700. Made by a parent running as root, it would be refused for its owner and the
            // planted name would never be put to the test.
            if (::mkdir(folder.c_str(), 0700) != 0 || !plant(thing, at, elsewhere)) {
                return kPlantFailed;
            }
            IniProfileStore store;
            store.setJournalFolder(folder);
            if (store.writeStrings(target, "Inf", {{"WINDOW", " 4"}, {"XPOS", " 1500"}})) {
                return kSaved;
            }
            // A refusal for some other reason, such as the state folder's mode, would also leave
            // the files alone; asking for the planted path in the message shuts that out.
            if (store.lastError().find(at) == std::string::npos) {
                return kWrongWords;
            }
            return 0;
        });
        EXPECT_EQ(code, 0) << "20: not planted, 21: saved through it, 22: silent, 23: the "
                              "refusal did not name it, -1: the child hung or died";
        EXPECT_EQ(get(file()), kOld);
        EXPECT_EQ(get(outside()), kPrecious) << "the file outside was written";
        EXPECT_TRUE(stillThere(c.thing, c.at)) << "what lay at the name was removed";
        // Clears the planted thing with its folder, so that the next row's mkdir does not fail on
        // an existing name. remove_all deletes a symbolic link itself, not its target.
        std::filesystem::remove_all(state());
    }
}

TEST_F(GuardTest, InPlaceSaveNeverWritesThroughTheFilesName) {
    for (Thing thing : {Thing::Fifo, Thing::SymbolicLink, Thing::HardLink}) {
        SCOPED_TRACE(nameOf(thing));
        ::chmod(path("app").c_str(), 0755);
        ::unlink(file().c_str());
        // The outside file holds valid settings here, so a write through either link would succeed
        // in full and show up as changed text.
        put(outside(), kOld);
        ASSERT_TRUE(plant(thing, file(), outside()));
        // Closed only after planting, because making the FIFO or link needs write permission on
        // the folder.
        ASSERT_EQ(::chmod(path("app").c_str(), 0555), 0);
        const std::string target = file();
        const std::string folder = state();
        const int code = bounded([&] {
            IniProfileStore store;
            store.setJournalFolder(folder);
            if (store.writeStrings(target, "Inf", {{"WINDOW", " 4"}, {"XPOS", " 1500"}})) {
                return kSaved;
            }
            // Unlike the journal's names, no wording is asked for here: any message will do, but a
            // failed save may not be silent.
            return store.lastError().empty() ? kSilent : 0;
        });
        EXPECT_EQ(code, 0) << "21: saved through it, 22: silent, -1: the child hung or died";
        EXPECT_EQ(get(outside()), kOld) << "the file outside was written";
        EXPECT_TRUE(stillThere(thing, file()));
        ::chmod(path("app").c_str(), 0755);
        ::unlink(file().c_str());
        std::filesystem::remove_all(state());
    }
}

// The temporary file's names are known in advance ("<file>.tmp-<pid>-<n>"): whatever lies
// under the next ones is passed over and left as it is.
TEST_F(GuardTest, TheTemporaryFileNeverTakesANameThatIsThere) {
    IniProfileStore store;
    std::string used;
    // The hook is handed the temporary file's path, which is how the test learns the number in
    // use; returning true lets the save go on.
    store.setReplaceHook([&](const std::string& temporary) {
        used = temporary;
        return true;
    });
    ASSERT_TRUE(store.writeStrings(file(), "Inf", {{"WINDOW", " 1"}}));
    // The number follows the last dash. Searching from the end matters because the process id, and
    // perhaps the folder's path, come after or contain dashes of their own.
    const std::size_t dash = used.rfind('-');
    ASSERT_NE(dash, std::string::npos) << used;
    const unsigned long last = std::stoul(used.substr(dash + 1));
    // If the first save used number 1, next(1) to next(4) are 2 to 5, all planted below, and the
    // second save has to end up at next(5), number 6. Both saves run in this one process, since
    // the names contain its id.
    const auto next = [&](unsigned long step) {
        return used.substr(0, dash + 1) + std::to_string(last + step);
    };
    put(outside(), kOld);
    const Thing things[] = {Thing::Fifo, Thing::SymbolicLink, Thing::HardLink, Thing::Folder};
    for (unsigned long i = 0; i < 4; ++i) {
        ASSERT_TRUE(plant(things[i], next(i + 1), outside())) << next(i + 1);
    }
    ASSERT_TRUE(store.writeStrings(file(), "Inf", {{"WINDOW", " 4"}, {"XPOS", " 1500"}}))
        << store.lastError();
    EXPECT_EQ(used, next(5));
    // The first save wrote WINDOW alone, so this one replaces that line and adds XPOS after it in
    // the same section.
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 4\nXPOS= 1500\n");
    EXPECT_EQ(get(outside()), kOld) << "the file outside was written";
    for (unsigned long i = 0; i < 4; ++i) {
        EXPECT_TRUE(stillThere(things[i], next(i + 1))) << nameOf(things[i]);
    }
}

TEST_F(GuardTest, AJournalLeftByAKilledWriterIsReplacedWhenItIsAPlainFile) {
    closeTheFolder(kOld);
    const std::string fresh = journal() + ".new";
    const std::string folder = state();
    const std::string target = file();
    const int code = bounded([&] {
        if (::mkdir(folder.c_str(), 0700) != 0) {
            return kPlantFailed;
        }
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the store looks. Being a plain file of the user's own, it may be
        // overwritten, unlike the things planted in the first test.
        std::ofstream(fresh) << "half a journal";
        IniProfileStore store;
        store.setJournalFolder(folder);
        return store.writeStrings(target, "Inf", {{"WINDOW", " 4"}, {"XPOS", " 1500"}}) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get(file()), kNew);
    // A finished save leaves neither the journal nor its ".new" behind; a journal left here would
    // be taken up by the next recovery.
    EXPECT_TRUE(std::filesystem::is_empty(state()));
}

// A journal of a write cut short half way, as a killed writer leaves it.
std::string halfWritten() {
    return kNew.substr(0, 14) + kOld.substr(14);
}

TEST_F(GuardTest, RecoveryWritesOnlyAPlainFileOfOneLinkAndKeepsTheJournalOtherwise) {
    ASSERT_EQ(::mkdir(state().c_str(), 0700), 0);
    // A complete journal made for this very path, so that the rows turn on what lies at the
    // settings name and not on a damaged or foreign journal.
    const std::string text = file::journalText(file(), kOld, kNew);
    const std::string half = halfWritten();
    const struct {
        const char* name;
        std::function<bool()> place;  // the file's place as the test leaves it
        std::string want;             // what the settings name then reads
    } cases[] = {
        {"read-only file",
         [&] {
             put(file(), half);
             return ::chmod(file().c_str(), 0444) == 0;
         },
         half},
        {"symbolic link to a file outside",
         [&] {
             put(outside(), half);
             return ::symlink(outside().c_str(), file().c_str()) == 0;
         },
         half},
        {"hard link to a file outside",
         [&] {
             put(outside(), half);
             return ::link(outside().c_str(), file().c_str()) == 0;
         },
         half},
        {"FIFO", [&] { return ::mkfifo(file().c_str(), 0600) == 0; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(file().c_str());
        ASSERT_TRUE(c.place());
        put(journal(), text);
        const std::string target = file();
        const std::string folder = state();
        std::string said;
        IniProfileStore store;
        store.setJournalFolder(folder);
        // runInChild, not bounded: recovery runs under the parent's own user, who made the state
        // folder. The child is there for the time limit, as opening the FIFO could block.
        const int code = runInChild([&] {
            ::alarm(10);
            return store.recover(target).empty() ? kSilent : 0;
        });
        EXPECT_EQ(code, 0) << "22: the kept journal was not told, -1: recovery hung";
        // Reading the FIFO would block the test itself, as nothing writes to it; for that row the
        // exit code and the kept journal are the evidence.
        if (c.name != std::string("FIFO")) {
            EXPECT_EQ(get(file()), c.want) << "the journal was applied through it";
        }
        EXPECT_EQ(get(journal()), text) << "the journal did not stay for the next start";
        ::chmod(file().c_str(), 0644);
        ::unlink(file().c_str());
        // The link rows put settings text outside, so the next row starts from the usual text
        // again.
        put(outside(), kPrecious);
    }
}

TEST_F(GuardTest, RecoveryLeavesAJournalNameThatIsNoPlainFileAlone) {
    ASSERT_EQ(::mkdir(state().c_str(), 0700), 0);
    const std::string half = halfWritten();
    // A whole journal for this very file, but outside: a link to it must not be applied.
    put(outside(), file::journalText(file(), kOld, kNew));
    for (Thing thing : {Thing::SymbolicLink, Thing::HardLink, Thing::Fifo, Thing::Folder}) {
        SCOPED_TRACE(nameOf(thing));
        put(file(), half);
        ASSERT_TRUE(plant(thing, journal(), outside()));
        IniProfileStore store;
        store.setJournalFolder(state());
        const std::string target = file();
        const int code = runInChild([&] {
            ::alarm(10);
            return store.recover(target).empty() ? kSilent : 0;
        });
        EXPECT_EQ(code, 0) << "22: silent, -1: recovery hung";
        EXPECT_EQ(get(file()), half) << "a journal that is not the store's own was applied";
        EXPECT_TRUE(stillThere(thing, journal()));
        EXPECT_EQ(get(outside()), file::journalText(file(), kOld, kNew));
        // remove_all serves all four kinds, the folder included, and takes a link without
        // following it, so the outside journal is there for the next row.
        std::filesystem::remove_all(journal());
    }
}

TEST_F(GuardTest, RecoveryTakesNoJournalFromAFolderThatIsNotTheUsersOwn) {
    // Private and the user's own, so in the second row the link is the one thing wrong with the
    // state folder.
    ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0700), 0);
    const std::string half = halfWritten();
    const std::string text = file::journalText(file(), kOld, kNew);
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"open to others",
         [&] { return ::mkdir(state().c_str(), 0700) == 0 && ::chmod(state().c_str(), 0777) == 0; }},
        {"a symbolic link",
         [&] { return ::symlink(path("elsewhere").c_str(), state().c_str()) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        put(file(), half);
        // In the link row this write goes through the link and lands in "elsewhere"; a store that
        // followed the link would find a complete journal there.
        put(journal(), text);
        IniProfileStore store;
        store.setJournalFolder(state());
        const std::string said = store.recover(file());
        EXPECT_NE(said.find(state()), std::string::npos) << "the line does not name the folder: "
                                                         << said;
        EXPECT_EQ(get(file()), half) << "a journal from a folder open to others was applied";
        // The three calls after this clear up both rows: unlink removes the state name if it is a
        // link and fails on a folder, which rmdir then takes, empty by now.
        EXPECT_EQ(get(journal()), text);
        ::unlink(journal().c_str());
        ::unlink(state().c_str());
        ::rmdir(state().c_str());
    }
}

TEST_F(GuardTest, ReadOnlyFileWithAWholeJournalStaysAsItIsAlsoForRoot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root's open of a read-only file succeeds; the rows above cover "
                        "everyone else";
    }
    ASSERT_EQ(::mkdir(state().c_str(), 0700), 0);
    const std::string half = halfWritten();
    put(file(), half);
    // Mode bits don't stop root's open, so the open alone would not keep this file from being
    // written; the refusal has to come from looking at the mode.
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    put(journal(), file::journalText(file(), kOld, kNew));
    IniProfileStore store;
    store.setJournalFolder(state());
    EXPECT_NE(store.recover(file()), "");
    EXPECT_EQ(get(file()), half);
    EXPECT_EQ(get(journal()), file::journalText(file(), kOld, kNew));
}

TEST_F(GuardTest, TheStateFolderMustBeTheUsersOwnAndPrivate) {
    ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0700), 0);
    const struct {
        const char* name;
        std::function<bool(const std::string&)> make;  // the state folder's place, as the user
        std::string folder;                            // the state folder the store is given
        const char* reason;                            // words of the refusal
    } cases[] = {
        {"symbolic link to a private folder",
         [&](const std::string& at) {
             return ::symlink(path("elsewhere").c_str(), at.c_str()) == 0;
         },
         state(), "symbolic link"},
        {"open to the group and others",
         [](const std::string& at) {
             return ::mkdir(at.c_str(), 0700) == 0 && ::chmod(at.c_str(), 0755) == 0;
         },
         state(), "open to others (mode 0755"},
        {"open to everyone",
         [](const std::string& at) {
             return ::mkdir(at.c_str(), 0700) == 0 && ::chmod(at.c_str(), 0777) == 0;
         },
         state(), "open to others (mode 0777"},
        {"a file in its place",
         [](const std::string& at) { return static_cast<bool>(std::ofstream(at) << "x"); }, state(),
         "not a folder"},
        {"a relative path", [](const std::string&) { return true; }, "state/velmora",
         "not an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(path("app").c_str(), 0755);
        closeTheFolder(kOld);
        const std::string folder = c.folder;
        const std::string target = file();
        const std::string reason = c.reason;
        const auto& make = c.make;
        const int code = bounded([&] {
            if (!make(folder)) {
                return kPlantFailed;
            }
            IniProfileStore store;
            store.setJournalFolder(folder);
            if (store.writeStrings(target, "Inf", {{"WINDOW", " 4"}})) {
                return kSaved;
            }
            const std::string said = store.lastError();
            // Both are required: the folder says where the user must look, the reason proves that
            // this row's own defect was found and not another.
            return said.find(folder) != std::string::npos && said.find(reason) != std::string::npos
                       ? 0
                       : kWrongWords;
        });
        EXPECT_EQ(code, 0) << "20: not made, 21: saved, 23: the refusal did not name the folder "
                              "and the reason";
        EXPECT_EQ(get(file()), kOld);
        // Counts for the link row, where a journal written through the state name would land here;
        // in the other rows the folder is simply unused.
        EXPECT_TRUE(std::filesystem::is_empty(path("elsewhere")))
            << "a journal went through the link";
        std::filesystem::remove_all(state());
    }
}

TEST_F(GuardTest, AStateFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    closeTheFolder(kOld);
    // Mode 0700 keeps the child out of the folder but not from looking at its owner, which needs
    // search permission on the folder above, and that one is open to all.
    ASSERT_EQ(::mkdir(state().c_str(), 0700), 0);
    ASSERT_EQ(::chown(state().c_str(), 0, 0), 0);  // root's, and the writer runs as nobody
    const std::string target = file();
    const std::string folder = state();
    const int code = bounded([&] {
        IniProfileStore store;
        store.setJournalFolder(folder);
        if (store.writeStrings(target, "Inf", {{"WINDOW", " 4"}})) {
            return kSaved;
        }
        return store.lastError().find("owned by user 0") != std::string::npos ? 0 : kWrongWords;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get(file()), kOld);
}

TEST_F(GuardTest, AMissingStateFolderIsMadeForTheUserAlone) {
    closeTheFolder(kOld);
    ::umask(022);
    // Two levels are missing, "deeper" and "velmora", so the store has to make the folders on the
    // way too.
    const std::string folder = path("state/deeper/velmora");
    const std::string target = file();
    const int code = bounded([&] {
        IniProfileStore store;
        store.setJournalFolder(folder);
        return store.writeStrings(target, "Inf", {{"WINDOW", " 4"}, {"XPOS", " 1500"}}) ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get(file()), kNew);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Under umask 022, which the child inherits, a plain mkdir with 0777 would give 0755, a mode
    // the store itself refuses. The mask 07777 drops the file type and keeps the special bits, so
    // those must be clear too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Another copy replacing the file over and over: the name is still a plain file of one link
// every time it is looked at, and never refused for being replaced between look and open.
TEST_F(GuardTest, ANameReplacedMeanwhileIsStillThePlainFileItIs) {
    put(file(), "x");
    const std::string target = file();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        // Runs until the parent kills it. The alarm ends it if a failed ASSERT returns from the
        // test before that kill.
        for (unsigned i = 0;; ++i) {
            // Each rename uses up the fresh name, so every round creates a new file and swaps it
            // in atomically: the settings name is never missing, but the file behind it keeps
            // changing.
            const std::string fresh = target + ".other-" + std::to_string(i % 2);
            std::ofstream(fresh) << "y";
            ::rename(fresh.c_str(), target.c_str());
        }
    }
    file::sys::Handle folder;
    std::string why;
    ASSERT_EQ(file::sys::openFolder(path("app"), folder, why), file::sys::Found::Ok) << why;
    int refused = 0;
    std::string example;
    // Many rounds make it likely that a rename falls between the look and the open. The file
    // looked at is then no longer the one opened, or has lost its only link, and neither may count
    // as a refusal.
    for (int i = 0; i < 50000; ++i) {
        file::sys::Handle opened;
        if (file::sys::openPlain(folder, "snow.ini", file::sys::kRead | file::sys::kWrite, opened,
                                 why) != file::sys::Found::Ok) {
            ++refused;
            example = why;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(refused, 0) << example;
}

// Whether process `pid` waits for a lock: /proc/locks lists waiters with "->".
bool waitsForLock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    // The spaces make it a match on the whole number: without them process 123 would also be found
    // in a line about 1234.
    const std::string mark = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) {
            return true;
        }
    }
    // Also the answer when /proc/locks cannot be opened, as the loop then never runs.
    return false;
}

// A start while another copy rewrites the file in place waits for that copy's lock, and then
// reads the one version it left, never the bytes half way through.
TEST_F(GuardTest, AStartReadsNoVersionHalfWritten) {
    put(file(), halfWritten());
    const int held = ::open(file().c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // flock belongs to the open file, not the process. The child inherits this descriptor, but the
    // store's own open of the file is a separate one, so its lock has to wait.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Carries the text the child read back to the parent, as an exit code could not. The local
    // name hides the system call, hence ::pipe below.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::string target = file();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::alarm(20);
        IniProfileStore store;
        const std::string seen = store.snapshot(target);
        const bool whole =
            ::write(pipe[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size());
        ::_exit(whole ? 0 : 1);
    }
    ::close(pipe[1]);
    bool waiting = false;
    // Looks up to 1000 times, 10 ms apart, so about 10 seconds, well within the child's alarm of
    // 20. It stops at the first sight of the waiting child; if that never comes, the test goes on
    // and fails at the end.
    for (int i = 0; i < 1000 && !(waiting = waitsForLock(child)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Rewrites from offset 0 while the lock is held. No truncation is needed, because kNew is
    // longer than the text it covers.
    ASSERT_EQ(::pwrite(held, kNew.data(), kNew.size(), 0), static_cast<ssize_t>(kNew.size()));
    // Unlocks explicitly, because the child still has its inherited copy of the descriptor:
    // closing the parent's alone would keep the lock, and the child would wait until its alarm.
    ASSERT_EQ(::flock(held, LOCK_UN), 0);
    ::close(held);
    std::string seen;
    char chunk[256];
    // Ends when the last write end is closed, so the parent had to close its own first. Reading
    // comes before waitpid so that the child can't be stuck on a full pipe while the parent waits
    // for it.
    for (ssize_t got; (got = ::read(pipe[0], chunk, sizeof chunk)) > 0;) {
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Without this check, a child that merely started late would read kNew and pass without ever
    // having met the lock.
    EXPECT_TRUE(waiting) << "the read did not wait for the writer's lock";
    EXPECT_EQ(seen, kNew);
}

}  // namespace
}  // namespace velmora::platform::ini
