// The main window on X11: frameless, stay-on-top, without taskbar entry, cut to its outline.
#include "platform/qt/qt_window.hpp"

#include <QApplication>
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
#include <cmath>
#include <vector>

#include "platform/qt/device_scale.hpp"
#include "platform/qt/x11_session.hpp"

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

}  // namespace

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
    // Drawn with X requests of our own, so Qt keeps no backing store for it.
    return owner_.presenter_ ? nullptr : QWidget::paintEngine();
}

void SurfaceWidget::paintEvent(QPaintEvent* event) {
    const Surface& surface = owner_.surface_;
    if (surface.width() <= 0 || surface.height() <= 0) {
        return;
    }
    if (owner_.presenter_) {
        for (const QRect& rect : event->region()) {
            owner_.presenter_->put(surface,
                                   {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
        }
        owner_.paintedShaped_ = owner_.outline_.has_value();
        return;
    }
    // A view over the Surface's own pixels: nothing is copied before the blit.
    const QImage image(reinterpret_cast<const uchar*>(surface.data()), surface.width(),
                       surface.height(), surface.width() * 4, QImage::Format_RGB32);
    QPainter painter(this);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        // Transparent outside the outline, the Surface's pixels inside it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(event->rect(), Qt::transparent);
        if (owner_.outline_) {
            painter.setClipRegion(toQRegion(*owner_.outline_));
        }
    }
    // Logical pixels map to whole device pixels (integer scale factor), so no smoothing
    // applies: each Surface pixel stays a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const QRect& rect : event->region()) {
        painter.drawImage(rect, image, rect);
    }
    owner_.paintedShaped_ = owner_.outline_.has_value();
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) {
    owner_.pressed(*event);
}
void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
    owner_.moved(*event);
}
void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    owner_.released(*event);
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
    if (wayland::nativeActive()) {
        // A layer surface of ours; Qt draws an ARGB buffer, transparent outside the outline,
        // and the outline (the QWindow's mask) is the surface's input region.
        widget_->setWindowFlag(Qt::BypassWindowManagerHint);
        widget_->setAttribute(Qt::WA_TranslucentBackground);
        layer_ = std::make_unique<wayland::LayerWindow>(*widget_,
                                                         wayland::LayerWindow::Placement::Positioned);
        layer_->setMovedHandler([this](QPoint position) { widget_->move(position); });
        widget_->winId();
        return;
    }
    // Whole device pixels per Surface pixel (see the rounding policy in main).
    const int scale = wholeDeviceScale(*widget_);
    const bool wholeScale = std::abs(widget_->devicePixelRatioF() - scale) < 0.01;
    if (wholeScale) {
        // Compositing managers draw the holes of a 24-bit shaped window with stale pixels or
        // a shadow; with alpha they are transparent. The X Shape still cuts input and serves
        // managers that do not composite.
        X11Presenter::requestAlphaVisual(*widget_);
    }
    // The native window exists from now on, so the outline can be set before the first show.
    widget_->winId();
    noShadow_ = std::make_unique<NoShadow>(*widget_);
    visibility_ = X11Visibility::create(*widget_);
    if (wholeScale) {
        presenter_ = X11Presenter::create(*widget_, scale);
    }
    if (presenter_) {
        widget_->setAttribute(Qt::WA_PaintOnScreen);
        surface_.setMemory(presenter_.get());
    }
}

QtWindow::~QtWindow() {
    // The pixels may lie in the presenter's memory, which goes first.
    surface_.setMemory(nullptr);
}

void QtWindow::setPixelSize(PixelSize size) {
    surface_.resize(size.width, size.height);
    // Fixed: the window manager offers no resizing of a shaped ornament.
    widget_->setFixedSize(std::max(size.width, 1), std::max(size.height, 1));
    if (layer_) {
        layer_->setSize(widget_->size());
    }
}

PixelSize QtWindow::pixelSize() const {
    return {surface_.width(), surface_.height()};
}

void QtWindow::setPixelPosition(PixelPoint position) {
    widget_->move(primaryOrigin() + QPoint(position.x, position.y));
    if (layer_) {
        layer_->setPosition(widget_->pos());
    }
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
    // The window manager forgets these states on every unmap; ask again before each map.
    setSkipTaskbarAndPager(*widget_);
    surface_.takeDirty();  // the first paint covers the whole window
    widget_->show();
}

bool QtWindow::setOutline(const RectRegion& outline) {
    QWindow* native = widget_->windowHandle();
    if (native == nullptr) {
        return false;
    }
    // On the QWindow: an X Shape for display and input, without clipping Qt's own painting.
    native->setMask(toQRegion(outline));
    setInputShapeToBounding(*widget_);
    outline_ = outline;
    surface_.markAllDirty();
    return true;
}

void QtWindow::releaseCapture() {
    // Qt holds no grab of its own here; the server's implicit grab ends when a move starts.
    if (QWidget::mouseGrabber() == widget_.get()) {
        widget_->releaseMouse();
    }
}

void QtWindow::runInteractiveMove() {
    if (layer_) {
        // Followed from our own pointer: there is no system move for a layer surface.
        layer_->beginDrag();
        return;
    }
    // Starting the manager's move on the press itself leaves some window managers in move mode
    // after a quick click; the window follows by hand until the pointer has really moved.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        drag_ = Drag::Armed;
        grabOffset_ = pressGlobal_ - widget_->pos();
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
    if (visibility_ && !visibility_->seen()) {
        return false;  // what changed stays marked for the first frame that can be seen
    }
    const PixelRect dirty = surface_.takeDirty();
    if (dirty.empty() || !widget_->isVisible()) {
        return false;
    }
    if (presenter_) {
        presenter_->put(surface_, dirty);
        return true;
    }
    widget_->update(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top);
    return true;
}

void QtWindow::pressed(QMouseEvent& event) {
    const std::optional<MouseButton> button = formButton(event.button());
    if (!button) {
        return;
    }
    if (*button == MouseButton::Left) {
        drag_ = Drag::Idle;  // a system move ends without a release reaching us
        pressGlobal_ = event.globalPosition().toPoint();
    }
    if (mouseDown_) {
        mouseDown_(*button);
    }
}

void QtWindow::moved(QMouseEvent& event) {
    if (layer_) {
        return;  // the layer surface follows the pointer itself
    }
    if (!(event.buttons() & Qt::LeftButton)) {
        drag_ = Drag::Idle;
        return;
    }
    if (drag_ != Drag::Armed && drag_ != Drag::Passed && drag_ != Drag::Follow) {
        return;
    }
    // The grabbed point of the window stays under the pointer from the first pixel on.
    const QPoint global = event.globalPosition().toPoint();
    if (widget_->pos() != global - grabOffset_) {
        widget_->move(global - grabOffset_);
    }
    if (drag_ == Drag::Armed &&
        (global - pressGlobal_).manhattanLength() >= QApplication::startDragDistance()) {
        // Handed over only on a motion past the distance: a drag released right there would
        // reach the manager before its move starts, which leaves mutter moving with no button.
        drag_ = Drag::Passed;
    } else if (drag_ == Drag::Passed) {
        // Anchored where the window now is under the pointer, so the manager's move goes on
        // from there without a jump.
        drag_ = startWindowManagerMove(*widget_, global * wholeDeviceScale(*widget_))
                    ? Drag::System
                    : Drag::Follow;
    }
}

void QtWindow::released(QMouseEvent& event) {
    if (event.button() == Qt::LeftButton) {
        drag_ = Drag::Idle;
    }
}

}  // namespace velmora::platform::qt
