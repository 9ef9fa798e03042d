// Drawing a channel's live trace into a picture: a pixel column per column
// of the traces from its minimum to its maximum (chart::ColumnPainter),
// newest column at the right. Zoomed in past one sample per pixel, a line
// through the samples of the raw history (chart::SamplePainter). Window
// thread.
#pragma once

#include "channels/Envelope.h"
#include "chart/TracePainting.h"

#include <QColor>
#include <QImage>
#include <QVector>

#include <cstdint>
#include <vector>

namespace channels {

using chart::ChartArea;

class EnvelopePainter {
public:
    // Draws `channel` of `traces` in `color` into `picture`, ending at the
    // area's right edge.
    void Paint(QImage& picture, QColor color, const Traces& traces, int channel, const ChartArea& area);
    // Only the newest `columns` columns of the roll-mode ring (joined to the
    // one before them): what a scrolled picture lacks. The picture is
    // circular: column k at x = k mod the area's width.
    void PaintNewestColumns(QImage& picture, QColor color, const Traces& traces, int channel,
                            const ChartArea& area, uint64_t columns);

private:
    void PaintRingColumns(QImage& picture, QColor color, const Traces& traces, int channel, const ChartArea& area,
                          uint64_t drawn = UINT64_MAX, bool circular = false);
    void PaintWindowColumns(QImage& picture, QColor color, const Traces& traces, int channel,
                            const ChartArea& area);
    void PaintSamples(QImage& picture, QColor color, const Traces& traces, int channel, const ChartArea& area);

    chart::ColumnPainter columns_;
    chart::SamplePainter samples_;
    // Reused from paint to paint.
    QVector<QPointF> points_;
    std::vector<Bucket> window_;
};

}  // namespace channels
