// The About dialog drawn with a desktop's own default face, as KDE Plasma (Noto Sans), GNOME
// (Cantarell) and a plain Debian desktop (DejaVu Sans) set it, at the sizes they use: the
// separator keeps its white row over its dark one with a clear row on each side, and the
// credit line below it is drawn whole, off the separator and off the last row and column.
// Run on a font configuration of its own that holds those faces and the dialog's others.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/about_dialog.hpp"
#include "platform/qt/qt_dialog.hpp"

namespace velmora::platform::qt {
namespace {

struct Face {
    const char* family;
    const char* folder;
    const char* package;
};
void PrintTo(const Face& face, std::ostream* out) {
    *out << face.family;
}

// The faces a desktop sets as its default, as Debian's packages install them.
constexpr Face kDesktopFaces[] = {
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu", "fonts-dejavu-core"},
    {"Noto Sans", "/usr/share/fonts/truetype/noto", "fonts-noto-core"},
    {"Cantarell", "/usr/share/fonts/opentype/cantarell", "fonts-cantarell"},
};
// The faces of the dialog's other labels, where installed.
constexpr const char* kOtherFolders[] = {
    "/usr/share/fonts/opentype/ipafont-mincho", "/usr/share/fonts/opentype/ipaexfont-mincho",
    "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"};

// The box of the pixels of `image` within `area` that differ from `background`.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
Box InkBox(const QImage& image, const QRect& area, QRgb background) {
    Box box{area.right() + 1, area.bottom() + 1, -1, -1};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != (background & 0xffffff)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box.right < 0 ? Box{} : box;
}

QImage Crop(const QImage& image, const Box& box) {
    return image.copy(box.left, box.top, box.width(), box.height())
        .convertToFormat(QImage::Format_RGB32);
}

struct Shown {
    QImage client;
    QFont creditFont;
    QString creditText;
    QRgb background = 0, text = 0;
};

// Opens the About dialog with the application's font `font`, takes a picture of its client
// area and closes it again; none when it did not open.
std::optional<Shown> ShowAbout(const QFont& font) {
    QApplication::setFont(font);
    std::optional<Shown> shown;
    int passes = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible()) {
            Shown s;
            s.client = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (const auto* credit = dialog->findChild<QLabel*>(QStringLiteral("Label1"))) {
                s.creditFont = credit->font();
                s.creditText = credit->text();
            }
            s.background = dialog->palette().color(QPalette::Window).rgb();
            s.text = dialog->palette().color(QPalette::WindowText).rgb();
            shown = s;
            dialog->accept();
            timer.stop();
        } else if (++passes > 20000) {
            timer.stop();
            QApplication::closeAllWindows();
        }
    });
    timer.start();
    showDialog(app::AboutDialogModel(), ScreenScale{}, nullptr, nullptr);
    return shown;
}

class DesktopFace : public ::testing::TestWithParam<std::tuple<Face, qreal>> {};

TEST_P(DesktopFace, CreditLineIsWholeAndClearOfTheSeparator) {
    const auto& [face, points] = GetParam();
    if (!std::filesystem::is_directory(face.folder)) {
        GTEST_SKIP() << "needs " << face.package << " (" << face.folder << ")";
    }
    const QFont desktop(QString::fromLatin1(face.family), -1);
    QFont font = desktop;
    font.setPointSizeF(points);
    ASSERT_EQ(QFontInfo(font).family().toStdString(), face.family) << "the face is not installed";
    const std::optional<Shown> shown = ShowAbout(font);
    ASSERT_TRUE(shown.has_value()) << "the dialog did not open";
    const QImage& client = shown->client;
    ASSERT_EQ(client.size(), QSize(263, 75));
    ASSERT_EQ(shown->creditText.toStdString(), "A little snow for your desktop.");

    // The separator across the middle: background, white, dark, background.
    const struct {
        int row;
        QRgb colour;
    } rows[] = {{57, shown->background}, {58, qRgb(255, 255, 255)}, {59, shown->text},
                {60, shown->background}};
    for (const auto& r : rows) {
        int off = 0;
        for (int x = 20; x < 240; ++x) {
            off += (client.pixel(x, r.row) & 0xffffff) != (r.colour & 0xffffff) ? 1 : 0;
        }
        EXPECT_EQ(off, 0) << "row " << r.row << " of the separator: " << off << " pixels off";
    }

    // Below the separator there is the credit line alone, off the last row and column.
    const Box credit = InkBox(client, QRect(0, 60, 263, 15), shown->background);
    ASSERT_FALSE(credit.empty()) << "no credit line";
    EXPECT_GE(credit.top, 61) << "the credit line touches the separator";
    EXPECT_LE(credit.bottom, 73) << "the credit line runs into the last row";
    EXPECT_LE(credit.right, 261) << "the credit line runs into the last column";

    // Whole: the same pixels as the line drawn alone, with the label's font, on open ground.
    QImage alone(400, 80, QImage::Format_RGB32);
    alone.fill(shown->background);
    {
        QPainter painter(&alone);
        painter.setFont(shown->creditFont);
        painter.setPen(QColor(shown->text));
        painter.drawText(QRect(10, 10, 380, 60), Qt::AlignLeft | Qt::AlignTop, shown->creditText);
    }
    const Box whole = InkBox(alone, alone.rect(), shown->background);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(credit.width(), whole.width()) << "the credit line is cut at a side";
    EXPECT_EQ(credit.height(), whole.height()) << "the credit line is cut at the top or bottom";
    if (credit.width() == whole.width() && credit.height() == whole.height()) {
        EXPECT_TRUE(Crop(client, credit) == Crop(alone, whole)) << "the credit line is cut";
    }
    // Set smaller only where the face at its size cannot fit: never below 7 points.
    EXPECT_GE(shown->creditFont.pointSizeF(), 7.0);
}

std::vector<std::tuple<Face, qreal>> Cases() {
    std::vector<std::tuple<Face, qreal>> cases;
    for (const Face& face : kDesktopFaces) {
        for (const qreal points : {9.0, 10.0, 11.0}) {
            cases.emplace_back(face, points);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AboutDialog, DesktopFace, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<std::tuple<Face, qreal>>& param) {
        std::string name = std::get<0>(param.param).family;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name + "_" + std::to_string(static_cast<int>(std::get<1>(param.param))) + "pt";
    });

}  // namespace
}  // namespace velmora::platform::qt

int main(int argc, char** argv) {
    // A font configuration of its own, set before Qt reads any: the desktop faces and the
    // dialog's others, with the system's rules for choosing among them; matched in English
    // whatever the locale.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velmora-layout-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream conf(dir / "fonts.conf");
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
             << "<fontconfig>\n";
        for (const auto& face : velmora::platform::qt::kDesktopFaces) {
            conf << "  <dir>" << face.folder << "</dir>\n";
        }
        for (const char* folder : velmora::platform::qt::kOtherFolders) {
            conf << "  <dir>" << folder << "</dir>\n";
        }
        conf << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
             << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
             << "</fontconfig>\n";
    }
    qputenv("FONTCONFIG_FILE", (dir / "fonts.conf").string().c_str());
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
