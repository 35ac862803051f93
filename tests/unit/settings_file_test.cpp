// The settings file's path, its reading and writing, and the text form of numbers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>

#include "app/settings_file.hpp"
#include "platform/headless/headless_platform.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

TEST(SettingsFilePath, OneSeparatorBetweenFolderAndName) {
    const struct {
        platform::ExecutableLocation exe;
        const char* path;
    } cases[] = {
        {{"D:\\Tools", "snow", '\\'}, "D:\\Tools\\snow.ini"},
        {{"C:\\", "snow", '\\'}, "C:\\snow.ini"},
        {{"/opt/velmora/bin", "velmora", '/'}, "/opt/velmora/bin/velmora.ini"},
        {{"/", "velmora", '/'}, "/velmora.ini"},
        {{"/home/a/my snow", "renamed", '/'}, "/home/a/my snow/renamed.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsFilePath(c.exe), c.path);
    }
}

class SettingsKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time from sharing a
        // folder.
        dir = fs::path(::testing::TempDir()) /
              ("velmora-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        hp.setExecutable({dir.string(), "velmora", '/'});
    }
    void TearDown() override { fs::remove_all(dir); }

    // Replaces the whole file. Binary mode keeps each line feed as one byte, and the temporary
    // stream closes at the end of the statement, so the next read finds the full text.
    void writeFile(const std::string& text) {
        std::ofstream(dir / "velmora.ini", std::ios::binary) << text;
    }
    std::string readFile() {
        std::ifstream in(dir / "velmora.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Made at the first use, after the executable's place is set.
    SettingsFile& file() {
        if (!file_) {
            file_.emplace(hp);
        }
        return *file_;
    }

    fs::path dir;
    platform::headless::HeadlessPlatform hp;
    // Declared after hp, which it is made from, so it is destroyed first. One object serves the
    // whole test, which lets a test see what is kept between reads.
    std::optional<SettingsFile> file_;
};

TEST_F(SettingsKeys, NoFileReadsEmpty) {
    for (const char* key : {"WINDOW", "COUNT", "POWER", "EFFECT", "XPOS", "YPOS"}) {
        EXPECT_EQ(ReadSetting(file(), "Inf", key), "");
    }
}

TEST_F(SettingsKeys, ValuesAreTrimmedOfBlanks) {
    writeFile("[Inf]\nWINDOW=   \nCOUNT= 3\nPOWER=3\nEFFECT=  2 5  \n");
    EXPECT_EQ(ReadSetting(file(), "Inf", "WINDOW"), "");
    EXPECT_EQ(ReadSetting(file(), "Inf", "COUNT"), "3");
    EXPECT_EQ(ReadSetting(file(), "Inf", "POWER"), "3");
    EXPECT_EQ(ReadSetting(file(), "Inf", "EFFECT"), "2 5");
    EXPECT_EQ(ReadIndex(ReadSetting(file(), "Inf", "COUNT")), 3);
}

TEST_F(SettingsKeys, LongValuesAreCutTo510Bytes) {
    const std::string value(700, 'x');
    writeFile("[Inf]\nXPOS=" + value + "\n");
    EXPECT_EQ(ReadSetting(file(), "Inf", "XPOS"), std::string(510, 'x'));
}

TEST_F(SettingsKeys, WritingOneKeyLeavesTheRestAsItWas) {
    // WINDOW stands in two sections, next to a comment, an empty line and another key, so a write
    // that hits the wrong section or tidies the file shows up.
    const std::string before =
        "; mine\n[Other]\nWINDOW=9\n\n[Inf]\nCOUNT= 1\nWINDOW= 2\n[Last]\nk=v\n";
    writeFile(before);
    WriteSetting(file(), "Inf", "WINDOW", " 4");
    std::string expected = before;
    // 9 is the length of "WINDOW= 2". The search passes over [Other], whose WINDOW=9 has no blank
    // after the equals sign.
    expected.replace(expected.find("WINDOW= 2"), 9, "WINDOW= 4");
    EXPECT_EQ(readFile(), expected);
    EXPECT_EQ(ReadSetting(file(), "Inf", "WINDOW"), "4");
    EXPECT_EQ(ReadSetting(file(), "Other", "WINDOW"), "9");
}

// Another copy may replace the file between two keys of a start: every key still comes from
// the one version read first, and a write reads the file afresh.
TEST_F(SettingsKeys, AStartReadsTheKeysFromOneVersion) {
    writeFile("[Inf]\nWINDOW= 1\nXPOS= 15\nYPOS= 30\n");
    EXPECT_EQ(ReadSetting(file(), "Inf", "WINDOW"), "1");
    writeFile("[Inf]\nWINDOW= 5\nXPOS= 4500\nYPOS= 6000\n[Other]\nk=v\n");
    EXPECT_EQ(ReadSetting(file(), "Inf", "XPOS"), "15");
    EXPECT_EQ(ReadSetting(file(), "Inf", "YPOS"), "30");
    WriteSetting(file(), "Inf", "COUNT", " 2");
    // The write keeps the WINDOW= 5 of the newer version and puts the new key at the end of [Inf],
    // ahead of [Other]. Reads after it see the new version as well.
    EXPECT_EQ(readFile(), "[Inf]\nWINDOW= 5\nXPOS= 4500\nYPOS= 6000\nCOUNT= 2\n[Other]\nk=v\n");
    EXPECT_EQ(ReadSetting(file(), "Inf", "WINDOW"), "5");
}

TEST(ValueText, BlankForTheSignPeriodForTheDecimalPoint) {
    EXPECT_EQ(ValueText(std::int16_t{0}), " 0");
    EXPECT_EQ(ValueText(std::int16_t{5}), " 5");
    EXPECT_EQ(ValueText(std::int16_t{-3}), "-3");
    // Seven significant digits are the limit: 1234567 is written out, while 12345678 is rounded to
    // 1.234568 and gets an exponent. Negative zero loses its sign.
    const struct {
        float number;
        const char* text;
    } cases[] = {
        {6960, " 6960"},
        {-300, "-300"},
        {0, " 0"},
        {-0.0f, " 0"},
        {1.5f, " 1.5"},
        {-0.25f, "-0.25"},
        {1234567, " 1234567"},
        {9517, " 9517"},
        {0.1f, " 0.1"},
        {12345678, " 1.234568E+07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueText(c.number), c.text) << c.number;
    }
}

TEST(ReadNumber, DecimalNumbersAtTheStartOfTheText) {
    // Blanks, tabs and line breaks are skipped even between digits, so "1 2 3" is 123. Reading
    // stops at the first character that cannot go on with the number: 1.2.3 gives 1.2, and the E
    // of 5Ex is dropped for want of digits. Text with no number gives 0, and 1e999 overflows to
    // infinity.
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"", 0},        {"abc", 0},          {"3", 3},
        {" 3", 3},      {"-300", -300},      {"+7", 7},
        {"1.5", 1.5},   {"1,5", 1},          {"1 2 3", 123},
        {"\t4\n2", 42}, {"1.2.3", 1.2},      {".5", 0.5},
        {"-.5", -0.5},  {"1E3", 1000},       {"1e-2", 0.01},
        {"2E+2x", 200}, {"5E", 5},           {"5Ex", 5},
        {"12abc", 12},  {"- 4", -4},         {"--4", 0},
        {".", 0},       {"1e999", INFINITY}, {"&H10", 0},
        {"6960", 6960},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadNumber(c.text), c.number) << '"' << c.text << '"';
    }
}

