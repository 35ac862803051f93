// A scratch folder per test, with helpers to put bytes into files and look at them again.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velmora::testing {

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "velmora-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Open to others, so a child that gave up root can still reach its files.
        ::chmod(folder_.c_str(), 0755);
    }

    void TearDown() override {
        ::chmod(folder_.c_str(), 0755);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    static void put(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << file;
    }

    static std::string get(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The names in the folder: after a write, nothing but the files the test made.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Runs `body` in a child process and returns its exit code; -1 when the child died.
    static int runInChild(const std::function<int()>& body, bool dropRoot = false) {
        pid_t child = ::fork();
        if (child == 0) {
            if (dropRoot && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(90);
            }
            ::_exit(body());
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

    // The same without root's rights, so that permission checks hold also when the tests run
    // as root; 91 when the folder is out of the child's reach, which would prove nothing.
    int runAsUser(const std::function<int()>& body) const {
        const std::string folder = folder_;
        return runInChild([&] { return ::access(folder.c_str(), X_OK) == 0 ? body() : 91; }, true);
    }

    std::string folder_;
};

}  // namespace velmora::testing
