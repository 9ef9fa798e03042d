// Column traces written into the picture fill the pixels QPainter's lines
// filled before them: the same picture, cheaper.
#include "chart/TracePainting.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct ValueColumn {
    double low = 0;
    double high = 0;
    bool empty = false;
};

// The lines the columns were drawn as: a vertical line per column from its
// maximum to its minimum, half a pixel past each, joined to the column
// before, none for an empty column or across a break.
QImage AsLines(const std::vector<ValueColumn>& columns, const chart::ChartArea& area,
               const std::vector<uint8_t>& breaks, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setClipRect(area.plot);
    painter.setPen(QPen(Qt::white, 0));
    const double pixelsPerValue = area.plot.height() / (area.high - area.low);
    const auto y = [&](double value) { return area.plot.bottom() - (value - area.low) * pixelsPerValue; };
    QVector<QLineF> lines;
    bool joined = false;
    double previousTop = 0;
    double previousBottom = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        if (k < breaks.size() && breaks[k] != 0)
            joined = false;
        if (columns[k].empty) {
            joined = false;
            continue;
        }
        double top = y(columns[k].high);
        double bottom = y(columns[k].low);
        const double ownTop = top;
        const double ownBottom = bottom;
        if (joined) {
            top = std::min(top, previousBottom);
            bottom = std::max(bottom, previousTop);
        }
        const double x = area.plot.left() + 0.5 + double(k);
        lines.append(QLineF(x, top - 0.5, x, bottom + 0.5));
        previousTop = ownTop;
        previousBottom = ownBottom;
        joined = true;
    }
    painter.drawLines(lines);
    return picture;
}

QImage AsRuns(const std::vector<ValueColumn>& columns, const chart::ChartArea& area,
              const std::vector<uint8_t>& breaks, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    chart::ColumnPainter painter;
    painter.PaintValueColumns<ValueColumn>(picture, Qt::white, columns, area, breaks);
    return picture;
}

int DifferentPixels(const QImage& a, const QImage& b)
{
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return different;
}

TEST(ColumnPainter, FillsThePixelsTheLinesFilled)
{
    // Flat, slow, steep and full-range columns, values past both edges, gaps
    // and breaks, on a plot inset in its picture (the clip).
    std::mt19937 random(7);
    std::uniform_real_distribution<double> level(-12, 12);
    std::vector<ValueColumn> columns(180);
    double value = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
        ValueColumn& column = columns[k];
        if (k < 30) {
            column = {1.234, 1.234};  // flat
        } else if (k < 60) {
            value += 0.05;            // a slow ramp
            column = {value, value + 0.01};
        } else if (k < 120) {
            const double a = level(random);
            const double b = level(random);
            column = {std::min(a, b), std::max(a, b)};  // noise, past the edges too
        } else {
            column = {-20, 20};       // full range and beyond
        }
        column.empty = k % 37 == 5;
    }
    std::vector<uint8_t> breaks(columns.size());
    breaks[90] = breaks[91] = 1;
    for (const QRectF plot : {QRectF(0, 0, 180, 100), QRectF(7, 5, 170, 83), QRectF(10, 3, 200, 61.5)}) {
        SCOPED_TRACE(testing::Message() << "plot " << plot.x() << "," << plot.y() << " " << plot.width() << "x"
                                        << plot.height());
        const chart::ChartArea area{plot, -10, 10, 0};
        const QSize size(200, 110);
        EXPECT_EQ(DifferentPixels(AsLines(columns, area, breaks, size), AsRuns(columns, area, breaks, size)), 0);
    }
}

TEST(ColumnPainter, MarkersAreTheRectanglesQPainterDrew)
{
    // Markers at whole, half and odd places, of each size a marker takes,
    // some across the clip's edges.
    const QRect clip(4, 3, 40, 30);
    for (const double half : {1.5, 2.0, 2.25, 3.0}) {
        for (const QPointF centre : {QPointF(10, 10), QPointF(20.5, 15.5), QPointF(30.3, 7.8), QPointF(25.71, 20.49),
                                     QPointF(4.2, 3.1), QPointF(43.6, 32.7)}) {
            SCOPED_TRACE(testing::Message() << "half " << half << " at " << centre.x() << "," << centre.y());
            QImage drawn(50, 40, QImage::Format_RGB32);
            drawn.fill(Qt::black);
            {
                QPainter painter(&drawn);
                painter.setClipRect(clip);
                painter.setPen(QPen(Qt::white, 0));
                painter.drawRect(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half));
            }
            QImage written(50, 40, QImage::Format_RGB32);
            written.fill(Qt::black);
            chart::ColumnPainter painter;
            ASSERT_TRUE(painter.Begin(written, Qt::white, clip));
            painter.Marker(centre.x(), centre.y(), half);
            EXPECT_EQ(DifferentPixels(drawn, written), 0);
        }
    }
}

TEST(ColumnPainter, LeavesOtherFormatsAlone)
{
    QImage picture(20, 20, QImage::Format_Indexed8);
    picture.fill(0);
    chart::ColumnPainter painter;
    EXPECT_FALSE(painter.Begin(picture, Qt::white, picture.rect()));
    painter.Add(false, 3, 2, 10);  // nothing to write to
    EXPECT_EQ(picture.pixelIndex(3, 5), 0);
}

}  // namespace
