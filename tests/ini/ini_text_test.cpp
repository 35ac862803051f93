// findValue and withValue on texts: every update read back, every other key left as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ini/ini_profile.hpp"

namespace velmora::platform::ini {
namespace {

// Runs the two text functions on strings alone, with no file involved. The main test puts five
// values under five keys into each of these six documents, 150 updates, and reads every result
// back with findValue; the smaller tests pin down what counts as missing and which names fit a
// line. The documents mix line ends, a byte order mark, a repeated section, comments and a key
// without '='.
const std::vector<std::string> kDocuments = {
    "",
    "[Inf]",
    "[Inf]\nWINDOW= 1\nCOUNT= 2\n",
    "\xEF\xBB\xBF; edited by hand\r\n[Other]\r\nWINDOW=9\r\n\r\n[ inf ]\r\n  count = 3\r\n",
    "# top\n[Inf]\nXPOS= 15\n;YPOS=1\nYPOS\n[Inf]\nEFFECT=2\n[More]\nCOUNT=1",
    "[More]\nWINDOW=1\r[Inf]\n",  // a lone CR joins what it separates into one line
};

// "xpos" must find the XPOS line in spite of its case, and YPOS meets both a commented-out line
// and a bare name.
const std::vector<std::string> kKeys = {"WINDOW", "COUNT", "YPOS", "EFFECT", "xpos"};

TEST(IniText, EveryUpdateReadsBackAndLeavesOtherKeysAlone) {
    for (const std::string& document : kDocuments) {
        for (const std::string& key : kKeys) {
            for (const std::string value : {" 5", "-300", "", "a b", " \"q\" "}) {
                SCOPED_TRACE(::testing::Message()
                             << "document " << ::testing::PrintToString(document) << " key " << key
                             << " value '" << value << "'");
                std::string updated = withValue(document, "Inf", key, value);
                // Reading drops leading blanks and one pair of quotes, so " 5" comes back as "5"
                // and the quoted value as q.
                std::string trimmed = value == " \"q\" " ? "q" : value;
                trimmed.erase(0, trimmed.find_first_not_of(' '));
                EXPECT_EQ(findValue(updated, "Inf", key), trimmed);
                // Storing the same value again must find the line just written; a second line
                // would show here.
                EXPECT_EQ(withValue(updated, "Inf", key, value), updated) << "not idempotent";
                for (const std::string& other : kKeys) {
                    if (other != key) {
                        EXPECT_EQ(findValue(updated, "Inf", other),
                                  findValue(document, "Inf", other))
                            << other;
                        // The same key under [More] belongs to another section and must keep its
                        // value, or stay missing.
                        EXPECT_EQ(findValue(updated, "More", other),
                                  findValue(document, "More", other));
                    }
                }
                EXPECT_EQ(findValue(updated, "Other", key), findValue(document, "Other", key));
            }
        }
    }
}

TEST(IniText, MissingAndEmptyAreTold) {
    // A key with nothing behind '=' gives an empty string, a missing key gives nullopt. Empty
    // names are not found, even where a line starts with '='.
    EXPECT_EQ(findValue("[Inf]\nWINDOW=\n", "Inf", "WINDOW"), std::string());
    EXPECT_EQ(findValue("[Inf]\nWINDOW=\n", "Inf", "COUNT"), std::nullopt);
    EXPECT_EQ(findValue("[Inf]\nWINDOW=1\n", "", "WINDOW"), std::nullopt);
    EXPECT_EQ(findValue("[Inf]\n=1\n", "Inf", ""), std::nullopt);
}

TEST(IniText, NamesThatFitALine) {
    EXPECT_TRUE(canStore("Inf", "WINDOW", " 0"));
    // Brackets, ';' and '#' are harmless inside a key, and '=' inside a value, since a line is
    // split at its first '='.
    EXPECT_TRUE(canStore(" Inf ", "a;b#c[d]", "x=y;z"));
    EXPECT_FALSE(canStore("Inf", "WINDOW", "\n"));
}

}  // namespace
}  // namespace velmora::platform::ini
