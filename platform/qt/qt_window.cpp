// What the desktops' main windows share: the Surface shown 1:1, the outline, the presses.
#include "platform/qt/qt_window.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace velmora::platform::qt {
namespace {

std::optional<MouseButton> formButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        default:
            return std::nullopt;
    }
}

}  // namespace

QRegion toQRegion(const RectRegion& region) {
    if (region.empty()) {
        // An empty QRegion would lift the mask; one pixel outside the window shows nothing.
        return QRegion(-1, -1, 1, 1);
    }
    std::vector<QRect> rects;
    rects.reserve(region.rects().size());
    for (const PixelRect& r : region.rects()) {
        rects.emplace_back(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    QRegion result;
    // RectRegion is already y-x banded without overlaps, as setRects requires.
    result.setRects(rects.data(), static_cast<int>(rects.size()));
    return result;
}

QPoint primaryOrigin() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().topLeft() : QPoint();
}

SurfaceWidget::SurfaceWidget(QtWindow& owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      owner_(owner) {
    // The Surface covers every pixel, so Qt need not clear before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

QPaintEngine* SurfaceWidget::paintEngine() const {
    return owner_.drawsItself() ? nullptr : QWidget::paintEngine();
}

void SurfaceWidget::paintEvent(QPaintEvent* event) {
    owner_.paint(*event);
}
void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
    owner_.pressed(*event);
}
void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
    owner_.pointerMoved(*event);
}
void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        owner_.leftReleased();
    }
}
void SurfaceWidget::closeEvent(QCloseEvent* event) {
    // The window has no handler for closing: Alt+F4 or a taskbar's close does nothing. An
    // accepted close would hide it and drop its native window until the next tick shows it.
    event->ignore();
}
void SurfaceWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Without a taskbar entry a minimised ornament could never be brought back (a manager's
    // window menu offers it, or it takes the main window along with the About dialog).
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        QTimer::singleShot(0, this,
                           [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
    }
}

QtWindow::QtWindow(std::string_view title) : widget_(std::make_unique<SurfaceWidget>(*this)) {
    widget_->setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

QtWindow::~QtWindow() {
    if (destroyed_) {
        destroyed_(this);
    }
}

void QtWindow::setPixelSize(PixelSize size) {
    surface_.resize(size.width, size.height);
    // Fixed: the window manager offers no resizing of a shaped ornament.
    widget_->setFixedSize(std::max(size.width, 1), std::max(size.height, 1));
    sizeChanged();
}

PixelSize QtWindow::pixelSize() const {
    return {surface_.width(), surface_.height()};
}

void QtWindow::setPixelPosition(PixelPoint position) {
    widget_->move(primaryOrigin() + QPoint(position.x, position.y));
    positionChanged();
}

PixelPoint QtWindow::pixelPosition() const {
    const QPoint pos = widget_->pos() - primaryOrigin();
    return {pos.x(), pos.y()};
}

void QtWindow::setVisible(bool visible) {
    if (visible) {
        show();
    } else {
        widget_->hide();
    }
}

bool QtWindow::isVisible() const {
    return widget_->isVisible();
}

void QtWindow::makeTopmost() {
    show();
    widget_->raise();
    widget_->activateWindow();
}

void QtWindow::show() {
    if (widget_->isVisible()) {
        return;
    }
    beforeShow();
    surface_.takeDirty();  // the first paint covers the whole window
    widget_->show();
}

bool QtWindow::setOutline(const RectRegion& outline) {
    QWindow* native = widget_->windowHandle();
    if (native == nullptr) {
        return false;
    }
    // On the QWindow, without clipping Qt's own painting: the shape for display and input.
    native->setMask(toQRegion(outline));
    outline_ = outline;
    outlineChanged();
    surface_.markAllDirty();
    return true;
}

void QtWindow::releaseCapture() {
    // Qt holds no grab of its own here; the server's implicit grab ends when a move starts.
    if (QWidget::mouseGrabber() == widget_.get()) {
        widget_->releaseMouse();
    }
}

void QtWindow::warmSurface() const {
    if (!widget_->isVisible()) {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(surface_.data());
    const std::size_t size =
        static_cast<std::size_t>(surface_.width()) * surface_.height() * sizeof(Pixel);
    constexpr std::size_t kCacheLine = 64;
    unsigned char any = 0;
    for (std::size_t i = 0; i < size; i += kCacheLine) {
        any |= bytes[i];
    }
    // Used by an instruction the compiler cannot see into, so the reads stay.
    asm volatile("" : : "r"(any));
}

bool QtWindow::presentDirty() {
    if (!seen()) {
        return false;  // what changed stays marked for the first frame that can be seen
    }
    const PixelRect dirty = surface_.takeDirty();
    if (dirty.empty() || !widget_->isVisible()) {
        return false;
    }
    if (presentOwn(dirty)) {
        return true;
    }
    widget_->update(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    return true;
}

void QtWindow::paint(QPaintEvent& event) {
    if (surface_.width() <= 0 || surface_.height() <= 0) {
        return;
    }
    if (drawsItself()) {
        for (const QRect& rect : event.region()) {
            presentOwn({rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
        }
        notePaintedShaped();
        return;
    }
    // A view over the Surface's own pixels: nothing is copied before the blit.
    const QImage image(reinterpret_cast<const uchar*>(surface_.data()), surface_.width(),
                       surface_.height(), surface_.width() * 4, QImage::Format_RGB32);
    QPainter painter(widget_.get());
    if (widget_->testAttribute(Qt::WA_TranslucentBackground)) {
        // Transparent outside the outline, the Surface's pixels inside it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(event.rect(), Qt::transparent);
        if (outline_) {
            painter.setClipRegion(toQRegion(*outline_));
        }
    }
    // Logical pixels map to whole device pixels (integer scale factor), so no smoothing
    // applies: each Surface pixel stays a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const QRect& rect : event.region()) {
        painter.drawImage(rect, image, rect);
    }
    notePaintedShaped();
}

void QtWindow::pressed(QMouseEvent& event) {
    const std::optional<MouseButton> button = formButton(event.button());
    if (!button) {
        return;
    }
    if (*button == MouseButton::Left) {
        leftPressed(event.globalPosition().toPoint());
    }
    if (mouseDown_) {
        mouseDown_(*button);
    }
}

}  // namespace velmora::platform::qt
