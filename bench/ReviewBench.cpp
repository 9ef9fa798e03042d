// The review's recording view on files of 10^4 and 10^6 blocks of 1,024
// bytes (512 words, 16 channels at 62,500 ticks a second: 5.1 s and 512 s),
// made here with their overview built into a cache of the run's own:
// - a pan step and a zoom step (Columns of 16 channels x 1,920 columns)
//   against the floor of drawing the same envelope columns from memory,
//   at a span of 32,768 ticks (read from the samples) on both files and at
//   a span of 3.2 M ticks (read from overview rows) on the large one;
// - opening a file and its whole view;
// - BuildOverview against a plain read of the same /samples.
#include "bench/BenchMain.h"
#include "record/RecordingFile.h"
#include "review/RecordingView.h"
#include "review/ReviewWindow.h"

#include <hdf5.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr double Rate = 62500;
constexpr uint32_t BlockWords = 512;
constexpr int Columns = 1920;
constexpr int Height = 600;
constexpr double NearSpan = 32768 / Rate;     // 273 words a column: the samples
constexpr double FarSpan = 3'200'000 / Rate;  // 26,667 words a column: overview rows

std::string& Folder()
{
    static std::string folder = [] {
        char pattern[] = "/tmp/korvane-review-bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder in /tmp");
        return std::string(pattern);
    }();
    return folder;
}

// Noisy sines, one per channel, tiled from one stretch of 2^20 words.
const std::vector<uint16_t>& Pattern()
{
    static const std::vector<uint16_t> words = [] {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0, 30);
        std::vector<uint16_t> w(size_t(1) << 20);
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = uint16_t(std::clamp(32768 + 20000 * std::sin(double(i / 16) * double(i % 16 + 1) * 3e-5) +
                                           noise(random),
                                       0.0, 65535.0));
        return w;
    }();
    return words;
}

// The recording of `blocks` blocks of `blockWords` words, written once per
// run; without an overview of its own, as an earlier recording or another
// program's.
std::string Recording(uint64_t blocks, bool overview = true, uint32_t blockWords = BlockWords)
{
    const std::string path = Folder() + "/blocks-" + std::to_string(blocks) +
                             (blockWords == BlockWords ? "" : "x" + std::to_string(blockWords)) +
                             (overview ? "" : "-bare") + ".h5";
    if (std::filesystem::exists(path))
        return path;
    std::string error;
    auto file = record::RecordingFile::Create(path, {"bench", "", 0, ":1TO1:"}, record::Compression::None,
                                              record::Existing::Refuse, error, {}, overview);
    if (!file)
        throw std::runtime_error(error);
    file->SetDurable(false);
    record::StreamInfo stream{Rate, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x15, 0xF0, 0, 0}, {}, true, ""};
    stream.ranges.fill(1);
    file->WriteStream(0, 0, stream, 0);
    const uint64_t batch = Pattern().size() / blockWords;  // blocks a write: one tile of the pattern
    std::vector<record::BlockRow> rows(batch);
    const int64_t period = int64_t(1e9 * blockWords / 16 / Rate);
    for (uint64_t first = 0; first < blocks; first += batch) {
        const uint64_t count = std::min(batch, blocks - first);
        rows.resize(count);
        for (uint64_t b = 0; b < count; ++b)
            rows[b] = {first + b + 1, 0, blockWords, 0, int64_t(first + b + 1) * period, 0};
        const std::span<const uint16_t> words(Pattern().data(), count * blockWords);
        if (!file->Append(rows, words, {}) || !file->Flush())
            throw std::runtime_error(file->Error());
    }
    if (!file->Close())
        throw std::runtime_error(file->Error());
    return path;
}

void UseCache(const std::string& name) { setenv("XDG_CACHE_HOME", (Folder() + "/" + name).c_str(), 1); }

// A view of the recording of `blocks` blocks with its overview at hand.
review::RecordingView& View(uint64_t blocks)
{
    static std::map<uint64_t, std::unique_ptr<review::RecordingView>> views;
    auto& view = views[blocks];
    if (!view) {
        UseCache("cache");
        std::string error;
        view = review::RecordingView::Open(Recording(blocks), error);
        if (!view || (!view->HasOverview() && !view->BuildOverview({}, error)))
            throw std::runtime_error(error);
    }
    return *view;
}

using Envelopes = std::array<std::vector<review::Column>, 16>;

void AllColumns(review::RecordingView& view, double from, double span, Envelopes& out)
{
    for (int channel = 0; channel < 16; ++channel) {
        out[size_t(channel)].resize(Columns);
        view.Columns(channel, from, span / Columns, out[size_t(channel)]);
    }
}

