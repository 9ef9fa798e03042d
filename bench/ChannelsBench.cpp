// The channel view: the envelope and statistics update for one block of
// 5,120 words (16 channels scanned) against one read pass over the same
// words (their sum), in the same run; then drawing 16 channels over a 10-s
// span at 10,000 scans a second (100,000 samples a channel) into a
// 1,000 x 500 picture, as a QPainter polyline through every sample against
// the envelope columns; the columns of 16 channels across 1,920 pixels
// written into the picture against the lines QPainter drew them as before;
// and the Channels window's frame (a 27th of a second's blocks taken from
// the feed, and the chart painted) at every span, at the top rate and at
// 10,000 Hz, with steady signals and with full-range noise.
#include "bench/BenchMain.h"
#include "channels/ChannelFeed.h"
#include "channels/ChannelsWindow.h"
#include "channels/EnvelopePainter.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QVector>

#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr uint32_t BlockWords = 5120;
constexpr int Width = 1000;
constexpr int Height = 500;
constexpr double Rate = 10000;
constexpr uint64_t SpanSamples = 100000;  // 10 s a channel

channels::StreamLayout Layout()
{
    channels::StreamLayout layout;
    layout.rateHz = Rate;
    layout.rangesKnown = true;
    layout.ranges.fill(channels::Range::Bipolar);
    return layout;
}

// Noisy sines, a different one per channel, as interleaved scans.
std::vector<uint16_t> Signal(uint64_t scans)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 30);
    std::vector<uint16_t> words(scans * 16);
    for (uint64_t s = 0; s < scans; ++s)
        for (int c = 0; c < 16; ++c)
            words[s * 16 + uint64_t(c)] = uint16_t(std::clamp(
                32768 + 20000 * std::sin(double(s) * (c + 1) * 2e-4) + noise(random), 0.0, 65535.0));
    return words;
}

// The floor: one read pass over the block's words.
void BM_SumOfBlock(benchmark::State& state)
{
    const std::vector<uint16_t> block = Signal(BlockWords / 16);
    for (auto _ : state) {
        const uint16_t* words = block.data();
        benchmark::DoNotOptimize(words);
        uint64_t sum = std::accumulate(words, words + BlockWords, uint64_t(0));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlockWords * 2);
}

// Arg 0: columns and statistics alone (0) or with 60 s of raw history (1);
// arg 1: samples a column. 100 is a 10-s span over 1,000 columns, so a
// block's 320 scans cross three or four column edges; 1,000,000 never does.
void BM_EnvelopeUpdate(benchmark::State& state)
{
    const std::vector<uint16_t> block = Signal(BlockWords / 16);
    const uint64_t history = state.range(0) ? uint64_t(60 * Rate) : 0;
    channels::Traces traces(Layout(), history, state.range(1), Width);
    for (auto _ : state) {
        traces.AppendBlock(block);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BlockWords * 2);
}

// Every sample as a polyline point; the points are made outside the timing,
// so only the drawing is measured.
void BM_PaintPolyline(benchmark::State& state)
{
    const std::vector<uint16_t> words = Signal(SpanSamples);
    std::vector<std::vector<QPointF>> lines(16, std::vector<QPointF>(SpanSamples));
    for (uint64_t s = 0; s < SpanSamples; ++s)
        for (int c = 0; c < 16; ++c)
            lines[size_t(c)][s] = QPointF(double(s) * Width / SpanSamples, Height - words[s * 16 + uint64_t(c)] * Height / 65536.0);
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int c = 0; c < 16; ++c) {
            painter.setPen(QColor::fromHsv(c * 22, 255, 255));
            painter.drawPolyline(lines[size_t(c)].data(), int(SpanSamples));
        }
    }
}

void BM_PaintEnvelope(benchmark::State& state)
{
    const std::vector<uint16_t> words = Signal(SpanSamples);
    channels::Traces traces(Layout(), 0, SpanSamples / Width, Width);
    traces.AppendBlock(words);
    channels::EnvelopePainter envelope;
    const chart::ChartArea area{QRectF(0, 0, Width, Height), -10, 10, double(SpanSamples)};
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        for (int c = 0; c < 16; ++c)
            envelope.Paint(image, QColor::fromHsv(c * 22, 255, 255), traces, c, area);
    }
}

// 16 channels of 1,920 columns across a 1,920 x 1,000 picture, each column
// from its minimum to its maximum joined to the one before. Arg: 0, slow
// sines (short columns); 1, full-range noise (columns the plot's height).
struct ColumnTraces {
    struct Column {
        double low = 0;
        double high = 0;
        bool empty = false;
    };
    static constexpr int Columns = 1920;
    static constexpr int Rows = 1000;
    std::vector<std::vector<Column>> channels;

