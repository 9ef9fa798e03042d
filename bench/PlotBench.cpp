// Live plot, one new 5,120-word block per iteration, at the design paint area
// (436 x 764) and at 1920 x 1080. The live plot's work per block is
// WMBlockReady (clear the last dots, draw the new ones into PlotBitmap, the
// counter and every 16th block the dump) plus the paint event that puts
// PlotBitmap on the screen (the one copy of the picture); both are measured,
// and their sum is compared, in the same run, against
//   - the floor: one copy of the bitmap's bytes;
//   - the plain way: a fill of the whole bitmap plus that copy;
//   - the usual Qt way: a QImage filled black, the dots drawn with
//     QPainter::drawPoint in the channel colours, then drawn onto a second
//     image;
//   - QCustomPlot: 16 graphs of dots, no lines, axes or margins, setData and
//     a replot, painted into a pixmap of the same size (and, for
//     information, its leanest path: one draw straight into the pixmap).
// The blocks are the simulated board's samples. Every variant is checked
// once against the picture the plot's rules give before it is timed.
#include "app/MainForm.h"
#include "bench/BenchMain.h"
#include "blocks/BlockHandOff.h"
#include "blocks/LivePlot.h"
#include "veldox_sim.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BlockWords = 5120;
constexpr size_t BlockVariety = 16;

// Blocks as the simulated board delivers them in a stream at its defaults.
const std::vector<std::vector<uint16_t>>& Blocks()
{
    static const auto blocks = [] {
        std::vector<std::vector<uint16_t>> made;
        for (size_t k = 0; k < BlockVariety; ++k)
            made.push_back(veldox_sim::SynthesizeBlock(0, k * BlockWords, BlockWords));
        return made;
    }();
    return blocks;
}

// Row of sample `s` on a plot `height` rows high, as the live plot places it.
int Row(uint16_t s, float scale) { return int(std::nearbyint(double(uint16_t(~s)) * double(scale))); }

float Scale(int height) { return float((height - 1) / 65535.0); }

// The picture a block must give: black, one dot per column.
std::vector<uint32_t> Reference(const std::vector<uint16_t>& block, int width, int height)
{
    std::vector<uint32_t> picture(size_t(width) * size_t(height), 0);
    const float scale = Scale(height);
    const int columns = std::min(int(block.size()), width);
    for (int i = 0; i < columns; ++i)
        picture[size_t(Row(block[size_t(i)], scale)) * size_t(width) + size_t(i)] =
            LivePlot::ChannelColors[size_t(15 - (i & 15))];
    return picture;
}

bool SameAs(const QImage& image, const std::vector<uint32_t>& reference)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) != reference[size_t(y) * size_t(image.width()) + size_t(x)])
                return false;
    }
    return true;
}

int64_t NonBlackPixels(const QImage& image)
{
    int64_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (row[x] & 0x00FFFFFFu) != 0;
    }
    return count;
}

// Resizes the shown form until MainPaint's client area is width x height.
bool SizePaintArea(TMainForm& form, int width, int height)
{
    form.show();
    for (int attempt = 0; attempt < 5; ++attempt) {
        QCoreApplication::processEvents();
        const QSize area = form.MainPaint->ClientRect().size();
        if (area == QSize(width, height))
            return true;
        form.resize(form.size() + QSize(width, height) - area);
    }
    return false;
}

// Makes `block` the latest block, as BlockCallback does, without the post:
// the loops run the handler themselves. Timed with the handler (a 10 KB copy
// under the lock, about 1 us).
void NewBlock(const std::vector<uint16_t>& block)
{
    BlockHandOff::Instance().Store(block.data(), uint32_t(block.size() * 2));
}

// A shown form whose plot area is width x height and shows blocks[1];
// false (and the benchmark skipped) when that cannot be had.
bool PlotReady(benchmark::State& state, TMainForm& form)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    if (!SizePaintArea(form, width, height)) {
        state.SkipWithError("the paint area cannot be given this size");
        return false;
    }
    const auto& blocks = Blocks();
    // The first block takes the re-size branch; the check runs on the clearing one.
    for (size_t k = 0; k < 2; ++k) {
        NewBlock(blocks[k]);
        form.MainPaint->WMBlockReady();
    }
    const std::vector<uint32_t> reference = Reference(blocks[1], width, height);
    if (!SameAs(form.MainPaint->PlotBitmap.Image(), reference)) {
        state.SkipWithError("the plot's bitmap does not hold the block's picture");
        return false;
    }
    if (!SameAs(form.MainPaint->grab().toImage(), reference)) {
        state.SkipWithError("the plot's paint does not show the block's picture");
        return false;
    }
    return true;
}

