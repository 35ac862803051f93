// Writing keys through IniProfileStore::writeString: whole files compared byte for byte, and
// the failures that must leave the old file as it was.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/ini/ini_profile.hpp"
#include "temp_folder.hpp"

namespace velmora::platform::ini {
namespace {

// Checks how a key is written into an ini file on disk, both the exact bytes that result and the
// refusals that must leave the old text in place. Table-driven cases put a starting file into a
// scratch folder, write one key through the store and compare the whole file with the expected
// text. Separate tests cover file modes, links, unusable targets and writes that break off
// halfway. The folder listing is compared too, because new content goes through a temporary file
// beside the target. Tests that depend on permissions or process limits do the write in a child
// process, which reports back through its exit code.
struct WriteCase {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    std::string key;
    std::string value;
    std::string after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest builds a new fixture for each test, so a replace hook set on the store in one test
// cannot reach the next.
class WriteFixture : public velmora::testing::TempFolder {
  protected:
    // Reads through the same store that wrote, with the section fixed to "Inf". The returned count
    // sets the length of the string, so the result does not depend on a terminator in the buffer.
    std::string readBack(const std::string& key) {
        char buffer[511];
        std::size_t count = store_.readString(file(), "Inf", key, buffer, sizeof buffer);
        return std::string(buffer, count);
    }

    std::string file() const { return path("snow.ini"); }

