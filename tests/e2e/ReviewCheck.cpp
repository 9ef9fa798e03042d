// Checks a screenshot of the review window against its recording, by what
// the window shows: the plot's frame and the time axis' labels read back
// (ChartReading), the gaps' shaded bands and one channel's colour.
//   korvane_review_check <png> <recording.h5> <channel>
// Each gap of the recording (RecordingView::Gaps) must be a band where the
// time axis puts it (a band at least 3 pixels wide where the gap is
// narrower), no band elsewhere, the channel drawn before, between and after
// the bands and never inside one. Every figure is printed. Runs on the
// window's display (QT_QPA_PLATFORM=xcb). Exit status 0 when all holds, 1
// when not, 2 on bad arguments or an unreadable screenshot or recording.
#include "ChartReading.h"

#include "chart/Palette.h"
#include "review/RecordingChart.h"
#include "review/RecordingView.h"

#include <QApplication>

#include <cmath>
#include <cstdio>

namespace {

using namespace chartreading;

constexpr double Tolerance = 2;  // pixels

struct Band {
    int first = 0;
    int last = 0;
};

// Runs of plot columns mostly in the gaps' shade.
std::vector<Band> BandsOf(const QImage& image, const QRect& plot)
{
    std::vector<Band> bands;
    const QRgb shade = review::RecordingChart::GapShade.rgb();
    for (int x = plot.left() + 1; x < plot.right(); ++x) {
        int rows = 0;
        for (int y = plot.top() + 1; y < plot.bottom(); ++y)
            rows += (image.pixel(x, y) & 0xFFFFFF) == (shade & 0xFFFFFF) ? 1 : 0;
        if (rows < plot.height() / 2)
            continue;
        if (!bands.empty() && bands.back().last == x - 1)
            bands.back().last = x;
        else
            bands.push_back({x, x});
    }
    return bands;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int channel = 0;
    if (argc != 4 || std::sscanf(argv[3], "%d", &channel) != 1 || channel < 0 || channel > 15) {
        std::fprintf(stderr, "usage: %s <png> <recording.h5> <channel>\n", argv[0]);
        return 2;
    }
    std::string error;
    const auto view = review::RecordingView::Open(argv[2], error);
    if (!view) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const auto plot = FindPlot(image);
    if (!plot) {
        std::printf("%s: no plot framed in the axis colour\n", argv[1]);
        return image.isNull() ? 2 : 1;
    }
    std::printf("plot: %dx%d at (%d,%d)\n", plot->width(), plot->height(), plot->x(), plot->y());
    QString why;
    const std::vector<Tick> timeTicks = TimeTicks(image, *plot, why);
    const auto times = Fit(timeTicks);
    if (!times) {
        std::printf("time axis: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("time axis:");
    for (const Tick& t : timeTicks)
        std::printf(" \"%s\"@%d", qPrintable(t.label), t.pixel);
    std::printf(" (within %.2f px of a line)\n", times->worstResidual);
    bool ok = times->worstResidual <= 1;

    const std::vector<Band> bands = BandsOf(image, *plot);
    const auto& gaps = view->Gaps();
    std::printf("%zu gaps in the recording, %zu bands in the chart\n", gaps.size(), bands.size());
    ok &= bands.size() == gaps.size() && !gaps.empty();
    for (size_t k = 0; k < std::min(bands.size(), gaps.size()); ++k) {
        double from = times->PixelOf(gaps[k].fromSeconds);
        double to = times->PixelOf(gaps[k].toSeconds);
        if (to - from < 3)
            from = to = (from + to) / 2;  // drawn 3 pixels wide about its middle
        const double centre = (bands[k].first + bands[k].last + 1) / 2.0;
        const bool near = std::abs(centre - (from + to) / 2) <= Tolerance &&
                          std::abs(double(bands[k].last + 1 - bands[k].first) - std::max(to - from, 3.0)) <= Tolerance;
        std::printf("gap %zu (%.4f s to %.4f s, %llu blocks lost): band at columns %d..%d, expected %.1f..%.1f%s\n", k,
                    gaps[k].fromSeconds, gaps[k].toSeconds, static_cast<unsigned long long>(gaps[k].lostBlocks),
                    bands[k].first, bands[k].last, from, to, near ? "" : "  <-- off");
        ok &= near;
    }

    // The channel before, between and after the bands, never inside one.
    const std::vector<Column> trace = ColumnsOf(image, *plot, chart::ChannelColor(channel));
    const auto drawn = [&](int from, int to) {
        int columns = 0;
        for (int x = std::max(from, plot->left() + 1); x < std::min(to, plot->right()); ++x)
            columns += trace[size_t(x - plot->left())].top >= 0 ? 1 : 0;
        return columns;
    };
    int from = plot->left() + 1;
    for (const Band& band : bands) {
        const int before = drawn(from, band.first - 1);
        const int inside = drawn(band.first + 1, band.last);
        std::printf("channel %d: %d columns before the band at %d, %d inside it\n", channel, before, band.first, inside);
        ok &= before > 0 && inside == 0;
        from = band.last + 2;
    }
    const int after = drawn(from, plot->right());
    std::printf("channel %d: %d columns after the last band\n", channel, after);
    ok &= after > 0;
    std::printf(ok ? "the chart shows the recording where its axis says\n" : "the chart is off\n");
    return ok ? 0 : 1;
}
