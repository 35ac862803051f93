// The yardstick of the process benchmark: a plain Qt window of 96 x 142 pixels that changes a
// few pixels of its image and repaints it whole every 30 ms, as simply as Qt allows.
// With --tick-only it shows the same window once and then only ticks the way the ornament
// does (timer stopped, one pass over the events, timer started again) without drawing: the
// cost of waking a Qt program on X11 every 30 ms, which no drawing can go below.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

class Baseline : public QWidget {
  public:
    explicit Baseline(bool tickOnly) : image_(96, 142, QImage::Format_RGB32) {
        image_.fill(Qt::black);
        setFixedSize(image_.size());
        timer_.setTimerType(Qt::PreciseTimer);
        if (tickOnly) {
            connect(&timer_, &QTimer::timeout, this, [this] {
                timer_.stop();
                QCoreApplication::processEvents();
                timer_.start(30);
            });
        } else {
            connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        }
        timer_.start(30);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).drawImage(0, 0, image_);
        if (!traced_ && std::getenv("VELMORA_TRACE_FIRST_FRAME") != nullptr) {
            traced_ = true;
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            std::fprintf(stderr, "baseline: first frame at %lld us\n",
                         static_cast<long long>(now.count()));
        }
    }

  private:
    void step() {
        // Sixty flakes' worth of pixels, like a busy snow scene.
        for (int i = 0; i < 60; ++i) {
            seed_ = seed_ * 1103515245u + 12345u;
            const int x = static_cast<int>((seed_ >> 8) % 96u);
            const int y = static_cast<int>((seed_ >> 20) % 142u);
            image_.setPixel(x, y, (i & 1) != 0 ? 0xFFFFFFFFu : 0xFF000000u);
        }
        update();
    }

    QImage image_;
    QTimer timer_;
    unsigned seed_ = 1;
    bool traced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Baseline window(argc > 1 && std::string_view(argv[1]) == "--tick-only");
    window.setWindowTitle(QStringLiteral("baseline"));
    window.show();
    return application.exec();
}
