// The floor of the live path: the least a Qt program must do to show this
// board's stream as the panel does, and nothing else. A thread copies a
// premade 10,240-byte block into a shared buffer under a mutex and posts an
// event, at the pace of a 16-channel stream at the given clock (a block
// every 32 ms at 10,000 Hz, every 5.12 ms at 62,500 Hz). The plot widget
// clears the last block's dots, draws the new ones into a QImage, asks for a
// paint and paints that image; one label counts the blocks and another shows
// the first 16 words in hex every 16th block.
//
//   korvane_floor [clock in Hz, default 10000]
//
// The end-to-end comparison (CompareBench.cpp) runs it beside the panel: the
// widgets carry the panel's object names, so the same probe sizes the plot
// and reads the counter.
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr size_t BlockWords = 5120;
constexpr int Channels = 16;
constexpr int PlotWidth = 436;
constexpr int PlotHeight = 764;

const std::array<uint32_t, Channels> ChannelColors = {
    0xFF404040, 0xFF000080, 0xFF008000, 0xFF008080, 0xFF800000, 0xFF800080, 0xFF808000, 0xFFC0C0C0,
    0xFF808080, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF,
};

const QEvent::Type BlockReady = static_cast<QEvent::Type>(QEvent::registerEventType());

// What the stream thread hands to the window thread.
struct SharedBlock {
    std::mutex lock;  // guards words and count
    std::array<uint16_t, BlockWords> words{};
    uint32_t count = 0;
};

// Sixteen channels of slow sines at different levels, scanned in turn.
std::array<uint16_t, BlockWords> PremadeBlock()
{
    std::array<uint16_t, BlockWords> block{};
    for (size_t i = 0; i < BlockWords; ++i) {
        const double channel = double(i % Channels);
        const double scan = double(i / Channels);
        block[i] = uint16_t(32768 + 30000 * std::sin(scan * (channel + 1) / 200 + channel));
    }
    return block;
}

// Copies the premade block and posts one event per block, paced from a
// steady clock so the rate holds however long each round takes.
class Stream {
public:
    Stream(SharedBlock& shared, QObject* receiver, double clockHz) : shared_(shared), receiver_(receiver)
    {
        period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(BlockWords) / Channels / clockHz));
        thread_ = std::thread([this] { Run(); });
    }

    ~Stream()
    {
        {
            std::scoped_lock lock(stopLock_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void Run()
    {
        const std::array<uint16_t, BlockWords> block = PremadeBlock();
        auto next = std::chrono::steady_clock::now() + period_;
        std::unique_lock stopLock(stopLock_);
        while (!wake_.wait_until(stopLock, next, [this] { return stop_; })) {
            next += period_;
            {
                std::scoped_lock lock(shared_.lock);
                std::memcpy(shared_.words.data(), block.data(), sizeof block);
                ++shared_.count;
            }
            QCoreApplication::postEvent(receiver_, new QEvent(BlockReady));
        }
    }

    SharedBlock& shared_;
    QObject* receiver_;
    std::chrono::steady_clock::duration period_{};
    std::mutex stopLock_;  // guards stop_
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

class Plot : public QWidget {
public:
    Plot(SharedBlock& shared, QLabel& counter, QLabel& dump)
        : shared_(shared), counter_(counter), dump_(dump), image_(PlotWidth, PlotHeight, QImage::Format_RGB32)
    {
        setObjectName(QStringLiteral("MainPaint"));
        setFixedSize(PlotWidth, PlotHeight);
        setAttribute(Qt::WA_OpaquePaintEvent);
        image_.fill(Qt::black);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != BlockReady)
            return QWidget::event(event);
        uint32_t count = 0;
        QString dump;
        {
            std::scoped_lock lock(shared_.lock);
            count = shared_.count;
            if (count == shown_)
                return true;
            shown_ = count;
            for (int x = 0; x < PlotWidth; ++x)
                Pixel(x, rows_[size_t(x)]) = 0xFF000000;
            const double scale = (PlotHeight - 1) / 65535.0;
            for (int x = 0; x < PlotWidth; ++x) {
                rows_[size_t(x)] = int(uint16_t(~shared_.words[size_t(x)]) * scale + 0.5);
                Pixel(x, rows_[size_t(x)]) = ChannelColors[size_t(15 - (x & 15))];
            }
            if (count % 16 == 0)
                for (size_t j = 0; j < 16; ++j)
                    dump += QStringLiteral("CH %1:%2\n").arg(j, 1, 16).arg(shared_.words[j], 4, 16, QLatin1Char('0')).toUpper();
        }
        counter_.setText(QString::number(count));
        if (!dump.isEmpty())
            dump_.setText(dump);
        update();
        return true;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(event->rect(), image_, event->rect());
    }

private:
    uint32_t& Pixel(int x, int y) { return reinterpret_cast<uint32_t*>(image_.scanLine(y))[x]; }

    SharedBlock& shared_;
    QLabel& counter_;
    QLabel& dump_;
    QImage image_;
    std::array<int, PlotWidth> rows_{};
    uint32_t shown_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const double clockHz = argc > 1 ? std::atof(argv[1]) : 10000;
    if (!(clockHz > 0 && clockHz <= 1e6)) {
        std::fprintf(stderr, "usage: korvane_floor [clock in Hz, 0 < clock <= 1000000]\n");
        return 2;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Korvane floor"));
    auto* counter = new QLabel;
    counter->setObjectName(QStringLiteral("BlockLabel"));
    counter->setAlignment(Qt::AlignCenter);
    auto* dump = new QLabel;
    dump->setObjectName(QStringLiteral("LogLabel"));
    dump->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dump->setMinimumWidth(177);
    auto* column = new QVBoxLayout;
    column->addWidget(counter);
    column->addWidget(dump, 1);
    SharedBlock shared;
    auto* plot = new Plot(shared, *counter, *dump);
    auto* layout = new QHBoxLayout(&window);
    layout->addLayout(column);
    layout->addWidget(plot);
    window.show();

    Stream stream(shared, plot, clockHz);
    return application.exec();
}