    explicit ColumnTraces(bool noise)
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> full(-10, 10);
        for (int c = 0; c < 16; ++c) {
            std::vector<Column> columns(Columns);
            for (int k = 0; k < Columns; ++k) {
                if (noise) {
                    const double a = full(random);
                    const double b = full(random);
                    columns[size_t(k)] = {std::min(a, b), std::max(a, b)};
                } else {
                    const double v = 6 * std::sin(k * (c + 1) * 0.003) + c * 0.2 - 1.5;
                    columns[size_t(k)] = {v - 0.02, v + 0.02};
                }
            }
            channels.push_back(std::move(columns));
        }
    }
};

void BM_ColumnsAsRuns(benchmark::State& state)
{
    const ColumnTraces traces(state.range(0) != 0);
    QImage image(ColumnTraces::Columns, ColumnTraces::Rows, QImage::Format_RGB32);
    const chart::ChartArea area{QRectF(0, 0, ColumnTraces::Columns, ColumnTraces::Rows), -10, 10, 0};
    chart::ColumnPainter painter;
    for (auto _ : state) {
        image.fill(Qt::black);
        for (int c = 0; c < 16; ++c)
            painter.PaintValueColumns<ColumnTraces::Column>(image, QColor::fromHsv(c * 22, 255, 255),
                                                            traces.channels[size_t(c)], area);
        benchmark::ClobberMemory();
    }
}

// The same columns as QPainter lines, as both windows drew them before.
void BM_ColumnsAsLines(benchmark::State& state)
{
    const ColumnTraces traces(state.range(0) != 0);
    QImage image(ColumnTraces::Columns, ColumnTraces::Rows, QImage::Format_RGB32);
    const double perValue = ColumnTraces::Rows / 20.0;
    QVector<QLineF> lines;
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int c = 0; c < 16; ++c) {
            painter.setPen(QPen(QColor::fromHsv(c * 22, 255, 255), 0));
            lines.clear();
            double previousTop = 0;
            double previousBottom = 0;
            for (int k = 0; k < ColumnTraces::Columns; ++k) {
                const ColumnTraces::Column& column = traces.channels[size_t(c)][size_t(k)];
                const double top = ColumnTraces::Rows - (column.high + 10) * perValue;
                const double bottom = ColumnTraces::Rows - (column.low + 10) * perValue;
                const double joinedTop = k > 0 ? std::min(top, previousBottom) : top;
                const double joinedBottom = k > 0 ? std::max(bottom, previousTop) : bottom;
                lines.append(QLineF(k + 0.5, joinedTop - 0.5, k + 0.5, joinedBottom + 0.5));
                previousTop = top;
                previousBottom = bottom;
            }
            painter.drawLines(lines);
        }
    }
}

// The Channels window at 1,920 x 1,080, its stream of 16 channels running
// for 60 s before the timing: each iteration offers a 27th of a second's
// 5,120-word blocks to the feed, drains them into the traces (as the
// window's timer does 27 times a second) and paints the chart. Args: the
// span's place in the window's list (0: 1 ms ... 6: 60 s), the rate, and
// the signal (0: steady noisy sines; 1: full-range noise on every channel).
constexpr const char* SpanLabels[] = {"1 ms", "10 ms", "100 ms", "1 s", "10 s", "30 s", "60 s"};