// The floor: the columns drawn from memory as the window draws them, a
// vertical line per column from its minimum to its maximum, joined to the
// column before.
void BM_DrawColumns(benchmark::State& state)
{
    Envelopes columns;
    AllColumns(View(10000), 1.0, NearSpan, columns);
    QImage image(Columns, Height, QImage::Format_ARGB32_Premultiplied);
    std::vector<QLineF> lines;
    lines.reserve(2 * Columns);
    auto y = [](double volts) { return Height / 2 - volts * (Height / 20.0); };
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int c = 0; c < 16; ++c) {
            lines.clear();
            const auto& channel = columns[size_t(c)];
            for (int x = 0; x < Columns; ++x) {
                const review::Column& column = channel[size_t(x)];
                if (column.empty)
                    continue;
                lines.emplace_back(x, y(column.low), x, y(column.high));
                if (x > 0 && !channel[size_t(x) - 1].empty)
                    lines.emplace_back(x - 1, y(channel[size_t(x) - 1].high), x, y(column.low));
            }
            painter.setPen(QColor::fromHsv(c * 22, 255, 255));
            painter.drawLines(lines.data(), int(lines.size()));
        }
    }
}

// Arg 0: blocks; arg 1: the span shown in ticks. Each step moves the view on
// by a tenth of its span, back to the start after 40 steps.
void BM_PanStep(benchmark::State& state)
{
    review::RecordingView& view = View(uint64_t(state.range(0)));
    const double span = double(state.range(1)) / Rate;
    Envelopes columns;
    int step = 0;
    AllColumns(view, 0.5, span, columns);
    for (auto _ : state) {
        step = (step + 1) % 40;
        AllColumns(view, 0.5 + step * span / 10, span, columns);
    }
}

// Each step zooms by 1.25 about the same time, in for eight steps, then out.
void BM_ZoomStep(benchmark::State& state)
{
    review::RecordingView& view = View(uint64_t(state.range(0)));
    const double span = double(state.range(1)) / Rate, centre = 0.5 + span;
    Envelopes columns;
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 16;
        const double shown = span * std::pow(1.25, -(step < 8 ? step : 16 - step));
        AllColumns(view, centre - shown / 2, shown, columns);
    }
}

// Opening the file (its /blocks read whole for the time line) and drawing
// its whole length.
void BM_OpenWholeView(benchmark::State& state)
{
    const std::string path = Recording(uint64_t(state.range(0)));
    View(uint64_t(state.range(0)));  // the cache exists
    UseCache("cache");
    Envelopes columns;
    for (auto _ : state) {
        std::string error;
        auto view = review::RecordingView::Open(path, error);
        if (!view || !view->HasOverview()) {
            state.SkipWithError("no view with an overview");
            return;
        }
        AllColumns(*view, 0, view->EndSeconds(), columns);
    }
}