    IniProfileStore store_;
};

class WriteTest : public WriteFixture, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, ChangesOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    // Without a starting text no file is made, so the write itself has to create it.
    if (c.before) {
        put(file(), *c.before);
    }
    ASSERT_TRUE(store_.writeString(file(), "Inf", c.key, c.value));
    EXPECT_EQ(get(file()), c.after);
    // Reading drops the blanks in front of a value: " 5" is stored with its blank but read back as
    // "5", while "-300" comes back unchanged. A case therefore needs a value with at least one
    // character that is not a blank, since substr throws when find_first_not_of finds nothing.
    EXPECT_EQ(readBack(c.key), c.value.substr(c.value.find_first_not_of(' ')));
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"}) << "a temporary file was left";
}

// The value goes in directly after the equals sign, so its own leading blank is the one seen in
// the file: "  window = 3" with " 5" becomes "  window = 5", keeping the indent and the spelling
// of the key. WINDOW=9 under [Other] stays, as only the named section counts. A new key goes below
// the section's last line that is not blank, so COUNT lands after "; note" and before the two
// empty lines. The name of a case becomes part of the test's name, so it must be unique and hold
// no spaces.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteTest,
    ::testing::Values(
        WriteCase{"ReplaceKeepsEveryOtherByte",
                  "; mine\n[Other]\nWINDOW=9\n\n[Inf]\n  window = 3\nCOUNT= 1\n[Tail]\nx=y\n",
                  "WINDOW", " 5",
                  "; mine\n[Other]\nWINDOW=9\n\n[Inf]\n  window = 5\nCOUNT= 1\n[Tail]\nx=y\n"},
        WriteCase{"ReplaceFirstOfRepeatedKey", "[Inf]\nWINDOW=1\nWINDOW=2\n", "WINDOW", " 4",
                  "[Inf]\nWINDOW= 4\nWINDOW=2\n"},
        WriteCase{"ReplaceKeepsCrlf", "[Inf]\r\nWINDOW= 1\r\nCOUNT= 2\r\n", "WINDOW", " 4",
                  "[Inf]\r\nWINDOW= 4\r\nCOUNT= 2\r\n"},
        WriteCase{"ReplaceAtEndWithoutNewline", "[Inf]\nWINDOW= 1", "WINDOW", "-300",
                  "[Inf]\nWINDOW=-300"},
        WriteCase{"ReplaceLongerAndShorter", "[Inf]\nXPOS= 123456\nYPOS= 1\n", "XPOS", " 0",
                  "[Inf]\nXPOS= 0\nYPOS= 1\n"},
        WriteCase{"AddAfterLastFilledLineOfSection", "[Inf]\nWINDOW= 1\n; note\n\n\n[Other]\na=b\n",
                  "COUNT", " 2", "[Inf]\nWINDOW= 1\n; note\nCOUNT= 2\n\n\n[Other]\na=b\n"},
        WriteCase{"AddKeepsCrlf", "[Inf]\r\nWINDOW= 1\r\n\r\n", "COUNT", " 2",
                  "[Inf]\r\nWINDOW= 1\r\nCOUNT= 2\r\n\r\n"},
        WriteCase{"AddToSectionEndingTheFile", "[Inf]\nWINDOW= 1", "COUNT", " 2",
                  "[Inf]\nWINDOW= 1\nCOUNT= 2\n"},
        WriteCase{"AddUnderBareHeader", "[Inf]", "COUNT", " 2", "[Inf]\nCOUNT= 2\n"},
        WriteCase{"AddToFirstSectionOfAName", "[inf]\nA=1\n[Inf]\nB=2\n", "COUNT", " 2",
                  "[inf]\nA=1\nCOUNT= 2\n[Inf]\nB=2\n"},
        WriteCase{"NewSectionAfterMissingNewline", "[Other]\na=b", "WINDOW", " 0",
                  "[Other]\na=b\n[Inf]\nWINDOW= 0\n"},
        WriteCase{"NewSectionInCrlfFile", "[Other]\r\na=b", "WINDOW", " 0",
                  "[Other]\r\na=b\r\n[Inf]\r\nWINDOW= 0\r\n"},
        WriteCase{"NewSectionAfterNewline", "[Other]\na=b\n\n", "WINDOW", " 0",
                  "[Other]\na=b\n\n[Inf]\nWINDOW= 0\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[Inf]\nWINDOW= 1\n", "WINDOW", " 2",
                  "\xEF\xBB\xBF[Inf]\nWINDOW= 2\n"},
        WriteCase{"ByteOrderMarkOnly", "\xEF\xBB\xBF", "WINDOW", " 2",
                  "\xEF\xBB\xBF[Inf]\nWINDOW= 2\n"},
        WriteCase{"NameAloneGetsTheValue", "[Inf]\n WINDOW \r\nWINDOW=1\r\n", "WINDOW", " 4",
                  "[Inf]\n WINDOW = 4\r\nWINDOW=1\r\n"},
        WriteCase{"LoneCrLines", "[Inf]\rWINDOW=1\rCOUNT=2\r", "WINDOW", " 4",
                  "[Inf]\rWINDOW= 4\rCOUNT=2\r"},
        WriteCase{"EmptyFile", "", "WINDOW", " 0", "[Inf]\nWINDOW= 0\n"},
        WriteCase{"MissingFileIsCreated", std::nullopt, "WINDOW", " 0", "[Inf]\nWINDOW= 0\n"}),
    [](const auto& param) { return std::string(param.param.name); });

// The first write of the first run creates the file and its section, and the five after it each
// add a line below the last. The second run must neither repeat a key nor change the order, so one
// expected text serves for both.
TEST_F(WriteFixture, ExitWritesSixKeysIntoAFreshFile) {
    const std::pair<const char*, const char*> keys[] = {{"WINDOW", " 0"},  {"COUNT", " 1"},
                                                        {"POWER", " 1"},   {"EFFECT", " 0"},
                                                        {"XPOS", " 6960"}, {"YPOS", "-300"}};
    for (int run = 0; run < 2; ++run) {  // the second exit rewrites the same keys in place
        for (const auto& [key, value] : keys) {
            ASSERT_TRUE(store_.writeString(file(), "Inf", key, value)) << key;
        }
    }
    EXPECT_EQ(get(file()),
              "[Inf]\nWINDOW= 0\nCOUNT= 1\nPOWER= 1\nEFFECT= 0\nXPOS= 6960\nYPOS=-300\n");
    EXPECT_EQ(readBack("YPOS"), "-300");
    EXPECT_EQ(readBack("WINDOW"), "0");
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST_F(WriteFixture, PermissionsOfTheFileAreKept) {
    put(file(), "[Inf]\nWINDOW= 1\n");
    ASSERT_EQ(::chmod(file().c_str(), 0640), 0);
    ASSERT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 2"));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits to compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A new file has no earlier mode to keep, so the umask decides. It is fixed here to make the
    // result independent of the caller's environment: 0666 without 022 is 0644.
    mode_t previous = ::umask(022);
    ASSERT_TRUE(store_.writeString(path("new.ini"), "Inf", "WINDOW", " 2"));
    ::umask(previous);
    ASSERT_EQ(::stat(path("new.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

struct RefusedCase {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedWriteTest : public WriteFixture, public ::testing::WithParamInterface<RefusedCase> {};

// The refusal is checked at three levels: canStore rejects the arguments, writeString reports
// failure without touching the file, and withValue hands back the text unchanged.
TEST_P(RefusedWriteTest, LeavesTheFileAlone) {
    const RefusedCase& c = GetParam();
    const std::string before = "[Inf]\nWINDOW= 1\n";
    put(file(), before);
    EXPECT_FALSE(canStore(c.section, c.key, c.value));
    EXPECT_FALSE(store_.writeString(file(), c.section, c.key, c.value));
    EXPECT_EQ(get(file()), before);
    EXPECT_EQ(withValue(before, c.section, c.key, c.value), before);
}

// Each of these would break the line structure or read back as something else: "1\n[Evil]" would
// start a section of its own, and ";WINDOW" would be a comment. The NUL case gives its length of 2
// explicitly, because a string built from the bare literal would end before the NUL and be an
// ordinary "1".
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedWriteTest,
    ::testing::Values(RefusedCase{"EmptySection", " ", "WINDOW", "1"},
                      RefusedCase{"BracketInSection", "In]f", "WINDOW", "1"},
                      RefusedCase{"NewlineInSection", "In\nf", "WINDOW", "1"},
                      RefusedCase{"EmptyKey", "Inf", "", "1"},
                      RefusedCase{"EqualsInKey", "Inf", "WIN=DOW", "1"},
                      RefusedCase{"CommentKey", "Inf", ";WINDOW", "1"},
                      RefusedCase{"HashKey", "Inf", " #WINDOW", "1"},
                      RefusedCase{"HeaderLikeKey", "Inf", "[WINDOW", "1"},
                      RefusedCase{"NewlineInValue", "Inf", "WINDOW", "1\n[Evil]"},
                      RefusedCase{"CarriageReturnInValue", "Inf", "WINDOW", "1\r"},
                      RefusedCase{"NulInValue", "Inf", "WINDOW", std::string("1\0", 2)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(WriteFixture, SameValueDoesNotReplaceTheFile) {
    put(file(), "[Inf]\nWINDOW= 1\n");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(file().c_str(), &before), 0);
    ASSERT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 1"));
    ASSERT_EQ(::stat(file().c_str(), &after), 0);
    // Replacing the file would put another inode under its name, so an equal inode shows that the
    // old file was left in place even though the write reported success.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(WriteFixture, ReadOnlyFolderRefusesAndKeepsTheOldFile) {
    const std::string before = "[Inf]\nWINDOW= 1\n";
    put(file(), before);
    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    // Without write permission on the folder no temporary file can be created in it and nothing
    // can be renamed over the old one. TearDown opens the folder again before removing it.
    ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
    std::string target = file();
    // Root is not bound by these permission bits, so the child gives up root first. It returns 0
    // for a refused write and 1 for one that went through; other codes mean that the test could
    // not be set up.
    int code = runAsUser([&] {
        if (::access(target.c_str(), R_OK) != 0) {
            return 2;  // the file itself must be readable, or this shows nothing
        }
        IniProfileStore store;
        return store.writeString(target, "Inf", "WINDOW", " 2") ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "the write should have failed";
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);  // readable again, also to a test not run as root
    EXPECT_EQ(get(file()), before);
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

// An unreadable file must not be taken for a missing one. The folder is writable, so a new file
// with just [Inf] could be moved into place, and the [Other] section would be lost.
TEST_F(WriteFixture, UnreadableFileIsNotOverwritten) {
    const std::string before = "[Inf]\nWINDOW= 1\n[Other]\nkeep=me\n";
    put(file(), before);
    ASSERT_EQ(::chmod(file().c_str(), 0200), 0);
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    std::string target = file();
    int code = runAsUser([&] {
        if (::access(folder_.c_str(), W_OK) != 0) {
            return 2;  // the folder must take the temporary file, or this shows nothing
        }
        IniProfileStore store;
        return store.writeString(target, "Inf", "WINDOW", " 2") ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "the write should have failed";
    // Left as it was, its mode too; then made readable again, to compare it whoever runs this.
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0200u);
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    EXPECT_EQ(get(file()), before);
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST_F(WriteFixture, LinkInTheFilesPlaceIsReplacedNotWrittenThrough) {
    ASSERT_EQ(::mkdir(path("elsewhere").c_str(), 0755), 0);
    const std::string elsewhere = "[Inf]\nWINDOW= 1\n";
    put(path("elsewhere/real.ini"), elsewhere);
    // The link's target is relative to the folder that holds the link, not to the working
    // directory of the test.
    ASSERT_EQ(::symlink("elsewhere/real.ini", file().c_str()), 0);
    ASSERT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 2"));
    EXPECT_EQ(get(path("elsewhere/real.ini")), elsewhere);
    struct stat info {};
    // lstat looks at the name itself; stat would follow a link that was still there and report a
    // regular file in either case.
    ASSERT_EQ(::lstat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 2\n");
}

// Three unusable targets: a folder under the file's name, a file in a folder that does not exist,
// and a path that ends in a slash and so names no file. The listing also shows that the missing
// folder was not created on the way.
TEST_F(WriteFixture, TargetThatIsNoFileRefuses) {
    ASSERT_EQ(::mkdir(path("folder.ini").c_str(), 0755), 0);
    EXPECT_FALSE(store_.writeString(path("folder.ini"), "Inf", "WINDOW", " 1"));
    EXPECT_FALSE(store_.writeString(path("nofolder/snow.ini"), "Inf", "WINDOW", " 1"));
    EXPECT_FALSE(store_.writeString(folder_ + "/", "Inf", "WINDOW", " 1"));
    EXPECT_EQ(listing(), std::set<std::string>{"folder.ini"});
}

TEST_F(WriteFixture, FailedWriteOfTheTemporaryRemovesIt) {
    const std::string before = "[Inf]\nWINDOW= 1\n";
    put(file(), before);
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);  // the child may create its temporary file
    std::string target = file();
    // The limit applies to the whole process and could hinder later tests, so it is set in a
    // child. SIGXFSZ has to be ignored there, since its default action would kill the child before
    // the write could return an error.
    int code = runInChild([&] {
        // A file-size limit below the new content makes the temporary file's write fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // The new content would be 123 bytes: 16 of old text, then "COUNT=", 100 digits and a
        // newline. At most 8 of them fit, so the temporary file cannot be completed.
        struct rlimit limit {
            8, 8
        };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        IniProfileStore store;
        return store.writeString(target, "Inf", "COUNT", std::string(100, '7')) ? 1 : 0;
    });
    EXPECT_EQ(code, 0) << "the write should have failed";
    EXPECT_EQ(get(file()), before);
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

TEST_F(WriteFixture, OldFileIsWholeUntilTheNewOneReplacesIt) {
    const std::string before = "[Inf]\nWINDOW= 1\n[Other]\nkeep=me\n";
    const std::string expected = "[Inf]\nWINDOW= 3\n[Other]\nkeep=me\n";
    put(file(), before);
    int calls = 0;
    // The hook runs when the temporary file is complete but has not yet taken the old one's place,
    // and returning false stops the write there. Both files can thus be compared at the last
    // moment before the switch.
    store_.setReplaceHook([&](const std::string& temporary) {
        ++calls;
        // The temporary file must be in the target's own folder, as a rename replaces a file in
        // one step only within the same file system.
        EXPECT_EQ(temporary.substr(0, folder_.size() + 1), folder_ + "/");
        EXPECT_EQ(get(file()), before);
        EXPECT_EQ(get(temporary), expected);
        return false;  // interrupted here
    });
    EXPECT_FALSE(store_.writeString(file(), "Inf", "WINDOW", " 3"));
    // Also proves that the hook ran at all; otherwise the checks inside it would have been passed
    // over silently.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(get(file()), before);
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});

    store_.setReplaceHook(nullptr);
    ASSERT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 3"));
    EXPECT_EQ(get(file()), expected);
}

TEST_F(WriteFixture, ProcessEndingMidWriteLeavesTheOldFile) {
    const std::string before = "[Inf]\nWINDOW= 1\n";
    put(file(), before);
    std::string target = file();
    pid_t child = ::fork();
    if (child == 0) {
        IniProfileStore store;
        // _exit ends the child inside the hook without destructors or any cleanup, as a sudden end
        // would. The return type is spelled out because the body returns nothing and would
        // otherwise make it void. Exit code 0 comes only from here; if writeString returned, the
        // child would end with 1.
        store.setReplaceHook([](const std::string&) -> bool { ::_exit(0); });
        store.writeString(target, "Inf", "WINDOW", " 4");
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(get(file()), before);
    std::set<std::string> names = listing();
    ASSERT_EQ(names.size(), 2u) << "the dead writer's temporary file stays";
    for (const std::string& name : names) {
        if (name != "snow.ini") {
            EXPECT_EQ(get(path(name)), "[Inf]\nWINDOW= 4\n") << "the temporary was complete";
        }
    }
    // A later run writes again in spite of the leftover.
    ASSERT_TRUE(store_.writeString(file(), "Inf", "WINDOW", " 5"));
    EXPECT_EQ(get(file()), "[Inf]\nWINDOW= 5\n");
    // Still two names: the later write cleared its own temporary file away and left the dead
    // writer's alone.
    EXPECT_EQ(listing().size(), 2u);
    // The next start clears it away.
    store_.removeLeftovers(file());
    EXPECT_EQ(listing(), std::set<std::string>{"snow.ini"});
}

}  // namespace
}  // namespace velmora::platform::ini