void BM_ChannelsFrame(benchmark::State& state)
{
    const double rate = double(state.range(1));
    const bool noise = state.range(2) != 0;
    // A second of words, offered again and again.
    std::vector<uint16_t> second;
    if (noise) {
        std::mt19937 random(9);
        second.resize(size_t(rate) * 16);
        for (uint16_t& word : second)
            word = uint16_t(random());
    } else {
        second = Signal(uint64_t(rate));
    }
    channels::ChannelFeed feed(uint64_t(1) << 22, 4096);
    channels::ChannelsWindow window(feed);
    // 1,920 x 1,080 device pixels, at whatever scale factor the run has.
    const double scale = std::max(1.0, qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
    window.resize(int(1920 / scale), int(1080 / scale));
    window.show();
    QApplication::processEvents();
    channels::StreamLayout layout = Layout();
    layout.rateHz = rate;
    window.SetStream(layout);
    auto* spans = window.findChild<QComboBox*>("SpanBox");
    spans->setCurrentIndex(int(state.range(0)));
    uint64_t offered = 0;  // words, from the start of the stream
    const auto offer = [&](uint64_t words) {
        const uint64_t end = offered + words;
        while (offered + BlockWords <= end) {
            const uint64_t at = offered % second.size();
            std::vector<uint16_t> block(BlockWords);
            for (uint32_t k = 0; k < BlockWords; ++k)
                block[k] = second[(at + k) % second.size()];
            feed.OfferBlock(block.data(), BlockWords, offered / BlockWords);
            offered += BlockWords;
            if (offered % (BlockWords * 256) == 0)
                window.Drain();
        }
        window.Drain();
    };
    offer(uint64_t(rate) * 16 * 60);
    QApplication::processEvents();
    const uint64_t perFrame = uint64_t(rate * 16 / 27);
    uint64_t due = 0;
    // Arg 3 (when given): every frame a full redraw instead, as a new range
    // (or a resize, a channel shown or hidden) asks for.
    const bool redraw = state.range(3) != 0;
    int frame = 0;
    for (auto _ : state) {
        if (redraw) {
            window.Chart()->SetTypedValues(-10 - 0.01 * (++frame % 2), 10);
        } else {
            due += perFrame;
            offer(due - (offered - uint64_t(rate) * 16 * 60));
        }
        window.Chart()->repaint();
        QApplication::processEvents();
    }
    if (const char* folder = std::getenv("KORVANE_BENCH_FRAMES"))
        window.grab().save(QString("%1/frame-%2-%3-%4.png")
                               .arg(folder)
                               .arg(state.range(0))
                               .arg(state.range(1))
                               .arg(state.range(2)));
    state.SetLabel(SpanLabels[state.range(0)]);
    state.counters["skipped"] = double(feed.SkippedSamples());
}

void FrameArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t rate : {62500, 10000})
        for (int64_t signal : {0, 1})
            for (int64_t span = 0; span < int64_t(std::size(SpanLabels)); ++span)
                benchmark->Args({span, rate, signal, 0});
    // The full redraw of the 10-s and 60-s pictures at the top rate.
    for (int64_t signal : {0, 1})
        for (int64_t span : {4, 6})
            benchmark->Args({span, 62500, signal, 1});
}

BENCHMARK(BM_SumOfBlock);
BENCHMARK(BM_EnvelopeUpdate)->Args({0, 100})->Args({1, 100})->Args({0, 1000000});
BENCHMARK(BM_PaintPolyline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintEnvelope)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnsAsRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnsAsLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelsFrame)->Apply(FrameArguments)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    // A screen that holds the window at 1,920 x 1,080.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(bench::LargeOffscreenPlatform()));
    return bench::Main(argc, argv, [](const bench::Results& results) {
        using bench::Goal;
        bench::PrintRatios(results, {
            {"Block of 5,120 words: envelope + statistics / sum of the words", "BM_EnvelopeUpdate/0/100",
             "BM_SumOfBlock", Goal::AtMost, 2.0},
            {"  the same, one column for the whole block / sum", "BM_EnvelopeUpdate/0/1000000", "BM_SumOfBlock",
             Goal::AtMost, 2.0},
            {"  the same with 60 s of raw history kept / sum", "BM_EnvelopeUpdate/1/100", "BM_SumOfBlock",
             Goal::None},
            {"16 channels, 10 s, 1,000 px: polyline of every sample / envelope", "BM_PaintPolyline",
             "BM_PaintEnvelope", Goal::AtLeast, 5.0},
            {"16 x 1,920 columns, steady signals: as QPainter lines / written into the picture",
             "BM_ColumnsAsLines/0", "BM_ColumnsAsRuns/0", Goal::AtLeast, 1.0},
            {"  the same, full-range noise", "BM_ColumnsAsLines/1", "BM_ColumnsAsRuns/1", Goal::AtLeast, 1.0},
        });
        // The window's frame at every span: against one 30-Hz frame, and
        // against the frame at the 10-s span at the top rate with the
        // steady signals.
        std::vector<bench::Ratio> frames;
        const std::string reference = "BM_ChannelsFrame/4/62500/0/0";
        for (int64_t rate : {62500, 10000})
            for (int64_t signal : {0, 1})
                for (int64_t span = 0; span < int64_t(std::size(SpanLabels)); ++span) {
                    const std::string name = "BM_ChannelsFrame/" + std::to_string(span) + "/" +
                                             std::to_string(rate) + "/" + std::to_string(signal) + "/0";
                    frames.push_back({std::string("Frame, ") + SpanLabels[span] + ", " + std::to_string(rate) +
                                          " Hz, " + (signal ? "noise" : "sines") + " / the 10-s top-rate frame",
                                      name, reference, Goal::None});
                }
        bench::PrintRatios(results, frames);
    });
}