// The overview of the large file built into an empty cache.
void BM_BuildOverview(benchmark::State& state)
{
    const std::string path = Recording(uint64_t(state.range(0)), false);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(Folder() + "/build-cache");
        UseCache("build-cache");
        std::string error;
        auto view = review::RecordingView::Open(path, error);
        state.ResumeTiming();
        if (!view || !view->BuildOverview({}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    UseCache("cache");
}

// The floor of building it: /samples read in pieces of 4 M words with HDF5's
// defaults (through its chunk cache), nothing more.
void BM_PlainRead(benchmark::State& state)
{
    const std::string path = Recording(uint64_t(state.range(0)), false);
    std::vector<uint16_t> words(size_t(1) << 22);
    for (auto _ : state) {
        const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT);
        const hid_t samples = H5Dopen2(file, "samples", H5P_DEFAULT);
        const hid_t space = H5Dget_space(samples);
        hsize_t total = 0;
        H5Sget_simple_extent_dims(space, &total, nullptr);
        for (hsize_t first = 0; first < total; first += words.size()) {
            hsize_t count = std::min<hsize_t>(words.size(), total - first);
            const hid_t memory = H5Screate_simple(1, &count, nullptr);
            H5Sselect_hyperslab(space, H5S_SELECT_SET, &first, nullptr, &count, nullptr);
            H5Dread(samples, H5T_NATIVE_UINT16, memory, space, H5P_DEFAULT, words.data());
            H5Sclose(memory);
            benchmark::DoNotOptimize(words.data());
        }
        H5Sclose(space);
        H5Dclose(samples);
        H5Fclose(file);
    }
}

// The review window at 1,920 x 1,080 on a recording, each step as a user
// takes it with the keys (Right, then Left: a pan by a tenth of the span;
// +, then -: a zoom by 1.25, eight in and eight out), then the statistics
// of the span and the chart's paint. Arg 0: the file (0: 10^6 blocks of
// 512 words, 512 s; 1: 300 s at the top rate in the panel's blocks of
// 5,120 words); arg 1: the span in ticks (0: the whole file); arg 2: 0 pan,
// 1 zoom. Arg 3: 1 with every value range Auto (a pan may then find new
// extremes), 0 with the inputs' range.
void BM_WindowStep(benchmark::State& state)
{
    const std::string path = state.range(0) == 1 ? Recording(58594, true, 5120) : Recording(1000000);
    UseCache("cache");
    std::string error;
    auto view = review::RecordingView::Open(path, error);
    if (!view || (!view->HasOverview() && !view->BuildOverview({}, error))) {
        state.SkipWithError(error.c_str());
        return;
    }
    review::ReviewWindow window(
        std::move(view), [path](std::string& why) { return review::RecordingView::Open(path, why); }, "bench");
    window.resize(1920, 1080);
    window.show();
    QApplication::processEvents();
    review::RecordingChart* chart = window.Chart();
    chart->SetValueRange(state.range(3) != 0 ? chart::ValueRange::Auto : chart::ValueRange::Bipolar10);
    const double end = window.View().EndSeconds();
    const double span = state.range(1) == 0 ? end : double(state.range(1)) / Rate;
    const double from = state.range(1) == 0 ? 0 : std::min(1.0, end - 3 * span);
    chart->ShowTimes(from, from + span);
    window.UpdateStatistics();
    chart->repaint();
    QApplication::processEvents();
    const bool zoom = state.range(2) != 0;
    int step = 0;
    for (auto _ : state) {
        const int phase = step++ % (zoom ? 16 : 20);
        const Qt::Key key = zoom ? (phase < 8 ? Qt::Key_Plus : Qt::Key_Minus) : (phase < 10 ? Qt::Key_Right : Qt::Key_Left);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(chart, &press);
        window.UpdateStatistics();
        chart->repaint();
        QApplication::processEvents();
    }
    state.SetLabel(chart->size().width() >= 1700 ? "" : "window smaller than 1,920 x 1,080");
}

BENCHMARK(BM_DrawColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Args({10000, 32768})->Args({1000000, 32768})->Args({1000000, 3200000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)->Args({10000, 32768})->Args({1000000, 32768})->Args({1000000, 3200000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWholeView)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOverview)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStep)
    ->ArgsProduct({{0, 1}, {32768, 3200000, 0}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // A screen that holds the window at 1,920 x 1,080.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(bench::LargeOffscreenPlatform()));
    const int status = bench::Main(argc, argv, [](const bench::Results& results) {
        using bench::Goal;
        bench::PrintRatios(results, {
            {"Pan step, 16 x 1,920 columns of 32,768 ticks, 10^4 blocks / drawing them", "BM_PanStep/10000/32768",
             "BM_DrawColumns", Goal::AtMost, 2.0},
            {"  the same on 10^6 blocks / drawing them", "BM_PanStep/1000000/32768", "BM_DrawColumns", Goal::AtMost,
             2.0},
            {"  the same, 10^6 blocks / 10^4 blocks", "BM_PanStep/1000000/32768", "BM_PanStep/10000/32768",
             Goal::AtMost, 1.2},
            {"  3.2 M ticks from overview rows, 10^6 blocks / drawing them", "BM_PanStep/1000000/3200000",
             "BM_DrawColumns", Goal::AtMost, 2.0},
            {"Zoom step, 32,768 ticks, 10^4 blocks / drawing them", "BM_ZoomStep/10000/32768", "BM_DrawColumns",
             Goal::AtMost, 2.0},
            {"  the same on 10^6 blocks / drawing them", "BM_ZoomStep/1000000/32768", "BM_DrawColumns", Goal::AtMost,
             2.0},
            {"  the same, 10^6 blocks / 10^4 blocks", "BM_ZoomStep/1000000/32768", "BM_ZoomStep/10000/32768",
             Goal::AtMost, 1.2},
            {"  3.2 M ticks from overview rows, 10^6 blocks / drawing them", "BM_ZoomStep/1000000/3200000",
             "BM_DrawColumns", Goal::AtMost, 2.0},
            {"Open and the whole view, 10^6 blocks / 10^4 blocks", "BM_OpenWholeView/1000000", "BM_OpenWholeView/10000",
             Goal::None},
            {"BuildOverview of 10^6 blocks / a plain read of its /samples", "BM_BuildOverview/1000000",
             "BM_PlainRead/1000000", Goal::AtMost, 1.5},
        });
    });
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return status;
}
