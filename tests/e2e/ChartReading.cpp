#include "ChartReading.h"

#include "LabelReading.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace chartreading {

namespace {

constexpr QRgb Axis = AxisColour;
constexpr QRgb Grid = GridColour;

bool Is(const QImage& image, int x, int y, QRgb rgb) { return (image.pixel(x, y) & 0xFFFFFF) == rgb; }
QRgb Background() { return BackgroundColour(); }

int AxisPixelsInRow(const QImage& image, int y, int left, int right)
{
    int count = 0;
    for (int x = left; x <= right; ++x)
        count += Is(image, x, y, Axis);
    return count;
}

// The longest run of the axis colour in a row (a label's strokes may touch
// the row too, apart from it).
std::pair<int, int> LongestAxisRun(const QImage& image, int y)
{
    std::pair<int, int> longest{0, -1};
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool axis = x < image.width() && Is(image, x, y, Axis);
        if (axis && start < 0)
            start = x;
        if (!axis && start >= 0) {
            if (x - 1 - start > longest.second - longest.first)
                longest = {start, x - 1};
            start = -1;
        }
    }
    return longest;
}

// Mostly the chart's dark background, grid or traces (every channel colour
// is far darker than the axes and the window around the chart): the inside
// of a plot.
bool Dark(const QImage& image, int y, int left, int right)
{
    int dark = 0;
    for (int x = left; x <= right; ++x)
        dark += qGray(image.pixel(x, y)) < 170;
    return dark * 5 >= (right - left + 1) * 4;
}

// The chart around the plot: its dark background, as far as it reaches from
// the plot's sides along any row or column (a label stops a walk along its
// own rows, never along all of them).
QRect ChartAround(const QImage& image, const QRect& plot)
{
    const auto background = [&](int x, int y) { return image.rect().contains(x, y) && Is(image, x, y, Background()); };
    int left = plot.left() - 1, right = plot.right() + 1, top = plot.top() - 1, bottom = plot.bottom() + 1;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        int x = plot.left() - 1;
        while (background(x - 1, y))
            --x;
        left = std::min(left, x);
        x = plot.right() + 1;
        while (background(x + 1, y))
            ++x;
        right = std::max(right, x);
    }
    for (int x = plot.left(); x <= plot.right(); ++x) {
        int y = plot.top() - 1;
        while (background(x, y - 1))
            --y;
        top = std::min(top, y);
        y = plot.bottom() + 1;
        while (background(x, y + 1))
            ++y;
        bottom = std::max(bottom, y);
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::optional<Tick> TickAt(const QImage& image, const QRect& area, int pixel, const QString& suffix,
                           Qt::Alignment edge, QString& why)
{
    const QRect ink = InkBox(image, area);
    if (ink.isEmpty()) {
        why = QString("no label at pixel %1").arg(pixel);
        return std::nullopt;
    }
    const QString label = ReadLabel(image, ink, suffix, edge, why);
    bool ok = false;
    const double value = label.chopped(suffix.size()).toDouble(&ok);
    if (label.isEmpty() || !ok) {
        if (why.isEmpty())
            why = QString("the label \"%1\" is no number").arg(label);
        return std::nullopt;
    }
    return Tick{pixel, value, label};
}

}  // namespace

std::optional<QRect> FindPlot(const QImage& image)
{
    const int minimum = 100;
    for (int top = 0; top + 2 < image.height(); ++top) {
        const auto [left, right] = LongestAxisRun(image, top);
        if (right - left + 1 < minimum)
            continue;
        if (!Dark(image, top + 1, left + 2, right - 2))
            continue;
        // The bottom edge: the next row of the same extent, dark above it.
        for (int bottom = top + 2; bottom < image.height(); ++bottom) {
            if (!Dark(image, bottom - 1, left + 2, right - 2))
                break;
            if (AxisPixelsInRow(image, bottom, left, right) * 10 >= (right - left + 1) * 9)
                return QRect(QPoint(left, top), QPoint(right, bottom));
        }
    }
    return std::nullopt;
}