void WMBlockReadyLoop(benchmark::State& state, bool resizeEveryBlock)
{
    TMainForm form;
    if (!PlotReady(state, form))
        return;
    const auto& blocks = Blocks();
    size_t k = 0;
    for (auto _ : state) {
        NewBlock(blocks[k++ % BlockVariety]);
        if (resizeEveryBlock)
            form.MainPaint->SetResizePending(true);
        form.MainPaint->WMBlockReady();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
}

void BM_WMBlockReady(benchmark::State& state) { WMBlockReadyLoop(state, false); }

// With the re-size flag never cleared: the bitmap is made anew for each block.
void BM_WMBlockReadyResizingEachBlock(benchmark::State& state) { WMBlockReadyLoop(state, true); }

// The paint that follows each block: the plot's paint event drawing
// PlotBitmap into the window's backing store, with Qt's repaint around it,
// on the offscreen platform.
void BM_PaintEvent(benchmark::State& state)
{
    TMainForm form;
    if (!PlotReady(state, form))
        return;
    for (auto _ : state)
        form.MainPaint->repaint();
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
}

// A block as the window handles it: WMBlockReady, then the paint that its
// own update asks for (only the bands of rows the block changed), with Qt's
// repaint and the backing store's flush around it.
void BM_BlockAndItsPaint(benchmark::State& state)
{
    TMainForm form;
    if (!PlotReady(state, form))
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const auto& blocks = Blocks();
    size_t k = 0;
    for (auto _ : state) {
        NewBlock(blocks[k++ % BlockVariety]);
        form.MainPaint->WMBlockReady();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
}

// One copy of the bitmap's bytes (the floor), after a fill of the whole
// bitmap when `fillFirst` (the plain way: redraw everything).
void CopyLoop(benchmark::State& state, bool fillFirst)
{
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint32_t> bitmap(bytes / 4, 0), screen(bytes / 4);
    benchmark::DoNotOptimize(bitmap.data());
    benchmark::DoNotOptimize(screen.data());
    for (auto _ : state) {
        if (fillFirst) {
            std::memset(bitmap.data(), 0, bytes);
            benchmark::ClobberMemory();
        }
        std::memcpy(screen.data(), bitmap.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_CopyFloor(benchmark::State& state) { CopyLoop(state, false); }
void BM_FillAndCopy(benchmark::State& state) { CopyLoop(state, true); }

void BM_QPainter(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    QImage image(width, height, QImage::Format_RGB32);
    QImage screen(width, height, QImage::Format_RGB32);
    std::array<QPen, 16> pens;
    for (size_t c = 0; c < 16; ++c)
        pens[c] = QPen(QColor::fromRgb(LivePlot::ChannelColors[c]), 1);
    const float scale = Scale(height);
    const auto& blocks = Blocks();
    const int columns = std::min(int(BlockWords), width);

    auto draw = [&](const std::vector<uint16_t>& block) {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (int i = 0; i < columns; ++i) {
            painter.setPen(pens[size_t(15 - (i & 15))]);
            painter.drawPoint(i, Row(block[size_t(i)], scale));
        }
        painter.end();
        QPainter onScreen(&screen);
        onScreen.drawImage(0, 0, image);
    };
    draw(blocks[1]);
    if (!SameAs(screen, Reference(blocks[1], width, height))) {
        state.SkipWithError("QPainter's picture differs from the plot's");
        return;
    }

    size_t k = 0;
    for (auto _ : state)
        draw(blocks[k++ % BlockVariety]);
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}

// How the QCustomPlot picture reaches the pixmap.
enum class CustomPlotPath {
    // replot() into the plot's own buffers, then the plot painted onto the
    // pixmap as its paint event does on screen.
    ReplotAndPaint,
    // One draw straight into the pixmap (toPainter): its leanest path.
    ToPainter,
};

void CustomPlotLoop(benchmark::State& state, CustomPlotPath path)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    QCustomPlot plot;
    plot.resize(width, height);
    // A hidden widget gets no resize event, so the viewport is set here.
    plot.setViewport(QRect(0, 0, width, height));
    plot.setBackground(Qt::black);
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.axisRect()->setAutoMargins(QCP::msNone);
    plot.axisRect()->setMargins(QMargins(0, 0, 0, 0));
    for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
        axis->setVisible(false);
        axis->grid()->setVisible(false);
    }
    // Column i at pixel i, value 0 on the bottom row and 65535 on the top one.
    plot.xAxis->setRange(0, width);
    plot.yAxis->setRange(0, 65535.0 * height / std::max(1, height - 1));
    std::array<QCPGraph*, 16> graphs;
    for (size_t channel = 0; channel < 16; ++channel) {
        const QColor colour = QColor::fromRgb(LivePlot::ChannelColors[15 - channel]);
        graphs[channel] = plot.addGraph();
        graphs[channel]->setLineStyle(QCPGraph::lsNone);
        graphs[channel]->setPen(QPen(colour));
        graphs[channel]->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDot, colour, 1));
    }
    std::array<QVector<double>, 16> keys, values;
    QPixmap pixmap(width, height);
    const auto& blocks = Blocks();
    const int columns = std::min(int(BlockWords), width);

    auto draw = [&](const std::vector<uint16_t>& block) {
        for (size_t channel = 0; channel < 16; ++channel) {
            keys[channel].clear();
            values[channel].clear();
        }
        for (int i = 0; i < columns; ++i) {
            keys[size_t(i & 15)].append(i);
            values[size_t(i & 15)].append(block[size_t(i)]);
        }
        for (size_t channel = 0; channel < 16; ++channel)
            graphs[channel]->setData(keys[channel], values[channel], true);
        if (path == CustomPlotPath::ReplotAndPaint) {
            plot.replot(QCustomPlot::rpQueuedRefresh);
            plot.render(&pixmap);
        } else {
            QCPPainter painter(&pixmap);
            plot.toPainter(&painter, width, height);
        }
    };
    draw(blocks[1]);
    // Its own rounding may put a dot a row off; the count of dots must hold.
    const int64_t dots = NonBlackPixels(pixmap.toImage());
    if (dots < columns * 9 / 10 || dots > columns) {
        state.SkipWithError("QCustomPlot does not draw one dot per column");
        return;
    }

    size_t k = 0;
    for (auto _ : state)
        draw(blocks[k++ % BlockVariety]);
    state.counters["dots"] = double(dots);
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
}

void BM_QCustomPlot(benchmark::State& state) { CustomPlotLoop(state, CustomPlotPath::ReplotAndPaint); }
void BM_QCustomPlotToPainter(benchmark::State& state) { CustomPlotLoop(state, CustomPlotPath::ToPainter); }

void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({436, 764})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_WMBlockReady)->Apply(Sizes);
BENCHMARK(BM_PaintEvent)->Apply(Sizes);
BENCHMARK(BM_BlockAndItsPaint)->Apply(Sizes);
BENCHMARK(BM_CopyFloor)->Apply(Sizes);
BENCHMARK(BM_FillAndCopy)->Apply(Sizes);
BENCHMARK(BM_QPainter)->Apply(Sizes);
BENCHMARK(BM_QCustomPlot)->Apply(Sizes);
BENCHMARK(BM_QCustomPlotToPainter)->Apply(Sizes);
BENCHMARK(BM_WMBlockReadyResizingEachBlock)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, [](const bench::Results& results) {
        using bench::Goal;
        std::vector<bench::Ratio> rows;
        struct Size {
            const char* label;
            const char* args;
            double painter;
            double customPlot;
        };
        for (const Size& size : {Size{"436 x 764", "/436/764", 3.0, 5.0}, Size{"1920 x 1080", "/1920/1080", 2.0, 2.5}}) {
            const std::string s = size.args;
            const std::string label = std::string("Live plot ") + size.label + ": ";
            const std::string perBlock = "BM_WMBlockReady" + s + " + BM_PaintEvent" + s;
            // The plot per block is WMBlockReady; the paint that shows it is
            // Qt's repaint of the widget, beside it and added to it.
            rows.push_back({label + "WMBlockReady / copy floor", "BM_WMBlockReady" + s, "BM_CopyFloor" + s,
                            Goal::AtMost, 1.1});
            rows.push_back({label + "  paint event / copy floor", "BM_PaintEvent" + s, "BM_CopyFloor" + s});
            rows.push_back({label + "  WMBlockReady + paint event / copy floor", perBlock, "BM_CopyFloor" + s});
            rows.push_back({label + "  WMBlockReady + the paint it asks for / copy floor", "BM_BlockAndItsPaint" + s,
                            "BM_CopyFloor" + s});
            rows.push_back({label + "QPainter / WMBlockReady + paint", "BM_QPainter" + s, perBlock, Goal::AtLeast,
                            size.painter});
            rows.push_back({label + "QCustomPlot / WMBlockReady + paint", "BM_QCustomPlot" + s, perBlock,
                            Goal::AtLeast, size.customPlot});
            rows.push_back({label + "QCustomPlot straight into the pixmap / WMBlockReady + paint",
                            "BM_QCustomPlotToPainter" + s, perBlock});
            rows.push_back({label + "fill + copy / copy floor", "BM_FillAndCopy" + s, "BM_CopyFloor" + s});
            rows.push_back({label + "re-size on every block / copy floor", "BM_WMBlockReadyResizingEachBlock" + s,
                            "BM_CopyFloor" + s});
        }
        bench::PrintRatios(results, rows);
    });
}
