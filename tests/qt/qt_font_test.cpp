// The faces the About dialog asks for where it names a Windows font: the IPA face, or the IPAex
// one where only that is installed (Debian's packages offer either). Run on a font
// configuration that holds nothing but the IPAex Mincho face and DejaVu, so that what the
// dialog's Mincho text is drawn with shows whether the stand-in is asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qt/qt_dialog.hpp"

namespace velmora::platform::qt {

// The two font folders of the test's configuration, as Debian's packages install them.
constexpr const char* kIpaexMincho = "/usr/share/fonts/opentype/ipaexfont-mincho";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";

namespace {

TEST(QtFonts, OnlyIpaexInstalledTheMinchoTextIsDrawnWithIt) {
    if (!std::filesystem::is_directory(kIpaexMincho) || !std::filesystem::is_directory(kDejaVu)) {
        GTEST_SKIP() << "needs fonts-ipaexfont-mincho and fonts-dejavu-core";
    }
    // fontconfig names a face in the language of the user's locale where the font has a name
    // in it ("IPAex明朝" under ja_JP): the face is compared with what its English name gives,
    // which of the configuration's two fonts is not DejaVu.
    const QFontInfo ipaex(QFont(QStringLiteral("IPAexMincho")));
    const QFontInfo dejavu(QFont(QStringLiteral("DejaVu Sans")));
    ASSERT_NE(ipaex.family(), dejavu.family()) << "IPAexMincho not found by its English name";
    for (const char* face : {"ＭＳ Ｐ明朝", "MS PMincho"}) {
        const QFontInfo drawn(QFont(substituteFaces(face)));
        EXPECT_EQ(drawn.family().toStdString(), ipaex.family().toStdString()) << face;
    }
}

TEST(QtFonts, AnyOtherFaceIsAskedForByItsName) {
    EXPECT_EQ(substituteFaces("Liberation Serif"), QStringList{"Liberation Serif"});
}

}  // namespace
}  // namespace velmora::platform::qt

int main(int argc, char** argv) {
    // A font configuration of its own, set before Qt reads any: the IPAex Mincho face and
    // DejaVu, no IPA face, with the system's rules for choosing among them.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream conf(dir / "fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
             << "<fontconfig>\n  <dir>" << velmora::platform::qt::kIpaexMincho
             << "</dir>\n  <dir>" << velmora::platform::qt::kDejaVu
             << "</dir>\n  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
             << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
             << "</fontconfig>\n";
    }
    qputenv("FONTCONFIG_FILE", (dir / "fonts.conf").string().c_str());
    // fontconfig's fallback prefers faces for the locale's language: under ja_JP it would
    // give the IPAex face to any missing name and hide a stand-in that is never asked for.
    // English for matching, whatever the locale; Qt still names faces in the locale's.
    qputenv("FC_LANG", "en");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
