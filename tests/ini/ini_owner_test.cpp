// Run as root, a replaced settings file goes back to the user who owned it; where the owner
// cannot be given back, the old file stays as it was, since one left to root would lock that
// user out of their own settings.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/ini/ini_file.hpp"
#include "temp_folder.hpp"

namespace velmora::platform::ini {
namespace {

constexpr uid_t kOwner = 4321;
constexpr const char* kBefore = "[Inf]\nWINDOW= 1\n";
constexpr const char* kAfter = "[Inf]\nWINDOW= 2\n";

bool writeText(const char* file, const char* text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    return ::close(fd) == 0 && ok;
}

// Root of a new user namespace in which only root itself is mapped: every other owner shows
// as the overflow user, and no file can be given to one.
bool becomeRootOfAnEmptyNamespace() {
    return ::unshare(CLONE_NEWUSER) == 0 && writeText("/proc/self/setgroups", "deny") &&
           writeText("/proc/self/uid_map", "0 0 1") && writeText("/proc/self/gid_map", "0 0 1");
}

class OwnerFixture : public velmora::testing::TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        put(file(), kBefore);
        ASSERT_EQ(::chown(file().c_str(), kOwner, kOwner), 0);
        ASSERT_EQ(::chmod(file().c_str(), 0666), 0);  // writable for the namespace's root too
    }

    std::string file() const { return path("velmora.ini"); }

    uid_t owner() const {
        struct stat info {};
        return ::stat(file().c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
    }
};

std::string remakeAfter(const std::string&) { return kAfter; }

TEST_F(OwnerFixture, TheNewFileHasTheOldOwner) {
    std::string error;
    ASSERT_TRUE(file::store(file(), std::string(kBefore), kAfter, remakeAfter, {}, "", error)) << error;
    EXPECT_EQ(get(file()), kAfter);
    EXPECT_EQ(owner(), kOwner);
    EXPECT_EQ(listing(), std::set<std::string>{"velmora.ini"});
}

TEST_F(OwnerFixture, AnOwnerThatCannotBeGivenBackLeavesTheOldFile) {
    const std::string target = file();
    const int code = runInChild([&] {
        if (!becomeRootOfAnEmptyNamespace()) {
            return 77;
        }
        std::string error;
        const bool stored = file::store(target, std::string(kBefore), kAfter, remakeAfter, {}, "", error);
        return stored ? 1 : error.empty() ? 2 : 0;
    });
    if (code == 77) {
        GTEST_SKIP() << "no user namespaces on this system";
    }
    EXPECT_EQ(code, 0) << "1: replaced by a file of root's, 2: failed without saying why";
    EXPECT_EQ(get(file()), kBefore);
    EXPECT_EQ(owner(), kOwner);
    EXPECT_EQ(listing(), std::set<std::string>{"velmora.ini"});
}

}  // namespace
}  // namespace velmora::platform::ini
