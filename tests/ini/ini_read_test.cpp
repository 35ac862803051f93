// Reading keys from hand-edited and hostile files through IniProfileStore::readString.
#include <sys/stat.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/ini/ini_profile.hpp"
#include "temp_folder.hpp"

namespace velmora::platform::ini {
namespace {

using namespace std::string_literals;

// Writes ini files with odd content or odd permissions and checks what readString copies out of
// them. ReadFixture::read does the common part: it hands readString a buffer with guard bytes,
// checks count, terminator and guards, and returns the text. Two case tables run through it, one
// for finding and trimming values and one for cutting them to the capacity; single tests cover
// paths that cannot be read, random bytes and very large files. Nothing found and nothing readable
// look the same to the caller: an empty text.
constexpr std::size_t kCapacity = 511;  // what the settings reader asks for

// content is a std::string since some cases hold NUL bytes, written with the s suffix so that the
// literal does not end at the first one. name becomes part of the test's name, so it must be
// unique in the table and made of letters and digits.
struct ReadCase {
    const char* name;
    std::string content;
    std::string section;
    std::string key;
    std::string expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadFixture : public velmora::testing::TempFolder {
  protected:
    // Reads through a buffer with guard bytes behind the capacity, which must stay untouched.
    std::string read(const std::string& file, const std::string& section, const std::string& key,
                     std::size_t capacity = kCapacity) {
        // Sixteen '#' follow the part that readString is told about; a write past the capacity
        // changes one of them.
        std::string buffer(capacity + 16, '#');
        std::size_t count = store_.readString(file, section, key, buffer.data(), capacity);
        // The count leaves out the terminator, so it stays below the capacity. For a capacity of 0
        // the bound is 1, which lets only a count of 0 pass.
        EXPECT_LT(count, capacity == 0 ? 1 : capacity);
        // With no capacity there is no room for a terminator, and buffer[0] is already a guard
        // byte.
        if (capacity > 0) {
            EXPECT_EQ(buffer[count], '\0');
        }
        EXPECT_EQ(buffer.substr(capacity), std::string(16, '#')) << "wrote past the capacity";
        return buffer.substr(0, count);
    }

    IniProfileStore store_;
};

// Joins the temporary folder and the guarded read with a case from the table.
class ReadTest : public ReadFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, FindsTheKeyAsWindowsDoes) {
    const ReadCase& c = GetParam();
    put(path("snow.ini"), c.content);
    EXPECT_EQ(read(path("snow.ini"), c.section, c.key), c.expected);
}

// Names are compared without blanks around them and without regard to ASCII letter case; the first
// section of a name and the first key in it win. A header runs to the last bracket of its line, so
// "[Inf] x]" names the section "Inf] x". Values lose their outer blanks first and then one
// matching pair of quotes: NAME= " a b " gives " a b " with its inner blanks. A name on a line
// without '=' counts as a key with an empty value and hides a later WINDOW=4.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, ReadTest,
    ::testing::Values(
        ReadCase{"Plain", "[Inf]\nWINDOW=3\n", "Inf", "WINDOW", "3"},
        ReadCase{"BlankBeforeNumber", "[Inf]\nWINDOW= 3\n", "Inf", "WINDOW", "3"},
        ReadCase{"Crlf", "[Inf]\r\nWINDOW= 2\r\nCOUNT= 1\r\n", "Inf", "COUNT", "1"},
        ReadCase{"BlanksAroundNames", "  [ Inf ]  \n\t WINDOW \t=\t 4 \t\n", "Inf", "WINDOW", "4"},
        ReadCase{"LetterCase", "[iNF]\nWindow=5\n", "Inf", "WINDOW", "5"},
        ReadCase{"QueryWithBlanksAndCase", "[Inf]\nWINDOW=5\n", " inf ", "window ", "5"},
        ReadCase{"NoFinalNewline", "[Inf]\nCOUNT=1\nWINDOW=5", "Inf", "WINDOW", "5"},
        ReadCase{"CrAtEndWithoutLf", "[Inf]\r\nWINDOW=5\r", "Inf", "WINDOW", "5"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[Inf]\nWINDOW=1\n", "Inf", "WINDOW", "1"},
        ReadCase{"Comments", "[Inf]\n; WINDOW=9\n  # WINDOW=8\n;\nWINDOW=2\n", "Inf", "WINDOW",
                 "2"},
        ReadCase{"BlankLines", "\n\n[Inf]\n\n \t\n\r\nWINDOW=3\n\n", "Inf", "WINDOW", "3"},
        ReadCase{"OtherSectionsFirst", "[Other]\nWINDOW=7\n\n[Inf]\nWINDOW=3\n[More]\nWINDOW=6\n",
                 "Inf", "WINDOW", "3"},
        ReadCase{"KeyOnlyInOtherSection", "[Other]\nWINDOW=7\n[Inf]\nCOUNT=1\n", "Inf", "WINDOW",
                 ""},
        ReadCase{"KeyBeforeAnySection", "WINDOW=1\n[Inf]\nCOUNT=1\n", "Inf", "WINDOW", ""},
        ReadCase{"FirstOfRepeatedKeyWins", "[Inf]\nWINDOW=1\nwindow=2\n", "Inf", "WINDOW", "1"},
        ReadCase{"OnlyFirstSectionOfAName", "[Inf]\nCOUNT=1\n[INF]\nWINDOW=3\n", "Inf", "WINDOW",
                 ""},
        ReadCase{"OtherLinesWithoutEqualsIgnored", "[Inf]\nWINDOW 4\nX\nWINDOW=4\n", "Inf",
                 "WINDOW", "4"},
        ReadCase{"NameAloneIsTheKeyWithoutValue", "[Inf]\nWINDOW\nWINDOW=4\n", "Inf", "WINDOW", ""},
        ReadCase{"LoneCrEndsALine", "[Inf]\rWINDOW=1\rCOUNT=2\r", "Inf", "WINDOW", "1"},
        ReadCase{"SectionRunsToTheLastBracket", "[Inf] x]\nWINDOW=3\n", "Inf", "WINDOW", ""},
        ReadCase{"SectionWithBracketInside", "[Inf] x]\nWINDOW=3\n", "Inf] x", "WINDOW", "3"},
        ReadCase{"NulEndsTheValue", "[Inf]\nWINDOW=3\0junk\n"s, "Inf", "WINDOW", "3"},
        ReadCase{"DosEndOfFileIsABlank", "[Inf]\nWINDOW=\f3\x1a\n", "Inf", "WINDOW", "3"},
        ReadCase{"CommentIsAKeyNobodyAsksFor", "[Inf]\n;WINDOW=9\n", "Inf", ";WINDOW", "9"},
        ReadCase{"LongerKeyIsOtherKey", "[Inf]\nWINDOWS=1\nWIN=2\n", "Inf", "WINDOW", ""},
        ReadCase{"UnclosedHeaderIsNoSection", "[Other]\n[Inf\nWINDOW=3\n", "Inf", "WINDOW", ""},
        ReadCase{"TextAfterHeader", "[Inf] ; mine\nWINDOW=3\n", "Inf", "WINDOW", "3"},
        ReadCase{"InnerBlanksKept", "[Inf]\nNAME=  a  b  \n", "Inf", "NAME", "a  b"},
        ReadCase{"EqualsInValue", "[Inf]\nNAME=a=b\n", "Inf", "NAME", "a=b"},
        ReadCase{"DoubleQuotes", "[Inf]\nNAME= \" a b \" \n", "Inf", "NAME", " a b "},
        ReadCase{"SingleQuotes", "[Inf]\nNAME='x'\n", "Inf", "NAME", "x"},
        ReadCase{"OnlyOnePairOfQuotes", "[Inf]\nNAME=\"\"x\"\"\n", "Inf", "NAME", "\"x\""},
        ReadCase{"MismatchedQuotesStay", "[Inf]\nNAME=\"x'\n", "Inf", "NAME", "\"x'"},
        ReadCase{"LoneQuoteStays", "[Inf]\nNAME=\"\n", "Inf", "NAME", "\""},
        ReadCase{"BlanksOnlyValue", "[Inf]\nWINDOW=   \n", "Inf", "WINDOW", ""},
        ReadCase{"EmptyValue", "[Inf]\nWINDOW=\nCOUNT=1\n", "Inf", "WINDOW", ""},
        ReadCase{"MissingSection", "[Other]\nWINDOW=1\n", "Inf", "WINDOW", ""},
        ReadCase{"EmptyFile", "", "Inf", "WINDOW", ""},
        ReadCase{"NulBytesElsewhere", "[Inf]\n\0junk\0=\0\nWINDOW=3\n\0"s, "Inf", "WINDOW", "3"},
        ReadCase{"NonAsciiNamesCompareExactly", "[\xC3\x84]\nK=1\n", "\xC3\xA4", "K", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// valueLength is the length of the value in the file, expectedCount how much of it arrives without
// the terminator.
struct LimitCase {
    std::size_t valueLength;
    std::size_t capacity;
    std::size_t expectedCount;
};

class ReadLimitTest : public ReadFixture, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ReadLimitTest, CopiesAtMostCapacityLessOne) {
    const LimitCase& c = GetParam();
    std::string value;
    // Running through the alphabet, instead of repeating one letter, makes a copy that starts at
    // the wrong place differ from the expected one.
    for (std::size_t i = 0; i < c.valueLength; ++i) {
        value += static_cast<char>('a' + i % 26);
    }
    put(path("snow.ini"), "[Inf]\nWINDOW=" + value + "\n");
    std::string got = read(path("snow.ini"), "Inf", "WINDOW", c.capacity);
    EXPECT_EQ(got, value.substr(0, c.expectedCount));
}

// A capacity of 511 holds 510 characters and the terminator, so lengths 600, 511 and 510 all give
// 510 while 509 fits whole. Capacity 1 leaves room for the terminator alone, and 0 for nothing.
INSTANTIATE_TEST_SUITE_P(Capacity, ReadLimitTest,
                         ::testing::Values(LimitCase{600, kCapacity, 510},
                                           LimitCase{511, kCapacity, 510},
                                           LimitCase{510, kCapacity, 510},
                                           LimitCase{509, kCapacity, 509}, LimitCase{5, 1, 0},
                                           LimitCase{5, 2, 1}, LimitCase{5, 0, 0}));

TEST_F(ReadFixture, ZeroCapacityWritesNothing) {
    put(path("snow.ini"), "[Inf]\nWINDOW=3\n");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(store_.readString(path("snow.ini"), "Inf", "WINDOW", buffer, 0), 0u);
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    // A null buffer is allowed as long as the capacity is 0, so it must not be touched even to end
    // the text.
    EXPECT_EQ(store_.readString(path("snow.ini"), "Inf", "WINDOW", nullptr, 0), 0u);
}

TEST_F(ReadFixture, NothingToReadGivesEmptyText) {
    ASSERT_EQ(::mkdir(path("folder.ini").c_str(), 0755), 0);
    // Opening a FIFO for reading waits for a writer unless the open is non-blocking, and no writer
    // ever comes here.
    ASSERT_EQ(::mkfifo(path("fifo.ini").c_str(), 0644), 0);  // must not hang the read
    // A missing file, a missing folder, a folder, a FIFO and an empty path: none is an error to
    // the caller, and read checks for each that the buffer was still terminated.
    for (const std::string& file : {path("missing.ini"), path("nofolder/snow.ini"),
                                    path("folder.ini"), path("fifo.ini"), std::string()}) {
        EXPECT_EQ(read(file, "Inf", "WINDOW"), "") << file;
    }
}

TEST_F(ReadFixture, UnreadableFileGivesEmptyText) {
    put(path("snow.ini"), "[Inf]\nWINDOW=3\n");
    // Mode 0 shuts out even the owner, but not root, so the read is done inside runAsUser.
    ASSERT_EQ(::chmod(path("snow.ini").c_str(), 0), 0);
    std::string file = path("snow.ini");
    int code = runAsUser([&] {
        IniProfileStore store;
        char buffer[kCapacity];
        // Filled beforehand so that the '\0' found below must have been put there by readString.
        std::memset(buffer, '#', sizeof buffer);
        std::size_t count = store.readString(file, "Inf", "WINDOW", buffer, sizeof buffer);
        return (count == 0 && buffer[0] == '\0') ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ReadFixture, BinaryGarbageAndHugeLinesAreSurvived) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(20261220);
    std::string garbage(1 << 16, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xFF);
    }
    put(path("garbage.ini"), garbage);
    // The 65536 bytes cover NULs, line ends, brackets and bytes above 127; read also checks that
    // they do not lead to a write past the buffer.
    EXPECT_EQ(read(path("garbage.ini"), "Inf", "WINDOW"), "");

    // The newline in front ends whatever line the garbage stops in, so that the header starts a
    // line of its own.
    put(path("tail.ini"), garbage + "\n[Inf]\nWINDOW=3\n");
    EXPECT_EQ(read(path("tail.ini"), "Inf", "WINDOW"), "3");

    // The value is 4 MiB long yet the file is still small enough to be loaded. The value is cut to
    // 510 characters, and COUNT behind it must be found although the file ends without a newline.
    std::string hugeLine = "[Inf]\nWINDOW=" + std::string(4 << 20, 'x') + "\nCOUNT=2";
    put(path("huge.ini"), hugeLine);
    EXPECT_EQ(read(path("huge.ini"), "Inf", "WINDOW"), std::string(510, 'x'));
    EXPECT_EQ(read(path("huge.ini"), "Inf", "COUNT"), "2");
}

TEST_F(ReadFixture, FileFarTooLargeForSettingsIsNotLoaded) {
    // The newlines alone are one byte more than 16 MiB. The key stands at the very front, so an
    // empty result shows that the file was turned down as a whole, not read up to a limit.
    put(path("big.ini"), "[Inf]\nWINDOW=3\n" + std::string((16 << 20) + 1, '\n'));
    EXPECT_EQ(read(path("big.ini"), "Inf", "WINDOW"), "");
}

}  // namespace
}  // namespace velmora::platform::ini
