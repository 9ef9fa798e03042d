// Drawing traces: pixel columns written straight into a picture, and runs
// of samples as a line with markers. Both windows draw with these. Window
// thread.
//
// A column is a run of pixels from its maximum to its minimum, joined to
// the column before so that a steep edge stays one stroke. QPainter's line
// drawing costs by a line's length through its rasteriser, so a busy input
// cost most; a run written into the scanlines costs a store a pixel.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cstdint>
#include <span>

namespace chart {

struct ChartArea {
    QRectF plot;          // the plot's rectangle in the picture's coordinates
    double low = 0;       // value at the bottom edge (volts, or codes when ranges are unknown)
    double high = 10;     // value at the top edge
    double spanSamples = 0;  // samples of a channel across the plot's width
    // The sample position at the right edge; below 0: the channel's newest
    // sample, drawn from the roll-mode ring when its zoom is the span's.
    double endSample = -1;
};

class ColumnPainter {
public:
    // Starts a trace in `color` in `picture` (32 bits a pixel), inside
    // `clip` (the picture's coordinates). False, and nothing drawn until
    // the next Begin, for a picture of another format.
    bool Begin(QImage& picture, QColor color, const QRect& clip);
    // The column at pixel x, from `top` to `bottom` (y, top above bottom),
    // joined to the one before; an empty column leaves a gap.
    void Add(bool empty, int x, double top, double bottom)
    {
        if (empty) {
            joined_ = false;
            return;
        }
        AddRun(x, top, bottom);
    }
    // The next column starts a new stroke (time has a gap before it).
    void Break() { joined_ = false; }
    // A piece of a line in column x, from `top` to `bottom`, as it is: not
    // joined, no half pixel past its ends.
    void AddLine(int x, double top, double bottom);
    // The outline of a square marker centred on (x, y), `half` from its
    // centre to each side, as QPainter's aliased rectangle would draw it.
    void Marker(double x, double y, double half);

    // Columns already in the value axis' unit (a type with `low`, `high`
    // and `empty`), column k at x = left + k; `breakBefore[k]` (when given)
    // keeps column k from being joined to the one before. With `clip`, only
    // the pixels within it are written (the columns there joined as in the
    // whole picture).
    template <typename ValueColumn>
    void PaintValueColumns(QImage& picture, QColor color, std::span<const ValueColumn> columns,
                           const ChartArea& area, std::span<const uint8_t> breakBefore = {}, QRect clip = {})
    {
        const QRect plot = area.plot.toAlignedRect();
        if (area.high <= area.low || !Begin(picture, color, clip.isValid() ? clip & plot : plot))
            return;
        const double pixelsPerValue = area.plot.height() / (area.high - area.low);
        const auto y = [&](double value) { return area.plot.bottom() - (value - area.low) * pixelsPerValue; };
        const int left = int(area.plot.left());
        // From the column before the clip: the first one inside is joined
        // to it.
        const size_t first = size_t(std::max(0, clip_.left() - left - 1));
        const size_t end = std::min(columns.size(), size_t(std::max(0, clip_.right() - left + 1)));
        for (size_t k = first; k < end; ++k) {
            if (k < breakBefore.size() && breakBefore[k] != 0)
                Break();
            const ValueColumn& column = columns[k];
            Add(column.empty, left + int(k), y(column.high), y(column.low));
        }
    }

private:
    void AddRun(int x, double top, double bottom);
    // Rows first..last of column x, within the clip.
    void Fill(int x, double first, double last);
    // Columns first..last of row y, within the clip.
    void FillRow(int y, int first, int last);

    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    QRgb color_ = 0;
    QRect clip_;
    bool joined_ = false;
    double previousTop_ = 0;
    double previousBottom_ = 0;
};

// Samples drawn one by one (zoomed in past a sample a pixel): a line through
// a run of them, written into the picture a pixel column at a time (each
// column from the lowest to the highest point of the line within it), with
// a marker on each sample where they stand far enough apart to tell
// (closer, the markers merge into a thick line and only cost).
class SamplePainter {
public:
    // Pixels between samples from which each gets a marker.
    static constexpr double MarkerSpacing = 4;

    // `points` (the picture's coordinates) are a run with no gap inside;
    // the line and markers in `color`, inside `clip`.
    void PaintRun(QImage& picture, QColor color, const QRect& clip, std::span<const QPointF> points,
                  double pixelsPerSample);

private:
    ColumnPainter columns_;
};

}  // namespace chart
