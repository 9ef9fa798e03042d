// The Channels window's way of drawing against the usual ways: one second
// of the board's top rate (62,500 scans a second of 16 channels, 5,120-word
// blocks), a 10-s roll span, 30 frames, into a W x 600 picture (W 1,000
// and 1,920), each way already holding a full span before the timing:
//   - ours: channels::Traces::AppendBlock of the second's blocks (envelope
//     columns and 60 s of raw history, as the window keeps) and 30 paints of
//     the window's chart (channels::ChannelChart, axes and grid included),
//     which scrolls the picture it drew and draws only the new columns;
//   - QCustomPlot: 16 line graphs fed every sample (addData of each block,
//     already sorted), adaptive sampling on, data older than the span
//     removed before each frame, the axis range rolled, a replot painted
//     into a pixmap;
//   - polyline: every sample kept as a point in a ring a span long; each
//     frame one QPainter polyline per channel through the whole span (a
//     transform maps samples and volts to pixels). A frame takes seconds, so
//     it is timed one frame (and its thirtieth of a second) at a time.
// Every way takes the same blocks in the same order and draws a frame after
// the same samples, of a busy signal and of a quiet one (Second below):
// drawing costs what it fills. QCustomPlot is GPL: it is linked into this program alone.
#include "bench/BenchMain.h"
#include "channels/ChannelChart.h"
#include "channels/EnvelopePainter.h"

#include <qcustomplot.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

namespace {

constexpr int Channels = 16;
constexpr uint64_t ScanRate = 62500;
constexpr uint64_t BlockScans = 320;  // 5,120 words
constexpr double SpanSeconds = 10;
constexpr uint64_t SpanScans = uint64_t(SpanSeconds * ScanRate);
constexpr int FramesPerSecond = 30;
constexpr int Height = 600;

// One second of noisy sines, interleaved; the stream repeats it. Busy
// (kind 1): channel c at (c + 1) x 40 Hz, so that, as with the simulated
// board's signals, most channels swing through their range within a pixel
// column of a 10-s span and the picture is mostly full-height columns.
// Quiet (kind 0): channel c at c + 1 Hz, short columns.
std::vector<uint16_t> MakeSecond(double hertz)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 30);
    std::vector<uint16_t> words(ScanRate * Channels);
    for (uint64_t s = 0; s < ScanRate; ++s)
        for (int c = 0; c < Channels; ++c)
            words[s * Channels + uint64_t(c)] = uint16_t(std::clamp(
                32768 + 20000 * std::sin(2 * M_PI * double(s) * (c + 1) * hertz / double(ScanRate)) + noise(random),
                0.0, 65535.0));
    return words;
}

const std::vector<uint16_t>& Second(int64_t kind)
{
    static const std::vector<uint16_t> seconds[2] = {MakeSecond(1), MakeSecond(40)};
    return seconds[kind != 0];
}

double Volts(uint16_t code) { return code / 3276.8 - 10; }

// Streams `frames` thirtieths of a second of the signal in blocks, calling
// block(words, firstScan, scans) for each and frame() after each thirtieth.
template <typename Block, typename Frame>
void Stream(const std::vector<uint16_t>& second, uint64_t& scan, int frames, Block&& block, Frame&& frame)
{
    for (int k = 0; k < frames; ++k) {
        // The thirtieth of the repeated second that this frame ends.
        const uint64_t f = ((scan % ScanRate) * FramesPerSecond + ScanRate - 1) / ScanRate;
        const uint64_t end = ScanRate * (f + 1) / FramesPerSecond;
        for (uint64_t at = ScanRate * f / FramesPerSecond; at < end;) {
            const uint64_t scans = std::min(BlockScans, end - at);
            block(second.data() + at * Channels, scan, scans);
            at += scans;
            scan += scans;
        }
        frame();
    }
}

QColor ChannelColor(int c) { return QColor::fromHsv(c * 22, 255, 255); }

int64_t LitPixels(const QImage& image)
{
    int64_t lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            lit += (row[x] & 0xFFFFFF) != 0;
    }
    return lit;
}

// The timed second must leave a picture with something of every channel.
bool Drawn(const QImage& image, int width) { return LitPixels(image) > int64_t(width) * 4; }

