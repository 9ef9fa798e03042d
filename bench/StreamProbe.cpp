// Loaded with LD_PRELOAD into a program measured by the end-to-end comparison
// (CompareBench.cpp): the korvane panel of any commit, or korvane_floor. It
// finds the widgets by their object names, so it works on every version of
// the panel and on the floor program alike, which change nothing for it.
//
// Once the window has painted, it sizes "MainPaint" to KORVANE_PROBE_PLOT
// (e.g. 436x764), and when the program has them it types KORVANE_PROBE_RATE
// into "editRate" and clicks "ClockGoButton" (the floor streams by itself).
// After KORVANE_PROBE_SETTLE_MS it writes "start" to the descriptor
// KORVANE_PROBE_FD, measures for KORVANE_PROBE_SECONDS, writes one line of
// results ("end name=value ...") and ends the program through its event
// loop, which closes it as its window's close button would.
//
// Measured over that time: the process's CPU time (all threads), the window
// thread's (the one this probe runs on) and the device library's thread's
// (the one that calls back), blocks
// counted ("BlockLabel"), paints of MainPaint. A program that streams through
// the device library also gets, through a wrapper of its block callback, the
// blocks delivered, the lag from each block's callback to the start of the
// first paint of MainPaint that shows it, and, at the end, the block events
// posted to the plot or its window that were not delivered yet.
//
// With KORVANE_PROBE_CHANNELS (e.g. 1920x1080) the program must have its
// Channels window open ("ChannelsWindow", korvane --channels): before the
// stream starts the probe sizes that window to it at the screen's corner and
// picks KORVANE_PROBE_SPAN (an entry of its "SpanBox", e.g. "10 s") as a user
// would; it then also counts the paints of "ChannelChart" and reports the
// count that "SkippedLabel" shows at the end and when the measurement began. With KORVANE_PROBE_SET_CONFIG
// it clicks "SetConfigButton" before the stream starts.
#include "bench/Clocks.h"
#include "bench/FirstPaintHook.h"
#include "device/VELDOX.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr size_t StampRing = 1 << 16;

int EnvironmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : fallback;
}

// Filled by the device library's thread through the callback wrapper.
VeldoxBlockCallback ProgramCallback = nullptr;
std::array<std::atomic<int64_t>, StampRing> CallbackStamps{};
std::atomic<uint32_t> Delivered{0};
std::atomic<uint32_t> Posted{0};
// CPU clock of the thread that calls back: the simulated board's stream
// thread, which makes the samples too. 0 until the first block.
std::atomic<clockid_t> BoardThreadClock{0};

// Block n of the first stream is the program's block n: every version of
// the panel counts blocks from 0 at its start.
uint32_t StampingCallback(void* block, uint32_t bytes, uint32_t context)
{
    if (BoardThreadClock.load(std::memory_order_relaxed) == 0) {
        clockid_t clock = 0;
        if (pthread_getcpuclockid(pthread_self(), &clock) == 0)
            BoardThreadClock.store(clock, std::memory_order_relaxed);
    }
    const uint32_t number = Delivered.fetch_add(1, std::memory_order_relaxed) + 1;
    CallbackStamps[number % StampRing].store(bench::ClockNanoseconds(CLOCK_MONOTONIC), std::memory_order_relaxed);
    const uint32_t result = ProgramCallback(block, bytes, context);
    if (result != 0)
        Posted.fetch_add(1, std::memory_order_relaxed);
    return result;
}

double Percentile(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return -1;
    const size_t k = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return double(values[k]);
}

class StreamProbe : public QObject {
public:
    explicit StreamProbe(QObject* application) : QObject(application)
    {
        application->installEventFilter(this);
        new bench::FirstPaintHook(application, [this] { Begin(); });
    }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (measuring_ && target == chart_ && event->type() == QEvent::Paint)
            ++chartPaints_;
        if (!plot_ || (target != plot_ && target != plot_->window()))
            return false;
        if (event->type() >= QEvent::User)
            ++blockEvents_;
        else if (event->type() == QEvent::Paint && target == plot_ && measuring_)
            NotePaint();
        return false;
    }

