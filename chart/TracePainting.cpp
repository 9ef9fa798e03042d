#include "chart/TracePainting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace chart {

bool ColumnPainter::Begin(QImage& picture, QColor color, const QRect& clip)
{
    joined_ = false;
    bits_ = nullptr;
    const QImage::Format format = picture.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied &&
        format != QImage::Format_ARGB32)
        return false;
    clip_ = clip.intersected(picture.rect());
    if (clip_.isEmpty())
        return false;
    bits_ = picture.bits();
    stride_ = picture.bytesPerLine();
    color_ = color.rgb() | 0xFF000000u;
    return true;
}

void ColumnPainter::AddRun(int x, double top, double bottom)
{
    const double ownTop = top;
    const double ownBottom = bottom;
    if (joined_) {
        top = std::min(top, previousBottom_);
        bottom = std::max(bottom, previousTop_);
    }
    previousTop_ = ownTop;
    previousBottom_ = ownBottom;
    joined_ = true;
    if (bits_ == nullptr || x < clip_.left() || x > clip_.right() || !(top <= bottom))
        return;
    // The rows QPainter's aliased line from top - 0.5 to bottom + 0.5 fills,
    // both ends included: a flat column still covers its pixel.
    const double first = std::max(std::floor(top - 0.5), double(clip_.top()));
    const double last = std::min(std::floor(bottom + 0.5), double(clip_.bottom()));
    if (first > last)
        return;
    uchar* row = bits_ + qsizetype(first) * stride_ + qsizetype(x) * qsizetype(sizeof(QRgb));
    for (int y = int(first); y <= int(last); ++y, row += stride_)
        *reinterpret_cast<QRgb*>(row) = color_;
}

void SamplePainter::PaintRun(QPainter& painter, std::span<const QPointF> points, double pixelsPerSample)
{
    if (points.empty())
        return;
    painter.drawPolyline(points.data(), int(points.size()));
    if (pixelsPerSample < MarkerSpacing)
        return;
    const double marker = std::clamp(pixelsPerSample / 4, 1.5, 3.0);
    markers_.resize(qsizetype(points.size()));
    for (size_t k = 0; k < points.size(); ++k)
        markers_[qsizetype(k)] = QRectF(points[k].x() - marker, points[k].y() - marker, 2 * marker, 2 * marker);
    painter.drawRects(markers_.constData(), int(markers_.size()));
}

}  // namespace chart
