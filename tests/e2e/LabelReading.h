// Reads the text of an axis label on a screenshot of the Channels window's
// chart by rendering candidate text in the chart's font and colours and
// keeping what matches. Needs a QApplication on the window's display.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

namespace chartreading {

// The chart's own colours (channels/ChannelChart.cpp): the axes and labels,
// and the grid; its background is chart::DarkBackground.
constexpr QRgb AxisColour = 0xC8C8C8;
constexpr QRgb GridColour = 0x505050;  // dotted, over the traces
QRgb BackgroundColour();

// The bounding box of the text (pixels clearly lighter than the chart's
// background) in `area`; empty when there is none.
QRect InkBox(const QImage& image, const QRect& area);

// Reads a number label that ends in `suffix` (" V", " s") from its ink box.
// `edge` is the side the chart laid it out from: Qt::AlignRight for a label
// right-aligned in a box, Qt::AlignLeft for one drawn from a whole pixel.
// Empty, with `why`, when the text matches none.
QString ReadLabel(const QImage& screen, const QRect& ink, const QString& suffix, Qt::Alignment edge, QString& why);

}  // namespace chartreading