// Arg 1 picks what is timed: the whole second (0), its appends alone (1) or
// its 30 paints alone (2), the last two for information.
void BM_Ours(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int64_t part = state.range(1);
    const std::vector<uint16_t>& second = Second(state.range(2));
    channels::StreamLayout layout;
    layout.rateHz = double(ScanRate);
    layout.rangesKnown = true;
    layout.ranges.fill(channels::Range::Bipolar);
    channels::Traces traces(layout, 60 * ScanRate,
                            channels::SamplesPerColumnFor(SpanSeconds, double(ScanRate), width), size_t(width));
    // The chart's plot `width` x Height inside its axes' margins.
    channels::ChannelChart chart;
    chart.resize(width + 72, Height + 36);
    chart.SetSpanSeconds(SpanSeconds);
    chart.SetValueRange(chart::ValueRange::Bipolar10);
    chart.SetTraces(&traces);
    if (chart.PlotRect().width() != width || !chart.DrawsRing()) {
        state.SkipWithError("the chart's plot is not the picture's width, or it does not roll");
        return;
    }
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    auto block = [&](const uint16_t* words, uint64_t, uint64_t scans) {
        traces.AppendBlock(std::span<const uint16_t>(words, scans * Channels));
    };
    auto frame = [&] { chart.render(&image); };
    uint64_t scan = 0;
    Stream(second, scan, int(SpanSeconds) * FramesPerSecond, block, [] {});
    frame();
    for (auto _ : state) {
        if (part == 1)
            Stream(second, scan, FramesPerSecond, block, [] {});
        else if (part == 2)
            for (int f = 0; f < FramesPerSecond; ++f)
                frame();
        else
            Stream(second, scan, FramesPerSecond, block, frame);
    }
    if (traces.End(Channels - 1) != scan || !Drawn(image, width))
        state.SkipWithError("the traces do not hold every sample, or the picture is empty");
}

void BM_QCustomPlot(benchmark::State& state)
{
    const int width = int(state.range(0));
    const std::vector<uint16_t>& second = Second(state.range(1));
    QCustomPlot plot;
    plot.resize(width, Height);
    // A hidden widget gets no resize event, so the viewport is set here.
    plot.setViewport(QRect(0, 0, width, Height));
    plot.setBackground(Qt::black);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(0, 0, 0, 0));
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
        axis->setVisible(false);
        axis->grid()->setVisible(false);
    }
    plot.yAxis->setRange(-10, 10);
    std::array<QCPGraph*, Channels> graphs;
    for (int c = 0; c < Channels; ++c) {
        graphs[size_t(c)] = plot.addGraph();
        graphs[size_t(c)]->setPen(QPen(ChannelColor(c), 0));
        graphs[size_t(c)]->setAdaptiveSampling(true);
    }
    QVector<double> keys(BlockScans), values(BlockScans);
    QPixmap pixmap(width, Height);
    double newest = 0;
    auto block = [&](const uint16_t* words, uint64_t first, uint64_t scans) {
        keys.resize(qsizetype(scans));
        values.resize(qsizetype(scans));
        for (uint64_t s = 0; s < scans; ++s)
            keys[qsizetype(s)] = double(first + s) / double(ScanRate);
        newest = keys.back();
        for (int c = 0; c < Channels; ++c) {
            for (uint64_t s = 0; s < scans; ++s)
                values[qsizetype(s)] = Volts(words[s * Channels + uint64_t(c)]);
            graphs[size_t(c)]->addData(keys, values, true);
        }
    };
    auto trim = [&] {
        for (QCPGraph* graph : graphs)
            graph->data()->removeBefore(newest - SpanSeconds);
        plot.xAxis->setRange(newest - SpanSeconds, newest);
    };
    auto frame = [&] {
        trim();
        plot.replot(QCustomPlot::rpQueuedRefresh);
        plot.render(&pixmap);
    };
    uint64_t scan = 0;
    Stream(second, scan, int(SpanSeconds) * FramesPerSecond, block, trim);
    for (auto _ : state)
        Stream(second, scan, FramesPerSecond, block, frame);
    const int points = graphs[0]->data()->size();
    state.counters["points_per_graph"] = points;
    if (std::abs(points - int(SpanScans)) > int(BlockScans) || !Drawn(pixmap.toImage(), width))
        state.SkipWithError("QCustomPlot does not hold the span, or its picture is empty");
}

