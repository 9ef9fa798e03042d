/*
 * Draws one channel's trace as vertical columns or, zoomed in below one sample per pixel, as a
 * line through single samples. Paint picks the way: PaintSamples for a short span,
 * PaintRingColumns when the area has no fixed end (endSample below zero), and PaintWindowColumns
 * for a fixed window of the history. Each builds a linear map from code to y, then hands columns
 * or points to a painter from chart/. Columns are added only after columns_.Begin has returned
 * true.
 */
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

// Folds code to value and value to pixel into one multiply and one add. With bottom 256, height
// 256, values 0 to 65,536 and the 1.0/0.0 scale, pixelsPerValue is 1/256 and code 32,768 lands at
// 256 - 128 = 128.
YMap YMapOf(const Traces& traces, int channel, const ChartArea& area)
{
    const StreamLayout& layout = traces.Layout();
    // Without known ranges the value is the code itself, so area.low and area.high must then be in
    // codes as well.
    const VoltScale volts =
        layout.rangesKnown ? ScaleOf(layout.ranges[size_t(channel)]) : VoltScale{1.0, 0.0};
    const double pixelsPerValue = area.plot.height() / (area.high - area.low);
    // y = bottom - (value - low) * pixelsPerValue, value = code * a + b
    return {-volts.scale * pixelsPerValue,
            area.plot.bottom() - (volts.offset - area.low) * pixelsPerValue};
}

}  // namespace

void EnvelopePainter::Paint(QImage& picture, QColor color, const Traces& traces, int channel, const ChartArea& area)
{
    // An empty value range would divide by zero in YMapOf.
    if (traces.End(channel) == 0 || area.plot.width() < 1 || area.high <= area.low)
        return;
    if (area.spanSamples < area.plot.width())
        PaintSamples(picture, color, traces, channel, area);
    else if (area.endSample < 0)
        PaintRingColumns(picture, color, traces, channel, area);
    else
        PaintWindowColumns(picture, color, traces, channel, area);
}

void EnvelopePainter::PaintNewestColumns(QImage& picture, QColor color, const Traces& traces, int channel,
                                         const ChartArea& area, uint64_t columns)
{
    // A plot narrower than one pixel would make the circular x a remainder by zero.
    if (traces.End(channel) == 0 || area.plot.width() < 1 || area.high <= area.low)
        return;
    PaintRingColumns(picture, color, traces, channel, area, columns, true);
}

void EnvelopePainter::PaintRingColumns(QImage& picture, QColor color, const Traces& traces, int channel,
                                       const ChartArea& area, uint64_t drawn, bool circular)
{
    const YMap y = YMapOf(traces, channel, area);
    // Every channel's columns stand at the same places.
    const uint64_t newest = traces.NewestColumnOfAll();
    const int width = int(area.plot.width());
    // Also limited to newest + 1, so that newest - back cannot fall below column 0.
    const uint64_t count = std::min<uint64_t>(std::min<uint64_t>(uint64_t(width), traces.Columns()), newest + 1);
    if (!columns_.Begin(picture, color, area.plot.toAlignedRect()))
        return;
    const int right = int(area.plot.left()) + width - 1;
    // The column before the first drawn one only sets where the join starts.
    for (uint64_t back = std::min(count, drawn == UINT64_MAX ? count : drawn + 1); back-- > 0;) {
        // With drawn = 3 the loop takes back = 3 for the join, then draws 2, 1 and 0. At width 800
        // and newest 1000, back = 2 lands at left + 998 % 800 = left + 198 when circular, else at
        // right - 2.
        const Bucket& bucket = traces.Column(channel, newest - back);
        // Past the drawn ones, outside the picture: joined, never written.
        const int x = back >= drawn ? int(area.plot.left()) - 1
                      : circular    ? int(area.plot.left()) + int((newest - back) % uint64_t(width))
                                    : right - int(back);
        columns_.Add(bucket.Empty(), x, y(bucket.max), y(bucket.min));
    }
}

void EnvelopePainter::PaintWindowColumns(QImage& picture, QColor color, const Traces& traces, int channel,
                                         const ChartArea& area)
{
    const YMap y = YMapOf(traces, channel, area);
    const size_t width = size_t(area.plot.width());
    window_.resize(width);
    // 8,000 samples over 800 pixels give 10 a column; ending at 20,000, column 0 covers samples
    // 12,000 to 12,009.
    const double perColumn = area.spanSamples / double(width);
    traces.WindowColumns(channel, area.endSample - area.spanSamples, perColumn, window_);
    if (!columns_.Begin(picture, color, area.plot.toAlignedRect()))
        return;
    const int left = int(area.plot.left());
    for (size_t k = 0; k < width; ++k)
        columns_.Add(window_[k].Empty(), left + int(k), y(window_[k].max), y(window_[k].min));
}

void EnvelopePainter::PaintSamples(QImage& picture, QColor color, const Traces& traces, int channel,
                                   const ChartArea& area)
{
    const YMap y = YMapOf(traces, channel, area);
    // The samples up to the right edge, and the one after it so that the
    // line leaves the plot where it should.
    const uint64_t newest = traces.End(channel);
    const uint64_t end = area.endSample < 0 ? newest
                                            : std::min<uint64_t>(newest, uint64_t(std::max(0.0, area.endSample)) + 1);
    const double right = area.endSample < 0 ? double(newest) : area.endSample;
    const double pixelsPerSample = area.plot.width() / std::max(area.spanSamples, 1.0);
    // The two extra samples let the line enter from beyond the left edge.
    const uint64_t wanted = uint64_t(std::ceil(area.spanSamples)) + 2;
    const uint64_t first = end > wanted ? end - wanted : 0;
    const QRect clip = area.plot.toAlignedRect();
    // A line through each run the history holds: none across a gap.
    traces.ForEachHeldRun(channel, first, end, [&](uint64_t from, uint64_t to) {
        // Emptied for each run, or the line would join it to the run before.
        points_.clear();
        for (uint64_t sample = from; sample < to; ++sample) {
            // The sample at right - 1 stands half a pixel inside the edge. At 8 pixels a sample,
            // the next one falls 7.5 pixels outside.
            const double x = area.plot.right() - 0.5 - (right - 1 - double(sample)) * pixelsPerSample;
            points_.append(QPointF(x, y(traces.HistoryAt(channel, sample))));
        }
        samples_.PaintRun(picture, color, clip, std::span<const QPointF>(points_.constData(), size_t(points_.size())),
                          pixelsPerSample);
    });
}

}  // namespace channels
