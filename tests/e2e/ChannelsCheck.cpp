// Checks a screenshot of the Channels window against a known signal, by
// what the window shows: the plot's frame, the axes' labels read back and
// one channel's colour (chart/Palette).
//   korvane_channels_check <png> <channel> <high V> <low V> <Hz> [<channel>=<volts> ...]
// The sine's channel must reach exactly the rows where the value axis puts
// <high> and <low>, and rise through its middle once a period, as many
// pixels apart as the time axis gives a period of <Hz>; each channel named
// after it must lie flat on the row of its level. Every figure is printed.
// Runs on the window's display (QT_QPA_PLATFORM=xcb), whose default font the
// chart's labels are drawn in. Exit status 0 when all holds, 1 when not, 2 on
// bad arguments or an unreadable screenshot.
#include "ChartReading.h"

#include "chart/Palette.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace chartreading;

constexpr double Tolerance = 2;  // pixels

bool Near(const char* what, double seen, double expected)
{
    const bool near = std::abs(seen - expected) <= Tolerance;
    std::printf("%s: %.1f, expected %.1f%s\n", what, seen, expected, near ? "" : "  <-- off");
    return near;
}

void Print(const char* axis, const std::vector<Tick>& ticks, const AxisMap& map)
{
    std::printf("%s axis:", axis);
    for (const Tick& t : ticks)
        std::printf(" \"%s\"@%d", qPrintable(t.label), t.pixel);
    std::printf(" (ticks within %.2f px of a line)\n", map.worstResidual);
}

// The columns where the trace rises through `row` (rows grow downwards):
// the middle of each run of columns that reach the row, rising from the
// column before the run to the one after it.
std::vector<double> RisingCrossings(const std::vector<Column>& columns, double row)
{
    auto middle = [&](size_t x) { return (columns[x].top + columns[x].bottom) / 2.0; };
    std::vector<double> crossings;
    size_t x = 1;
    while (x + 1 < columns.size()) {
        const auto reaches = [&](size_t c) { return columns[c].top >= 0 && columns[c].top <= row && row <= columns[c].bottom; };
        if (!reaches(x)) {
            ++x;
            continue;
        }
        const size_t first = x;
        while (x + 1 < columns.size() && reaches(x))
            ++x;
        const size_t before = first - 1;
        const size_t after = x;
        if (columns[before].top >= 0 && columns[after].top >= 0 && middle(after) < middle(before))
            crossings.push_back((first + after - 1) / 2.0);
    }
    return crossings;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    double channel = 0, high = 0, low = 0, hz = 0;
    if (argc < 6 || std::sscanf(argv[2], "%lf", &channel) != 1 || std::sscanf(argv[3], "%lf", &high) != 1 ||
        std::sscanf(argv[4], "%lf", &low) != 1 || std::sscanf(argv[5], "%lf", &hz) != 1 || hz <= 0) {
        std::fprintf(stderr, "usage: %s <png> <channel> <high V> <low V> <Hz> [<channel>=<volts> ...]\n", argv[0]);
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
    const std::vector<Tick> valueTicks = ValueTicks(image, *plot, why);
    const auto values = Fit(valueTicks);
    if (!values) {
        std::printf("value axis: %s\n", qPrintable(why));
        return 1;
    }
    Print("value", valueTicks, *values);
    const std::vector<Tick> timeTicks = TimeTicks(image, *plot, why);
    const auto times = Fit(timeTicks);
    if (!times) {
        std::printf("time axis: %s\n", qPrintable(why));
        return 1;
    }
    Print("time", timeTicks, *times);
    bool ok = values->worstResidual <= 1 && times->worstResidual <= 1;

    const std::vector<Column> sine = ColumnsOf(image, *plot, chart::ChannelColor(int(channel)));
    int top = plot->bottom() + 1;
    int bottom = plot->top() - 1;
    for (const Column& c : sine) {
        if (c.top >= 0) {
            top = std::min(top, c.top);
            bottom = std::max(bottom, c.bottom);
        }
    }
    char what[64];
    std::snprintf(what, sizeof what, "channel %d's highest row", int(channel));
    ok &= Near(what, top, values->PixelOf(high));
    std::snprintf(what, sizeof what, "channel %d's lowest row", int(channel));
    ok &= Near(what, bottom, values->PixelOf(low));

    const std::vector<double> rising = RisingCrossings(sine, values->PixelOf((high + low) / 2));
    if (rising.size() < 2) {
        std::printf("channel %d rises through its middle %zu times: no whole period shown\n", int(channel),
                    rising.size());
        return 1;
    }
    const double period = (rising.back() - rising.front()) / double(rising.size() - 1);
    std::printf("%zu rising crossings, from column %.1f to %.1f\n", rising.size(), rising.front(), rising.back());
    const double axisPeriod = times->pixelsPerUnit / hz;
    ok &= Near("pixels a period", period, axisPeriod);

    for (int i = 6; i < argc; ++i) {
        int level = 0;
        double volts = 0;
        if (std::sscanf(argv[i], "%d=%lf", &level, &volts) != 2 || level < 0 || level > 15) {
            std::fprintf(stderr, "%s: not <channel>=<volts>\n", argv[i]);
            return 2;
        }
        const std::vector<Column> flat = ColumnsOf(image, *plot, chart::ChannelColor(level));
        std::vector<int> rows;
        for (const Column& c : flat)
            if (c.top >= 0)
                rows.push_back(c.top);
        if (rows.size() * 10 < flat.size() * 9) {
            std::printf("channel %d shows in %zu of %zu columns\n", level, rows.size(), flat.size());
            ok = false;
            continue;
        }
        std::nth_element(rows.begin(), rows.begin() + long(rows.size() / 2), rows.end());
        std::snprintf(what, sizeof what, "channel %d's row (%g V)", level, volts);
        ok &= Near(what, rows[rows.size() / 2], values->PixelOf(volts));
    }
    return ok ? 0 : 1;
}