private:
    void Begin()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!plot_)
                plot_ = window->findChild<QWidget*>(QStringLiteral("MainPaint"));
        if (!plot_) {
            std::fprintf(stderr, "stream probe: no widget named MainPaint\n");
            QCoreApplication::exit(3);
            return;
        }
        counter_ = plot_->window()->findChild<QLabel*>(QStringLiteral("BlockLabel"));
        SizePlot();
        if (!qEnvironmentVariableIsEmpty("KORVANE_PROBE_CHANNELS") && !SetUpChannelsWindow()) {
            QCoreApplication::exit(4);
            return;
        }
        if (auto* rate = plot_->window()->findChild<QLineEdit*>(QStringLiteral("editRate")))
            rate->setText(QString::fromLocal8Bit(qgetenv("KORVANE_PROBE_RATE")));
        // The panel's "SetConfig" first when asked: the board then runs with a
        // configuration the panel knows (its ranges, all 16 channels scanned).
        if (!qEnvironmentVariableIsEmpty("KORVANE_PROBE_SET_CONFIG"))
            if (auto* set = plot_->window()->findChild<QAbstractButton*>(QStringLiteral("SetConfigButton")))
                set->click();
        if (auto* go = plot_->window()->findChild<QAbstractButton*>(QStringLiteral("ClockGoButton")))
            go->click();
        QTimer::singleShot(EnvironmentNumber("KORVANE_PROBE_SETTLE_MS", 2000), this, [this] { Start(); });
    }

    // As a user drags the window's edge until the plot has the wanted size.
    void SizePlot()
    {
        int width = 0, height = 0;
        if (std::sscanf(qgetenv("KORVANE_PROBE_PLOT").constData(), "%dx%d", &width, &height) != 2)
            return;
        const QSize wanted(width, height);
        for (int attempt = 0; attempt < 5 && plot_->size() != wanted; ++attempt) {
            QWidget* window = plot_->window();
            window->resize(window->size() + wanted - plot_->size());
            QCoreApplication::processEvents();
        }
    }

    // Finds the Channels window's chart and skipped-samples label, sizes the
    // window and picks the span. False, with the reason on stderr, when the
    // window or one of its parts is missing.
    bool SetUpChannelsWindow()
    {
        QWidget* window = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets())
            if (candidate->objectName() == QLatin1String("ChannelsWindow") && candidate->isVisible())
                window = candidate;
        if (!window) {
            std::fprintf(stderr, "stream probe: no ChannelsWindow shown (korvane --channels opens it)\n");
            return false;
        }
        chart_ = window->findChild<QWidget*>(QStringLiteral("ChannelChart"));
        skipped_ = window->findChild<QLabel*>(QStringLiteral("SkippedLabel"));
        auto* span = window->findChild<QComboBox*>(QStringLiteral("SpanBox"));
        const QString wantedSpan = qEnvironmentVariable("KORVANE_PROBE_SPAN");
        const int spanIndex = span ? span->findText(wantedSpan) : -1;
        if (!chart_ || !skipped_ || (!wantedSpan.isEmpty() && spanIndex < 0)) {
            std::fprintf(stderr, "stream probe: the Channels window has no ChannelChart, SkippedLabel or span \"%s\"\n",
                         qPrintable(wantedSpan));
            return false;
        }
        if (spanIndex >= 0)
            span->setCurrentIndex(spanIndex);
        int width = 0, height = 0;
        if (std::sscanf(qgetenv("KORVANE_PROBE_CHANNELS").constData(), "%dx%d", &width, &height) == 2) {
            window->move(0, 0);
            window->resize(width, height);
        }
        window->raise();
        QCoreApplication::processEvents();
        return true;
    }

    // The number in "Skipped samples: N"; -1 without a Channels window.
    int64_t SkippedSamples() const
    {
        if (!skipped_)
            return -1;
        const QString text = skipped_->text();
        bool ok = false;
        const int64_t count = text.mid(text.lastIndexOf(' ') + 1).toLongLong(&ok);
        return ok ? count : -2;
    }

    uint32_t ShownBlock() const { return counter_ ? counter_->text().toUInt() : 0; }

    void NotePaint()
    {
        ++paints_;
        const uint32_t shown = ShownBlock();
        if (shown == lastPainted_ || Delivered.load(std::memory_order_relaxed) == 0)
            return;
        lastPainted_ = shown;
        if (lags_.size() < lags_.capacity())
            lags_.push_back(bench::ClockNanoseconds(CLOCK_MONOTONIC) - CallbackStamps[shown % StampRing].load(std::memory_order_relaxed));
    }

    // Paints in which the plot wrote only its changed pixels, where it says
    // (its "changedPixelPaints" property); -1 where it does not.
    int64_t PixelPaints() const
    {
        const QVariant count = plot_ ? plot_->property("changedPixelPaints") : QVariant();
        return count.isValid() ? count.toLongLong() : -1;
    }

    // -1 when no block has come through the library (the floor program).
    static int64_t BoardCpuNanoseconds()
    {
        const clockid_t clock = BoardThreadClock.load(std::memory_order_relaxed);
        timespec used{};
        if (clock == 0 || clock_gettime(clock, &used) != 0)
            return -1;
        return int64_t(used.tv_sec) * 1000000000 + used.tv_nsec;
    }

    void Start()
    {
        lags_.reserve(StampRing);
        lastPainted_ = ShownBlock();
        startBlock_ = lastPainted_;
        startDelivered_ = Delivered.load();
        paints_ = 0;
        chartPaints_ = 0;
        startSkipped_ = SkippedSamples();
        startPixelPaints_ = PixelPaints();
        measuring_ = true;
        startCpu_ = bench::ProcessCpuNanoseconds();
        startWindowCpu_ = bench::ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID);
        startBoardCpu_ = BoardCpuNanoseconds();
        startWall_ = bench::ClockNanoseconds(CLOCK_MONOTONIC);
        Report("start\n");
        QTimer::singleShot(EnvironmentNumber("KORVANE_PROBE_SECONDS", 20) * 1000, this, [this] { End(); });
    }

    void End()
    {
        const int64_t wall = bench::ClockNanoseconds(CLOCK_MONOTONIC) - startWall_;
        const int64_t cpu = bench::ProcessCpuNanoseconds() - startCpu_;
        const int64_t windowCpu = bench::ClockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - startWindowCpu_;
        const int64_t boardCpu = startBoardCpu_ < 0 ? -1 : BoardCpuNanoseconds() - startBoardCpu_;
        measuring_ = false;
        const bool streamed = ProgramCallback != nullptr;
        const QWidget* channels = chart_ ? chart_->window() : nullptr;
        char line[768];
        std::snprintf(line, sizeof line,
                      "end wall_ns=%lld cpu_ns=%lld window_cpu_ns=%lld board_cpu_ns=%lld blocks=%u delivered=%d paints=%u lag_p50_ns=%.0f "
                      "lag_p99_ns=%.0f lag_max_ns=%.0f backlog=%d pixel_paints=%lld plot=%dx%d chart_paints=%d skipped=%lld "
                      "skipped_before=%lld channels=%dx%d chart=%dx%d\n",
                      (long long)wall, (long long)cpu, (long long)windowCpu, (long long)boardCpu, ShownBlock() - startBlock_,
                      streamed ? int(Delivered.load() - startDelivered_) : -1, paints_, Percentile(lags_, 0.50),
                      Percentile(lags_, 0.99), Percentile(lags_, 1.0),
                      streamed ? int(Posted.load()) - int(blockEvents_) : -1,
                      startPixelPaints_ < 0 ? -1LL : (long long)(PixelPaints() - startPixelPaints_), plot_->width(), plot_->height(),
                      chart_ ? int(chartPaints_) : -1, (long long)SkippedSamples(), (long long)startSkipped_, channels ? channels->width() : 0,
                      channels ? channels->height() : 0, chart_ ? chart_->width() : 0, chart_ ? chart_->height() : 0);
        Report(line);
        QCoreApplication::exit(0);
    }

    static void Report(const std::string& text)
    {
        const int fd = EnvironmentNumber("KORVANE_PROBE_FD", -1);
        if (fd >= 0 && write(fd, text.data(), text.size()) != ssize_t(text.size()))
            std::perror("stream probe report");
    }

    bool measuring_ = false;
    // Null again once the program has destroyed it.
    QPointer<QWidget> plot_;
    QLabel* counter_ = nullptr;
    // The Channels window's parts, when it is measured too.
    QPointer<QWidget> chart_;
    QPointer<QLabel> skipped_;
    uint32_t chartPaints_ = 0;
    int64_t startSkipped_ = -1;  // shown when the measurement began
    uint32_t blockEvents_ = 0;
    uint32_t paints_ = 0;
    int64_t startPixelPaints_ = -1;
    uint32_t lastPainted_ = 0;
    uint32_t startBlock_ = 0;
    uint32_t startDelivered_ = 0;
    int64_t startCpu_ = 0;
    int64_t startWindowCpu_ = 0;
    int64_t startBoardCpu_ = -1;
    int64_t startWall_ = 0;
    std::vector<int64_t> lags_;
};

void InstallProbe() { new StreamProbe(QCoreApplication::instance()); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)

// Stands in front of the device library's function: the stream delivers to
// the wrapper, which notes the time and calls the program's callback.
extern "C" uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t device, uint32_t blockBytes, uint32_t ringBlocks,
                                                          uint32_t context, VeldoxBlockCallback callback, double* hz)
{
    using Start = decltype(&ADC_BulkContinuousCallbackStartClocked);
    static const auto library = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "ADC_BulkContinuousCallbackStartClocked"));
    if (!library)
        return 1;
    ProgramCallback = callback;
    return library(device, blockBytes, ringBlocks, context, StampingCallback, hz);
}
