// Drawing a channel's trace with QPainter: one vertical line per pixel
// column from the column's minimum to its maximum (joined to the column
// before, so that a steep edge stays one stroke), newest column at the
// right. Zoomed in past one sample per pixel, a line through the samples of
// the raw history with a marker on each. Window thread.
#pragma once

#include "channels/Envelope.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QVector>

class QPainter;

namespace channels {

struct ChartArea {
    QRectF plot;          // the plot's rectangle in the painter's coordinates
    double low = 0;       // value at the bottom edge (volts, or codes when ranges are unknown)
    double high = 10;     // value at the top edge
    double spanSamples = 0;  // samples of a channel across the plot's width
};

class EnvelopePainter {
public:
    // Draws `channel` of `traces`, ending at its newest sample, in the
    // painter's current pen.
    void Paint(QPainter& painter, const Traces& traces, int channel, const ChartArea& area);

private:
    void PaintColumns(QPainter& painter, const Traces& traces, int channel, const ChartArea& area);
    void PaintSamples(QPainter& painter, const Traces& traces, int channel, const ChartArea& area);

    // Reused from paint to paint.
    QVector<QLineF> lines_;
    QVector<QPointF> points_;
};

}  // namespace channels
