// Lays a DialogModel out as a fixed QDialog: controls placed from twips, lines painted over
// the client area, Enter pressing the default button and Escape doing nothing.
#include "platform/qt/qt_dialog.hpp"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

#include "platform/qt/device_scale.hpp"
#include "platform/qt/wayland/shell.hpp"
#include "platform/qt/x11_session.hpp"

namespace velmora::platform::qt {
namespace {

int toPixels(float twips, float twipsPerPixel) {
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

// One pixmap per picture for the whole run. Qt's pixmap cache keeps the scaled and state
// pixmaps of an icon under the pixmap's own key until the cache is full, so a new pixmap at
// every opening of a dialog would leave a few kilobytes behind each time.
QPixmap toPixmap(const ImageView& image) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return {};
    }
    static const void* madeFrom = nullptr;
    static QSize madeSize;
    static QPixmap* made = nullptr;
    const QSize size(image.width, image.height);
    if (made == nullptr || madeFrom != image.pixels || madeSize != size) {
        // The icon keeps its alpha; copied so the pixmap outlives the view.
        const QImage view(reinterpret_cast<const uchar*>(image.pixels), image.width, image.height,
                          image.stride * 4, QImage::Format_ARGB32);
        delete made;
        made = new QPixmap(QPixmap::fromImage(view.copy()));
        madeFrom = image.pixels;
        madeSize = size;
    }
    return *made;
}

// True when the face that `font` resolves to has a bold design of its own.
bool hasBoldDesign(const QFont& font) {
    const QString family = QFontInfo(font).family();
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.begin(), styles.end(), [&family](const QString& style) {
        return QFontDatabase::weight(family, style) >= QFont::DemiBold;
    });
}

// A label whose bold can be drawn: a face without a bold design (the Mincho faces) comes out
// of the outline emboldening still thin at dialog sizes, so the text is struck twice, a pixel
// apart, each character a pixel wider, as simulated bold is drawn on Windows.
class TextLabel : public QLabel {
  public:
    using QLabel::QLabel;

    void overstrike() {
        QFont wider = font();
        wider.setLetterSpacing(QFont::AbsoluteSpacing, wider.letterSpacing() + 1);
        setFont(wider);
        overstruck_ = true;
    }

    QSize sizeHint() const override { return QLabel::sizeHint() + QSize(overstruck_ ? 1 : 0, 0); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!overstruck_) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QRect area = contentsRect();
        for (const QRect& at : {area, area.translated(1, 0)}) {
            style()->drawItemText(&painter, at, static_cast<int>(alignment()), palette(),
                                  isEnabled(), text(), foregroundRole());
        }
    }

  private:
    bool overstruck_ = false;
};

