#include "channels/EnvelopePainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace channels {

namespace {

// Code to the y of the plot.
struct YMap {
    double scale;
    double offset;
    double operator()(double code) const { return code * scale + offset; }
};

YMap YMapOf(const Traces& traces, int channel, const ChartArea& area)
{
    const StreamLayout& layout = traces.Layout();
    const VoltScale volts =
        layout.rangesKnown ? ScaleOf(layout.ranges[size_t(channel)]) : VoltScale{1.0, 0.0};
    const double pixelsPerValue = area.plot.height() / (area.high - area.low);
    // y = bottom - (value - low) * pixelsPerValue, value = code * a + b
    return {-volts.scale * pixelsPerValue,
            area.plot.bottom() - (volts.offset - area.low) * pixelsPerValue};
}

}  // namespace

void EnvelopePainter::Paint(QPainter& painter, const Traces& traces, int channel, const ChartArea& area)
{
    if (traces.End(channel) == 0 || area.plot.width() < 1 || area.high <= area.low)
        return;
    if (area.spanSamples < area.plot.width())
        PaintSamples(painter, traces, channel, area);
    else if (area.endSample < 0)
        PaintRingColumns(painter, traces, channel, area);
    else
        PaintWindowColumns(painter, traces, channel, area);
}

void EnvelopePainter::AddSpan(bool empty, double x, double top, double bottom)
{
    if (empty) {
        joined_ = false;  // a gap stays a gap
        return;
    }
    const double ownTop = top;
    const double ownBottom = bottom;
    if (joined_) {
        top = std::min(top, previousBottom_);
        bottom = std::max(bottom, previousTop_);
    }
    // A flat column still covers its pixel.
    lines_.append(QLineF(x, top - 0.5, x, bottom + 0.5));
    previousTop_ = ownTop;
    previousBottom_ = ownBottom;
    joined_ = true;
}

void EnvelopePainter::PaintNewestColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area,
                                         uint64_t columns)
{
    if (traces.End(channel) == 0 || area.plot.width() < 1 || area.high <= area.low)
        return;
    PaintRingColumns(painter, traces, channel, area, columns);
}

void EnvelopePainter::PaintRingColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area,
                                       uint64_t drawn)
{
    const YMap y = YMapOf(traces, channel, area);
    // Every channel's columns stand at the same places.
    const uint64_t newest = traces.NewestColumnOfAll();
    const int width = int(area.plot.width());
    const uint64_t count = std::min<uint64_t>(std::min<uint64_t>(uint64_t(width), traces.Columns()), newest + 1);
    lines_.clear();
    lines_.reserve(qsizetype(count));
    joined_ = false;
    // The column before the first drawn one only sets where the join starts.
    for (uint64_t back = std::min(count, drawn == UINT64_MAX ? count : drawn + 1); back-- > 0;) {
        const Bucket& bucket = traces.Column(channel, newest - back);
        const qsizetype before = lines_.size();
        AddColumn(bucket, area.plot.right() - 0.5 - double(back), y(bucket.max), y(bucket.min));
        if (back >= drawn)
            lines_.resize(before);
    }
    painter.drawLines(lines_);
}

void EnvelopePainter::PaintWindowColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area)
{
    const YMap y = YMapOf(traces, channel, area);
    const size_t width = size_t(area.plot.width());
    window_.resize(width);
    const double perColumn = area.spanSamples / double(width);
    traces.WindowColumns(channel, area.endSample - area.spanSamples, perColumn, window_);
    lines_.clear();
    lines_.reserve(qsizetype(width));
    joined_ = false;
    for (size_t k = 0; k < width; ++k)
        AddColumn(window_[k], area.plot.left() + 0.5 + double(k), y(window_[k].max), y(window_[k].min));
    painter.drawLines(lines_);
}

void EnvelopePainter::PaintSamples(QPainter& painter, const Traces& traces, int channel, const ChartArea& area)
{
    const YMap y = YMapOf(traces, channel, area);
    // The samples up to the right edge, and the one after it so that the
    // line leaves the plot where it should.
    const uint64_t newest = traces.End(channel);
    const uint64_t end = area.endSample < 0 ? newest
                                            : std::min<uint64_t>(newest, uint64_t(std::max(0.0, area.endSample)) + 1);
    const double right = area.endSample < 0 ? double(newest) : area.endSample;
    const double pixelsPerSample = area.plot.width() / std::max(area.spanSamples, 1.0);
    const uint64_t wanted = uint64_t(std::ceil(area.spanSamples)) + 2;
    const uint64_t first = end > wanted ? end - wanted : 0;
    const double marker = std::clamp(pixelsPerSample / 4, 1.5, 3.0);
    // A line through each run the history holds: none across a gap.
    traces.ForEachHeldRun(channel, first, end, [&](uint64_t from, uint64_t to) {
        points_.clear();
        for (uint64_t sample = from; sample < to; ++sample) {
            const double x = area.plot.right() - 0.5 - (right - 1 - double(sample)) * pixelsPerSample;
            points_.append(QPointF(x, y(traces.HistoryAt(channel, sample))));
        }
        painter.drawPolyline(points_.constData(), int(points_.size()));
        for (const QPointF& point : points_)
            painter.drawRect(QRectF(point.x() - marker, point.y() - marker, 2 * marker, 2 * marker));
    });
}

}  // namespace channels
