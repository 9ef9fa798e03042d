// Drawing a channel's trace with QPainter: one vertical line per pixel
// column from the column's minimum to its maximum (joined to the column
// before, so that a steep edge stays one stroke), newest column at the
// right. Zoomed in past one sample per pixel, a line through the samples of
// the raw history with a marker on each. Window thread.
#pragma once

#include "channels/Envelope.h"

#include <QLineF>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <cstdint>
#include <span>
#include <vector>

namespace channels {

struct ChartArea {
    QRectF plot;          // the plot's rectangle in the painter's coordinates
    double low = 0;       // value at the bottom edge (volts, or codes when ranges are unknown)
    double high = 10;     // value at the top edge
    double spanSamples = 0;  // samples of a channel across the plot's width
    // The sample position at the right edge; below 0: the channel's newest
    // sample, drawn from the roll-mode ring when its zoom is the span's.
    double endSample = -1;
};

class EnvelopePainter {
public:
    // Draws `channel` of `traces` in the painter's current pen, ending at
    // the area's right edge.
    void Paint(QPainter& painter, const Traces& traces, int channel, const ChartArea& area);
    // Only the newest `columns` columns of the roll-mode ring (joined to the
    // one before them): what a scrolled picture lacks.
    void PaintNewestColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area,
                            uint64_t columns);

    // Columns already in the value axis' unit (a type with `low`, `high`
    // and `empty`), column k at x = left + 0.5 + k; `breakBefore[k]` (when
    // given) keeps column k from being joined to the one before, where time
    // has a gap inside or between them.
    template <typename ValueColumn>
    void PaintValueColumns(QPainter& painter, std::span<const ValueColumn> columns, const ChartArea& area,
                           std::span<const uint8_t> breakBefore = {})
    {
        if (area.high <= area.low)
            return;
        const double pixelsPerValue = area.plot.height() / (area.high - area.low);
        const auto y = [&](double value) { return area.plot.bottom() - (value - area.low) * pixelsPerValue; };
        lines_.clear();
        lines_.reserve(qsizetype(columns.size()));
        joined_ = false;
        for (size_t k = 0; k < columns.size(); ++k) {
            if (k < breakBefore.size() && breakBefore[k] != 0)
                joined_ = false;
            const ValueColumn& column = columns[k];
            AddSpan(column.empty, area.plot.left() + 0.5 + double(k), y(column.high), y(column.low));
        }
        painter.drawLines(lines_);
    }

private:
    void PaintRingColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area,
                          uint64_t drawn = UINT64_MAX);
    void PaintWindowColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area);
    void PaintSamples(QPainter& painter, const Traces& traces, int channel, const ChartArea& area);
    // Appends column `bucket` at `x` to lines_, joined to the one before.
    void AddColumn(const Bucket& bucket, double x, double top, double bottom)
    {
        AddSpan(bucket.Empty(), x, top, bottom);
    }
    void AddSpan(bool empty, double x, double top, double bottom);

    // Reused from paint to paint.
    QVector<QLineF> lines_;
    QVector<QPointF> points_;
    std::vector<Bucket> window_;
    bool joined_ = false;
    double previousTop_ = 0;
    double previousBottom_ = 0;
};

}  // namespace channels