TEST(ReadIndex, RoundsHalfToEvenWithin16Bits) {
    const struct {
        const char* text;
        // Empty for a number outside -32768 to 32767, infinity included; text without a number is
        // 0 and not empty.
        std::optional<std::int16_t> index;
    } cases[] = {
        {"2.5", 2},     {"3.5", 4},       {"-2.5", -2},  {" 0", 0},
        {"5", 5},       {"32767", 32767}, {"32768", {}}, {"-32768", -32768},
        {"-32769", {}}, {"1e999", {}},    {"x", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadIndex(c.text), c.index) << c.text;
    }
}

// Switches the C library to the build's own German locale (see CMakeLists.txt) for one scope.
class CommaDecimalLocale {
  public:
    CommaDecimalLocale() {
        const char* path = std::getenv("LOCPATH");
        if (path != nullptr) {
            savedPath_ = path;
        }
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied, since a later setlocale call may overwrite the string returned here.
        savedLocale_ = current != nullptr ? current : "C";
        ::setenv("LOCPATH", VELMORA_TEST_LOCALES, 1);
        // Comes after setenv because the C library looks for the locale under LOCPATH during this
        // call. On failure the locale stays as it was.
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaDecimalLocale() {
        // LOCPATH goes back first, so the saved locale is looked up under the path that held
        // before. A variable that was not set is removed, not left empty.
        if (savedPath_) {
            ::setenv("LOCPATH", savedPath_->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
        std::setlocale(LC_ALL, savedLocale_.c_str());
    }
    bool active() const { return active_; }

  private:
    std::optional<std::string> savedPath_;
    std::string savedLocale_;
    bool active_ = false;
};

TEST(ReadNumber, DoesNotDependOnTheLocale) {
    const CommaDecimalLocale german;
    ASSERT_TRUE(german.active()) << "no de_DE.UTF-8 under " << VELMORA_TEST_LOCALES;
    // Makes sure the comma is in force; without it the checks below would pass even for code that
    // follows the locale.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(ReadNumber("1.5"), 1.5);
    EXPECT_EQ(ReadNumber("1,5"), 1);
    EXPECT_EQ(ReadPosition("-300"), -300.0f);
    EXPECT_EQ(ReadPosition("-0.25"), -0.25f);
    EXPECT_EQ(ValueText(1.5f), " 1.5");
    EXPECT_EQ(ValueText(-6960.5f), "-6960.5");
}

}  // namespace
}  // namespace velmora::app
