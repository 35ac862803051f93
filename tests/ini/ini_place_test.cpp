// What IniProfileStore does about the file's place: read-only files and folders, links, the
// leftovers of interrupted writers, the folders it makes, and why a write failed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/ini/ini_file.hpp"
#include "platform/ini/ini_profile.hpp"
#include "temp_folder.hpp"

namespace velmora::platform::ini {
namespace {

// Sets up files, folders and links with chosen permission bits, lets a store write to them, and
// then checks content, file type, inode and the folder's listing. Together these tell a replaced
// file from one rewritten in place or left alone. Tests that turn on permissions write inside
// runAsUser, since permission bits do not hold root back; the lambda there makes its own store and
// reports by number, 0 mostly meaning the expected outcome. The other tests share store_, so its
// last error carries over from one call to the next.
class PlaceTest : public velmora::testing::TempFolder {
  protected:
    std::string file() const { return path("snow.ini"); }

    // lstat looks at the link itself, not at what it points to. A file replaced by a rename gets
    // another inode, so an equal number before and after shows that the old file is still in
    // place.
    static ino_t inode(const std::string& p) {
        struct stat info {};
        return ::lstat(p.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    // The type bits come along with the permissions: callers test them with S_ISREG or S_ISLNK, or
    // mask with 07777. A missing file gives 0, which passes neither type test.
    static mode_t mode(const std::string& p) {
        struct stat info {};
        return ::lstat(p.c_str(), &info) == 0 ? info.st_mode : 0;
    }

    // A process id that no process has: a child that has ended and been reaped.
    static pid_t deadProcess() {
        const pid_t child = ::fork();
        // _exit ends the child at once, without running the test program's exit handlers or
        // flushing its buffered output a second time.
        if (child == 0) {
            ::_exit(0);
        }
        // Until it is waited for, an ended child remains as a zombie and its id still counts as in
        // use, so the id may only be handed out after this.
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }

    IniProfileStore store_;
};

TEST_F(PlaceTest, WritableFileInReadOnlyFolderIsRewrittenInPlace) {
    put(file(), "[Inf]\nWINDOW= 1\nCOUNT= 123\n[Other]\nkeep=me\n");
    // put leaves the mode to the umask, so the file is opened to other users explicitly.
    ASSERT_EQ(::chmod(file().c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(path("state").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path("state").c_str(), 0777), 0);
    // With no write permission on the folder nothing can be created or renamed in it, which rules
    // out a temporary file beside the old one. This comes after the file and the state folder have
    // been made.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    const ino_t before = inode(file());
    const std::string target = file();
    // Only the parent folder exists so far. The is_empty check at the end throws for a missing
    // path, so the store has to make this one itself.
    const std::string journals = path("state/velmora");
    // " 1" to " 12345" grows the file by four bytes and moves all that follows; " 123" to " 2"
    // shrinks it by two, so the old tail must be cut off; EFFECT is inserted in front of [Other].
    const int code = runAsUser([&] {
        IniProfileStore store;
        store.setJournalFolder(journals);
        // Longer, shorter, and a key that is not there yet.
        const bool ok = store.writeString(target, "Inf", "WINDOW", " 12345") &&
                        store.writeString(target, "Inf", "COUNT", " 2") &&
                        store.writeString(target, "Inf", "EFFECT", " 0");
        return ok ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << store_.lastError();
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 12345\nCOUNT= 2\nEFFECT= 0\n[Other]\nkeep=me\n");
    EXPECT_EQ(inode(file()), before) << "the file was replaced, not rewritten";
    EXPECT_EQ(listing(), (std::set<std::string>{"snow.ini", "state"}));
    EXPECT_TRUE(std::filesystem::is_empty(journals)) << "the journal stayed";
}

TEST_F(PlaceTest, ReadOnlyFileIsLeftAsItIs) {
    const std::string before = "[Inf]\nWINDOW= 1\n";
    put(file(), before);
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    // A rename needs write permission on the folder alone, so replacing this file would succeed.
    // The refusal has to come from the store heeding the file's own mode.
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);  // the folder would take a new file
    const ino_t was = inode(file());
    const std::string target = file();
    const int code = runAsUser([&] {
        IniProfileStore store;
        if (store.writeString(target, "Inf", "WINDOW", " 2")) {
            return 1;
        }
        // 1 means the write went through, 2 that it failed without leaving a reason.
        return store.lastError().empty() ? 2 : 0;
    });
    EXPECT_EQ(code, 0) << "the write should have failed and said why";
    EXPECT_EQ(get(file()), before);
    EXPECT_EQ(inode(file()), was);
    EXPECT_EQ(mode(file()) & 07777, 0444u);
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST_F(PlaceTest, DanglingLinkIsReplacedAndItsTargetNeverMade) {
    // The link's target is relative and its folder does not exist. A write that followed the link
    // would fail or have to make "elsewhere", which the listing below would show.
    ASSERT_EQ(::symlink("elsewhere/missing.ini", file().c_str()), 0);
    ASSERT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 2"));
    EXPECT_TRUE(S_ISREG(mode(file())));
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 2\n");
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST_F(PlaceTest, LinkInReadOnlyFolderIsNeitherReplacedNorWrittenThrough) {
    const std::string elsewhere = path("real.ini");
    put(elsewhere, "[Inf]\nWINDOW= 1\n");
    // The target is open to all users, so writing through the link would work. The closed folder
    // prevents only replacing the link, and the store must refuse both ways.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(path("app").c_str(), 0755), 0);
    const std::string link = path("app/snow.ini");
    ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
    ASSERT_EQ(::chmod(path("app").c_str(), 0555), 0);
    const int code = runAsUser([&] {
        IniProfileStore store;
        return store.writeString(link, "Inf", "WINDOW", " 2") ? 1 : 0;
    });
    ::chmod(path("app").c_str(), 0755);
    EXPECT_EQ(code, 0) << "the write should have failed";
    EXPECT_EQ(get(elsewhere), "[Inf]\nWINDOW= 1\n");
    EXPECT_TRUE(S_ISLNK(mode(link)));
}

TEST_F(PlaceTest, LeftoversOfEndedWritersGoAndNothingElse) {
    // A leftover is named after its file, then ".tmp-", a process id, "-" and a counter. It goes
    // only if that process has ended, the name fits to the end and it is a regular file.
    const std::string dead = std::to_string(deadProcess());
    const std::string alive = std::to_string(::getpid());
    const std::string keep[] = {
        "snow.ini",
        "snow.ini.tmp-" + alive + "-0",    // a writer that still runs
        "snow.ini.tmp-" + dead + "-x",     // not our pattern
        "snow.ini.tmp-" + dead,            // not our pattern
        "snow.ini.tmp-" + dead + "-1.bak", // not our pattern
        "other.ini.tmp-" + dead + "-1",    // another file's
        "snow.ini.tmp-" + dead + "-7d",    // a folder of that name
        "snow.ini.tmp-" + dead + "-8",     // a link of that name
    };
    // The first six names become plain files here; the last two are made as a folder and a link
    // below, so the order of the array matters.
    for (int i = 0; i < 6; ++i) {
        put(path(keep[i]), "x");
    }
    ASSERT_EQ(::mkdir(path(keep[6]).c_str(), 0755), 0);
    ASSERT_EQ(::symlink("snow.ini", path(keep[7]).c_str()), 0);
    // These two must go, whether the writer had finished the text or was cut off inside a line.
    put(path("snow.ini.tmp-" + dead + "-0"), "[Inf]\n");
    put(path("snow.ini.tmp-" + dead + "-12"), "[Inf]\nWINDOW=");

    store_.removeLeftovers(file());
    EXPECT_EQ(listing(), std::set<std::string>(std::begin(keep), std::end(keep)));
    EXPECT_EQ(get(file()), "x");
}

TEST(LeftoverName, ProcessAndCounterOnly) {
    // The argument is the part of the name behind ".tmp-"; the result is the process id, without
    // the counter.
    EXPECT_EQ(file::leftoverProcess("123-4"), 123ul);
    EXPECT_EQ(file::leftoverProcess("1-0"), 1ul);
    // Both halves must be plain digits with one dash between them; blanks and signs, which the
    // usual number parsers let pass, are refused. The last id has eleven digits, more than 32 bits
    // can hold.
    for (const char* tail : {"", "-", "1-", "-1", "a-1", "1-a", "1-1-1", "1 -1", "+1-1",
                             "12345678901-1"}) {
        EXPECT_FALSE(file::leftoverProcess(tail).has_value()) << tail;
    }
}

TEST_F(PlaceTest, CanWriteTellsWhereAWriteWouldGo) {
    ASSERT_EQ(::mkdir(path("ro").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("rw").c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so only the chmod makes the folder writable for others for
    // certain.
    ASSERT_EQ(::chmod(path("rw").c_str(), 0777), 0);
    put(path("ro/writable.ini"), "");
    put(path("ro/readonly.ini"), "");
    put(path("rw/readonly.ini"), "");
    ASSERT_EQ(::chmod(path("ro/writable.ini").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(path("ro/readonly.ini").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(path("rw/readonly.ini").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("writable.ini", path("ro/link.ini").c_str()), 0);
    // Closed last, once its files and the link are in it.
    ASSERT_EQ(::chmod(path("ro").c_str(), 0555), 0);
    // canWrite judges the place, not the outcome: rw/readonly.ini gives true, though writeString
    // refuses a read-only file in such a folder.
    const struct {
        const char* file;
        bool writable;
    } cases[] = {
        {"rw/missing.ini", true},    // the folder takes it
        {"rw/readonly.ini", true},   // beside, where the store then leaves it alone
        {"ro/missing.ini", false},   // nowhere to put it
        {"ro/writable.ini", true},   // rewritten in place
        {"ro/readonly.ini", false},  //
        {"ro/link.ini", false},      // a link cannot be replaced there
        {"nofolder/x.ini", false},
    };
    for (const auto& c : cases) {
        const std::string target = path(c.file);
        const int code = runAsUser([&] { return IniProfileStore().canWrite(target) ? 1 : 0; });
        EXPECT_EQ(code, c.writable ? 1 : 0) << c.file;
    }
    ::chmod(path("ro").c_str(), 0755);
}

TEST_F(PlaceTest, FoldersAreMadePrivate) {
    // Two levels are missing. With the umask of 022 a plain mkdir with 0777 would give 0755, so
    // 0700 shows that the folders are closed to others on purpose.
    const std::string deep = path("config/velmora/velmora.ini");
    ::umask(022);
    ASSERT_TRUE(store_.makeFolderFor(deep));
    EXPECT_EQ(mode(path("config")) & 07777, 0700u);
    EXPECT_EQ(mode(path("config/velmora")) & 07777, 0700u);
    EXPECT_TRUE(store_.makeFolderFor(deep)) << "a folder that is there is fine";
    ASSERT_TRUE(store_.writeString(deep, "Inf", "WINDOW", " 1"));
    EXPECT_EQ(get(deep), "[Inf]\nWINDOW= 1\n");

    // A plain file stands where a folder is needed, so nothing can be made below it.
    put(path("plain"), "x");
    EXPECT_FALSE(store_.makeFolderFor(path("plain/velmora/velmora.ini")));
}

TEST_F(PlaceTest, FailureSaysWhy) {
    EXPECT_FALSE(store_.writeString(path("nofolder/snow.ini"), "Inf", "WINDOW", " 1"));
    EXPECT_EQ(store_.lastError(), "No such file or directory");
    EXPECT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 1"));
    // A write that succeeds clears the reason left by the failed one before it, so an old message
    // cannot be taken for a new failure.
    EXPECT_EQ(store_.lastError(), "");
}

}  // namespace
}  // namespace velmora::platform::ini