class ModelDialog : public QDialog {
  public:
    ModelDialog(const DialogModel& model, const ScreenScale& scale)
        // Above the stay-on-top snow window, which would otherwise cover the centred dialog.
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                               Qt::WindowStaysOnTopHint),
          model_(model),
          scale_(scale) {
        setWindowTitle(QString::fromStdString(model.caption));
        // The default font too, so that the text keeps to the layout at every DPI.
        QFont base = font();
        if (base.pointSizeF() > 0) {
            base.setPointSizeF(programPoints(base.pointSizeF()));
            setFont(base);
        }
        const QPixmap icon = toPixmap(model.icon);
        if (!icon.isNull()) {
            setWindowIcon(QIcon(icon));
        }
        setFixedSize(x(model.clientWidth), y(model.clientHeight));
        for (const DialogControl& control : model.controls) {
            addControl(control, icon);
        }
    }

  protected:
    void changeEvent(QEvent* event) override {
        QDialog::changeEvent(event);
        // Some managers (openbox) offer to minimise any window. Minimised, this modal dialog
        // without a taskbar entry would leave nothing to click and the snow frozen.
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
            QTimer::singleShot(0, this, [this] {
                setWindowState(windowState() & ~Qt::WindowMinimized);
                show();
                raise();
                activateWindow();
            });
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && !model_.escapeCloses) {
            event->accept();  // no cancel button: Escape does nothing
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        QDialog::paintEvent(event);
        QPainter painter(this);
        for (const DialogLine& line : model_.lines) {
            const QColor colour = line.colour == DialogLine::Colour::White
                                      ? QColor(Qt::white)
                                      : palette().color(QPalette::WindowText);
            // A line w pixels wide is centred on its y as GDI draws it, the extra row of an
            // even width above: the white line then covers the upper row of the 2-pixel one.
            const int top = y(line.y1) - line.widthPixels / 2;
            painter.fillRect(
                QRect(QPoint(x(line.x1), top), QPoint(x(line.x2), top + line.widthPixels - 1)),
                colour);
        }
    }

  private:
    int x(float twips) const { return toPixels(twips, scale_.twipsPerPixelX); }
    // The layout is in program pixels of 1/96 inch at the whole device scale, whatever Qt's
    // logical DPI (120 at 125 %): points are sized on that inch, as they are at 96 dpi.
    qreal programPoints(qreal points) const {
        const int dpi = logicalDpiY();
        return dpi > 0 ? points * 96.0 / dpi : points;
    }
    int y(float twips) const { return toPixels(twips, scale_.twipsPerPixelY); }

    void addControl(const DialogControl& control, const QPixmap& icon) {
        const QRect geometry(x(control.left), y(control.top), x(control.width), y(control.height));
        const QString text = QString::fromStdString(control.text);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case DialogControl::Kind::Image: {
                auto* label = new QLabel(this);
                label->setPixmap(icon);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case DialogControl::Kind::Label: {
                auto* label = new TextLabel(text, this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case DialogControl::Kind::Button: {
                auto* button = new QPushButton(text, this);
                button->setDefault(control.isDefault);
                button->setAutoDefault(control.isDefault);
                connect(button, &QPushButton::clicked, this, &QDialog::accept);
                if (control.isDefault) {
                    button->setFocus();
                }
                widget = button;
                break;
            }
        }
        widget->setObjectName(QString::fromStdString(control.name));
        widget->setGeometry(geometry);
        if (control.kind != DialogControl::Kind::Button) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        if (control.font) {
            QFont font(substituteFaces(control.font->face));
            font.setPointSizeF(programPoints(control.font->points));
            font.setBold(control.font->bold);
            widget->setFont(font);
            if (control.kind == DialogControl::Kind::Label && control.font->bold &&
                !hasBoldDesign(font)) {
                static_cast<TextLabel*>(widget)->overstrike();
            }
        }
        if (control.kind == DialogControl::Kind::Label) {
            // A substitute face may run wider than the one the layout was made for, and
            // taller: a line that would pass the bottom edge moves up until it ends a pixel
            // above it.
            const int line = widget->fontMetrics().height();
            const int top = std::min(geometry.y(), height() - 1 - line);
            widget->setGeometry(geometry.x(), std::max(0, top),
                                std::max(geometry.width(), widget->sizeHint().width()),
                                geometry.height());
        }
    }

    const DialogModel& model_;
    const ScreenScale& scale_;
};

// Qt's X connection is libX11's, handed to XCB. Whenever XCB takes the connection back, libX11
// queues a record of each request it sent itself, and only its own reply handling, which Qt
// never calls, frees them: each window the dialog makes would leave some behind. One round
// trip through libX11 once the dialog has gone frees them. libX11 is Qt's already; it is
// looked up, not linked.
void settleXlibQueue() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) {
        return;
    }
    using Sync = int (*)(Display*, int);
    static Sync sync = [] {
        void* library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return library == nullptr ? nullptr
                                  : reinterpret_cast<Sync>(::dlsym(library, "XSync"));
    }();
    if (sync != nullptr) {
        sync(x11->display(), 0);
    }
}

}  // namespace

QStringList substituteFaces(const std::string& face) {
    // "ＭＳ Ｐ明朝" and its half-width spelling: a proportional Japanese serif face; the IPAex
    // faces stand in for the IPA ones where only they are installed.
    if (face == "ＭＳ Ｐ明朝" || face == "MS P明朝" || face == "MS PMincho") {
        return {QStringLiteral("IPAPMincho"), QStringLiteral("IPAexMincho")};
    }
    if (face == "ＭＳ Ｐゴシック" || face == "MS PGothic") {
        return {QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic")};
    }
    return {QString::fromStdString(face)};
}

void showDialog(const DialogModel& model, const ScreenScale& scale, QWidget* owner,
                wayland::Shell* native) {
    ModelDialog dialog(model, scale);
    if (native != nullptr) {
        // Centred by the compositor, above the snow window.
        native->runDialog(dialog);
        return;
    }
    dialog.winId();
    if (owner != nullptr && owner->windowHandle() != nullptr) {
        // A dialog of the main window (WM_TRANSIENT_FOR): managers keep it above its owner.
        dialog.windowHandle()->setTransientParent(owner->windowHandle());
    }
    setSkipTaskbarAndPager(dialog);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred with the frame the window manager will put around it.
        const QMargins frame = frameExtents(dialog) / wholeDeviceScale(dialog);
        const QSize outer = dialog.size().grownBy(frame);
        const QRect area = screen->geometry();
        const QPoint corner(area.x() + (area.width() - outer.width()) / 2,
                            area.y() + (area.height() - outer.height()) / 2);
        dialog.setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), dialog.size()));
    }
    dialog.exec();
    settleXlibQueue();
}

void showMessage(std::string_view text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace velmora::platform::qt