std::vector<Tick> ValueTicks(const QImage& image, const QRect& plot, QString& why)
{
    // The grid's dotted rows: a label stands at each, at round values.
    std::vector<int> rows;
    for (int y = plot.top() + 1; y < plot.bottom(); ++y) {
        int grid = 0;
        for (int x = plot.left(); x <= plot.right(); ++x)
            grid += Is(image, x, y, Grid);
        if (grid * 4 >= plot.width())
            rows.push_back(y);
    }
    const QRect chart = ChartAround(image, plot);
    const int half = QFontMetrics(QApplication::font()).height() / 2 + 2;
    std::vector<Tick> ticks;
    for (const int row : rows) {
        QRect area = QRect(QPoint(chart.left(), row - half), QPoint(plot.left() - 1, row + half)) & chart;
        // The bottom label nearly meets the time axis' first: keep the rows
        // of ink around the tick's row.
        int from = row;
        while (from > area.top() && !InkBox(image, QRect(area.left(), from - 1, area.width(), 1)).isEmpty())
            --from;
        int to = row;
        while (to < area.bottom() && !InkBox(image, QRect(area.left(), to + 1, area.width(), 1)).isEmpty())
            ++to;
        area = QRect(QPoint(area.left(), from), QPoint(area.right(), to));
        const auto tick = TickAt(image, area, row, QStringLiteral(" V"), Qt::AlignRight, why);
        if (!tick)
            return {};
        ticks.push_back(*tick);
    }
    return ticks;
}

std::vector<Tick> TimeTicks(const QImage& image, const QRect& plot, QString& why)
{
    // The grid's dotted columns; a label stands below each (and maybe one
    // more at an edge of the plot, where no grid line shows).
    std::vector<int> columns;
    for (int x = plot.left() + 1; x < plot.right(); ++x) {
        int grid = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            grid += Is(image, x, y, Grid);
        if (grid * 4 >= plot.height())
            columns.push_back(x);
    }
    const QRect chart = ChartAround(image, plot);
    // The labels' rows: the lowest run of rows with ink below the plot (the
    // value axis' bottom label reaches a little below it).
    int to = chart.bottom();
    while (to > plot.bottom() && InkBox(image, QRect(chart.left(), to, chart.width(), 1)).isEmpty())
        --to;
    int from = to;
    while (from > plot.bottom() + 1 && !InkBox(image, QRect(chart.left(), from - 1, chart.width(), 1)).isEmpty())
        --from;
    const QRect band(QPoint(chart.left(), from), QPoint(chart.right(), to));
    // One label per run of ink columns; labels lie far further apart than
    // the letters of one.
    std::vector<QRect> labels;
    int lastInk = -1000;
    for (int x = band.left(); x <= band.right(); ++x) {
        const QRect column = InkBox(image, QRect(x, band.top(), 1, band.height()));
        if (column.isEmpty())
            continue;
        if (x - lastInk > 12)
            labels.push_back(column);
        else
            labels.back() |= column;
        lastInk = x;
    }
    // Each grid column's label is the one centred on it.
    std::vector<Tick> ticks;
    for (const int column : columns) {
        const auto label = std::find_if(labels.begin(), labels.end(), [column](const QRect& box) {
            return std::abs(box.center().x() - column) <= 2;
        });
        if (label == labels.end()) {
            why = QString("no time label under the grid column at %1").arg(column);
            return {};
        }
        const auto tick = TickAt(image, *label, column, QStringLiteral(" s"), Qt::AlignLeft, why);
        if (!tick)
            return {};
        ticks.push_back(*tick);
    }
    if (ticks.size() < 2)
        why = QString("%1 time labels under grid columns").arg(ticks.size());
    return ticks;
}

std::optional<AxisMap> Fit(const std::vector<Tick>& ticks)
{
    if (ticks.size() < 2)
        return std::nullopt;
    double sv = 0, sp = 0, svv = 0, svp = 0;
    for (const Tick& t : ticks) {
        sv += t.value;
        sp += t.pixel;
        svv += t.value * t.value;
        svp += t.value * t.pixel;
    }
    const double n = double(ticks.size());
    const double denominator = n * svv - sv * sv;
    if (denominator == 0)
        return std::nullopt;
    AxisMap map;
    map.pixelsPerUnit = (n * svp - sv * sp) / denominator;
    map.pixelAtZero = (sp - map.pixelsPerUnit * sv) / n;
    for (const Tick& t : ticks)
        map.worstResidual = std::max(map.worstResidual, std::abs(map.PixelOf(t.value) - t.pixel));
    return map;
}

std::vector<Column> ColumnsOf(const QImage& image, const QRect& plot, QColor color)
{
    const QRgb rgb = color.rgb() & 0xFFFFFF;
    std::vector<Column> columns(size_t(plot.width()));
    for (int x = plot.left(); x <= plot.right(); ++x) {
        Column& column = columns[size_t(x - plot.left())];
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            if (!Is(image, x, y, rgb))
                continue;
            if (column.top < 0)
                column.top = y;
            column.bottom = y;
        }
    }
    return columns;
}

}  // namespace chartreading
