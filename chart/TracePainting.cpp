#include "chart/TracePainting.h"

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

void ColumnPainter::Fill(int x, double first, double last)
{
    if (bits_ == nullptr || x < clip_.left() || x > clip_.right())
        return;
    first = std::max(first, double(clip_.top()));
    last = std::min(last, double(clip_.bottom()));
    if (!(first <= last))
        return;
    uchar* row = bits_ + qsizetype(first) * stride_ + qsizetype(x) * qsizetype(sizeof(QRgb));
    for (int y = int(first); y <= int(last); ++y, row += stride_)
        *reinterpret_cast<QRgb*>(row) = color_;
}

void ColumnPainter::FillRow(int y, int first, int last)
{
    if (bits_ == nullptr || y < clip_.top() || y > clip_.bottom())
        return;
    first = std::max(first, clip_.left());
    last = std::min(last, clip_.right());
    if (first > last)
        return;
    auto* row = reinterpret_cast<QRgb*>(bits_ + qsizetype(y) * stride_);
    std::fill(row + first, row + last + 1, color_);
}

void ColumnPainter::Marker(double x, double y, double half)
{
    // An aliased edge at a fraction of a pixel is drawn in the pixel it
    // falls in.
    const int left = int(std::floor(x - half));
    const int right = int(std::floor(x + half));
    const int top = int(std::floor(y - half));
    const int bottom = int(std::floor(y + half));
    FillRow(top, left, right);
    FillRow(bottom, left, right);
    Fill(left, top, bottom);
    Fill(right, top, bottom);
}

void ColumnPainter::AddLine(int x, double top, double bottom)
{
    // The rows whose centres the line passes within the column, at least one.
    if (top <= bottom)
        Fill(x, std::floor(top), std::floor(bottom));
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
    // The rows QPainter's aliased line from top - 0.5 to bottom + 0.5 fills,
    // both ends included: a flat column still covers its pixel.
    if (top <= bottom)
        Fill(x, std::floor(top - 0.5), std::floor(bottom + 0.5));
}

void SamplePainter::PaintRun(QImage& picture, QColor color, const QRect& clip, std::span<const QPointF> points,
                             double pixelsPerSample)
{
    if (points.empty() || !columns_.Begin(picture, color, clip))
        return;
    // Each pixel column the line crosses, from the line's lowest to its
    // highest point within the column; the columns of one segment are
    // joined as a steep line's are.
    const QRectF bounds(clip);
    for (size_t k = 0; k < points.size(); ++k) {
        const QPointF a = points[k];
        const QPointF b = k + 1 < points.size() ? points[k + 1] : a;
        const double from = std::max(a.x(), bounds.left() - 1);
        const double to = std::min(b.x(), bounds.right() + 1);
        if (!(from <= to))
            continue;
        const double slope = b.x() > a.x() ? (b.y() - a.y()) / (b.x() - a.x()) : 0;
        const auto yAt = [&](double x) { return a.y() + (x - a.x()) * slope; };
        for (double x = std::floor(from); x <= to; x += 1) {
            const double y0 = yAt(std::max(x, a.x()));
            const double y1 = yAt(std::min(x + 1, b.x()));
            columns_.AddLine(int(x), std::min(y0, y1), std::max(y0, y1));
        }
    }
    if (pixelsPerSample < MarkerSpacing)
        return;
    // Written as the line is: a QPainter a run cost more than its markers.
    const double marker = std::clamp(pixelsPerSample / 4, 1.5, 3.0);
    for (const QPointF& point : points)
        columns_.Marker(point.x(), point.y(), marker);
}

}  // namespace chart
