// The channel view: the envelope and statistics update for one block of
// 5,120 words (16 channels scanned) against one read pass over the same
// words (their sum), in the same run; then drawing 16 channels over a 10-s
// span at 10,000 scans a second (100,000 samples a channel) into a
// 1,000 x 500 picture, as a QPainter polyline through every sample against
// the envelope columns.
#include "bench/BenchMain.h"
#include "channels/EnvelopePainter.h"

#include <QImage>
#include <QPainter>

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
    layout.scan = true;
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

BENCHMARK(BM_SumOfBlock);
BENCHMARK(BM_EnvelopeUpdate)->Args({0, 100})->Args({1, 100})->Args({0, 1000000});
BENCHMARK(BM_PaintPolyline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintEnvelope)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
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
        });
    });
}