void BM_Polyline(benchmark::State& state)
{
    const int width = int(state.range(0));
    const std::vector<uint16_t>& second = Second(state.range(1));
    // Each channel's ring: point k holds sample k % SpanScans (x the
    // sample's number, y its volts).
    std::vector<std::vector<QPointF>> rings(Channels, std::vector<QPointF>(SpanScans));
    uint64_t end = 0;  // samples written to each ring
    auto block = [&](const uint16_t* words, uint64_t first, uint64_t scans) {
        for (int c = 0; c < Channels; ++c) {
            QPointF* ring = rings[size_t(c)].data();
            for (uint64_t s = 0; s < scans; ++s)
                ring[(first + s) % SpanScans] = QPointF(double(first + s), Volts(words[s * Channels + uint64_t(c)]));
        }
        end = first + scans;
    };
    QImage image(width, Height, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        image.fill(Qt::black);
        QPainter painter(&image);
        // Samples end - SpanScans .. end across the width, -10 V .. 10 V up the height.
        const double sx = width / double(SpanScans);
        painter.setTransform(QTransform(sx, 0, 0, -Height / 20.0, -double(end - SpanScans) * sx, Height / 2.0));
        const size_t oldest = end % SpanScans;  // the oldest point's slot
        for (int c = 0; c < Channels; ++c) {
            painter.setPen(QPen(ChannelColor(c), 0));
            const QPointF* ring = rings[size_t(c)].data();
            painter.drawPolyline(ring + oldest, int(SpanScans - oldest));
            if (oldest != 0) {
                painter.drawLine(ring[SpanScans - 1], ring[0]);
                painter.drawPolyline(ring, int(oldest));
            }
        }
    };
    uint64_t scan = 0;
    Stream(second, scan, int(SpanSeconds) * FramesPerSecond, block, [] {});
    for (auto _ : state)
        Stream(second, scan, 1, block, frame);
    if (!Drawn(image, width))
        state.SkipWithError("the polyline picture is empty");
}

// Args: width, [ours: what is timed,] signal (1 busy, 0 quiet).
BENCHMARK(BM_Ours)->ArgsProduct({{1000, 1920}, {0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QCustomPlot)->ArgsProduct({{1000, 1920}, {1, 0}})->Unit(benchmark::kMillisecond);
// A polyline frame takes seconds: one iteration is one frame with its
// thirtieth of a second of samples, and the summary counts 30 of them.
BENCHMARK(BM_Polyline)->ArgsProduct({{1000, 1920}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, [](const bench::Results& results) {
        using bench::Goal;
        const std::pair<const char*, const char*> signalKinds[] = {{"/1", "busy"}, {"/0", "quiet"}};
        std::vector<bench::Ratio> rows;
        for (const auto& [kind, signal] : signalKinds)
            for (const char* width : {"1000", "1920"}) {
                const std::string w = std::string("/") + width;
                const std::string ours = "BM_Ours" + w + "/0" + kind;
                const std::string label = std::string("A second, 10 s, ") + width + " px, " + signal + ": ";
                rows.push_back({label + "QCustomPlot / ours", "BM_QCustomPlot" + w + kind, ours, Goal::AtLeast, 5});
                rows.push_back({label + "  ours: the appends alone / all", "BM_Ours" + w + "/1" + kind, ours});
                rows.push_back({label + "  ours: the 30 paints alone / all", "BM_Ours" + w + "/2" + kind, ours});
            }
        bench::PrintRatios(results, rows);
        std::printf("\nCPU time a second of stream (30 frames)          ours   QCustomPlot      polyline   better / ours\n");
        for (const auto& [kind, signal] : signalKinds)
            for (const char* width : {"1000", "1920"}) {
                const std::string w = std::string("/") + width;
                const double ours = results.Time("BM_Ours" + w + "/0" + kind);
                const double custom = results.Time("BM_QCustomPlot" + w + kind);
                const double polyline = FramesPerSecond * results.Time("BM_Polyline" + w + kind);
                const double better = std::min(custom, polyline);
                const std::string label = std::string(width) + " px, " + signal;
                std::printf("%-16s %28s %13s %13s %8.2fx (target >= 5x) %s\n", label.c_str(),
                            bench::FormatNanoseconds(ours).c_str(), bench::FormatNanoseconds(custom).c_str(),
                            bench::FormatNanoseconds(polyline).c_str(), better / ours,
                            better != better ? "not run" : better / ours >= 5 ? "met" : "MISSED");
            }
    });
}
