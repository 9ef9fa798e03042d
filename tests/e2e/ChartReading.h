// Reads the Channels window's chart from a screenshot as a person would:
// the plot's frame, the value and time axes' labels (matched against text
// rendered in the chart's font) and the pixels of one channel's colour.
// Needs a QApplication on the same display as the window, so that the
// default font is the one the chart was drawn with.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace chartreading {

// A tick of an axis: its pixel (row or column) and the number of its label.
struct Tick {
    int pixel = 0;
    double value = 0;
    QString label;
};

// A straight-line map from an axis' values to pixels, fitted to its ticks.
struct AxisMap {
    double pixelsPerUnit = 0;
    double pixelAtZero = 0;
    double worstResidual = 0;  // pixels: how far the furthest tick lies from the line
    double PixelOf(double value) const { return pixelAtZero + value * pixelsPerUnit; }
};

// The plot's frame: the largest rectangle outlined in the axis colour around
// the chart's dark background; nullopt when there is none.
std::optional<QRect> FindPlot(const QImage& image);

// The ticks of the value axis (left of the plot, at the grid's rows) and of
// the time axis (below it, at the grid's columns), each label read back.
// `why` says what could not be read.
std::vector<Tick> ValueTicks(const QImage& image, const QRect& plot, QString& why);
std::vector<Tick> TimeTicks(const QImage& image, const QRect& plot, QString& why);

std::optional<AxisMap> Fit(const std::vector<Tick>& ticks);

// Per column of the plot, the topmost and lowest row of a colour (-1: none).
struct Column {
    int top = -1;
    int bottom = -1;
};
std::vector<Column> ColumnsOf(const QImage& image, const QRect& plot, QColor color);

}  // namespace chartreading
