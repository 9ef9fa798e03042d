/*
 * Draws a whole recording as a narrow strip of minimum and maximum columns, with its gaps shaded
 * and the range shown elsewhere framed. Changes to the recording, the width or the shown channels
 * only mark the columns as due; the next paint reads them, once, and later paints reuse them.
 * Moving the frame repaints without reading. Mouse presses and drags go the other way, from a
 * pixel to a time that is emitted as a signal.
 */
#include "review/OverviewStrip.h"

#include "chart/Palette.h"
#include "review/RecordingChart.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace review {

namespace {

// Level with the chart's plot, so that times line up at the ends.
constexpr int LeftMargin = 64;
constexpr int RightMargin = 8;

}  // namespace

OverviewStrip::OverviewStrip(QWidget* parent) : QWidget(parent)
{
    shown_.fill(true);
    setFixedHeight(64);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget, margins
    // included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void OverviewStrip::SetRecording(RecordingView* view)
{
    // The view is not owned here; null is allowed and leaves the strip blank.
    view_ = view;
    RecordingChanged();
}

void OverviewStrip::DrawWithoutOverview(bool draw)
{
    drawWithoutOverview_ = draw;
    RecordingChanged();
}

void OverviewStrip::RecordingChanged()
{
    // Nothing is read yet, so several changes before the next paint cost a single read.
    columnsDue_ = true;
    update();
}

void OverviewStrip::SetShown(double fromSeconds, double toSeconds)
{
    // The columns do not depend on this range and stay as they are.
    shownFrom_ = fromSeconds;
    shownTo_ = toSeconds;
    update();
}

void OverviewStrip::SetChannelShown(int channel, bool shown)
{
    // `channel` must lie within 0 to ChannelCount - 1, as the index is not checked. The columns
    // are read again because the value range covers the shown channels alone.
    shown_[size_t(channel)] = shown;
    RecordingChanged();
}

QRect OverviewStrip::StripRect() const
{
    return rect().adjusted(LeftMargin, 2, -RightMargin, -2);
}

double OverviewStrip::XOfTime(double seconds) const
{
    const QRectF strip(StripRect());
    // The tiny minimum avoids a division by zero for a recording of no length. With an end of 100
    // s and a strip 500 pixels wide, 25 s lies 125 pixels from the left edge.
    const double end = view_ != nullptr ? std::max(view_->EndSeconds(), 1e-9) : 1;
    return strip.left() + seconds / end * strip.width();
}

double OverviewStrip::TimeOfX(double x) const
{
    const QRectF strip(StripRect());
    const double end = view_ != nullptr ? view_->EndSeconds() : 0;
    // A drag beyond either end gives 0 or the recording's end; without a view the result is 0.
    return std::clamp((x - strip.left()) / std::max(strip.width(), 1.0), 0.0, 1.0) * end;
}

void OverviewStrip::ReadColumns()
{
    // Cleared before the read, so a recording that fails to read is not tried again at every
    // paint.
    columnsDue_ = false;
    const int width = std::max(StripRect().width(), 1);
    const double perColumn = view_->EndSeconds() / width;
    double low = INFINITY;
    double high = -INFINITY;
    std::string error;
    for (int c = 0; c < device::ChannelCount; ++c) {
        auto& columns = columns_[size_t(c)];
        columns.assign(size_t(width), Column{});
        // Hidden channels keep empty columns of the right count. The negated comparison also turns
        // away a width that is not a number.
        if (!shown_[size_t(c)] || !(perColumn > 0))
            continue;
        view_->Columns(c, 0, perColumn, columns);
        // The first error is kept, so one pass over the channels emits one signal at most.
        if (error.empty())
            error = view_->LastError();
        for (const Column& column : columns) {
            if (column.empty)
                continue;
            low = std::min(low, column.low);
            high = std::max(high, column.high);
        }
    }
    if (!error.empty())
        emit ReadFailed(QString::fromStdString(error));
    // False when no column held data, since low is then still above high; the previous range
    // stays. Values from -2 to 2 get a margin of 0.2, and a flat trace gets 0.001 so that the
    // range is never zero.
    if (low <= high) {
        const double margin = std::max((high - low) * 0.05, 1e-3);
        low_ = low - margin;
        high_ = high + margin;
    }
}

void OverviewStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect strip = StripRect();
    painter.fillRect(strip, chart::DarkBackground);
    // Nothing is left between the margins once the widget is 72 pixels wide or less.
    if (view_ == nullptr || strip.width() < 1)
        return;
    // While the overview is awaited the columns stay due, and the first paint that may use them
    // reads them.
    if (columnsDue_ && (view_->HasOverview() || drawWithoutOverview_))
        ReadColumns();
    // Gaps and traces in the strip's picture, drawn whole.
    if (picture_.size() != strip.size())
        picture_ = QImage(strip.size(), QImage::Format_RGB32);
    picture_.fill(chart::DarkBackground);
    {
        QPainter gaps(&picture_);
        // XOfTime gives widget coordinates, while the picture starts at 0, 0. The value columns
        // below use an area at that origin instead.
        gaps.translate(-strip.topLeft());
        for (const Gap& gap : view_->Gaps()) {
            const double left = XOfTime(gap.fromSeconds);
            // At least 2 pixels wide, so that a short gap in a long recording can still be seen.
            gaps.fillRect(QRectF(left, strip.top(), std::max(XOfTime(gap.toSeconds) - left, 2.0), strip.height()),
                          RecordingChart::GapShade);
        }
    }
    if (view_->HasOverview() || drawWithoutOverview_) {
        const chart::ChartArea area{QRectF(QPointF(0, 0), QSizeF(strip.size())), low_, high_, 0};
        for (int c = 0; c < device::ChannelCount; ++c)
            if (shown_[size_t(c)])
                columnPainter_.PaintValueColumns<Column>(picture_, chart::ChannelColor(c), columns_[size_t(c)], area);
    }
    painter.drawImage(strip.topLeft(), picture_);
    if (!view_->HasOverview() && !drawWithoutOverview_)
        return;
    painter.save();
    painter.setClipRect(strip);
    // The part the chart shows: the rest dimmed, the part framed.
    const double left = std::clamp(XOfTime(shownFrom_), double(strip.left()), double(strip.right()));
    const double right = std::clamp(XOfTime(shownTo_), left + 2, double(strip.right() + 1));
    const QColor dim(0, 0, 0, 110);
    painter.fillRect(QRectF(strip.left(), strip.top(), left - strip.left(), strip.height()), dim);
    // QRect::right() is the last column inside the rectangle, hence the + 1 to reach its edge.
    painter.fillRect(QRectF(right, strip.top(), strip.right() + 1 - right, strip.height()), dim);
    painter.setPen(QPen(QColor(0xF0, 0xF0, 0xF0), 1));
    // A pen of one pixel draws the outline one pixel beyond the given width and height, so both
    // are reduced by 1.
    painter.drawRect(QRectF(left, strip.top(), right - left - 1, strip.height() - 1));
    painter.restore();
}

void OverviewStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // There is one column per pixel, so a new width needs a new read.
    columnsDue_ = true;
}

void OverviewStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && view_ != nullptr)
        emit CentreRequested(TimeOfX(event->position().x()));
}

void OverviewStrip::mouseMoveEvent(QMouseEvent* event)
{
    // In a move event button() names no button; the held ones are in buttons().
    if (event->buttons().testFlag(Qt::LeftButton) && view_ != nullptr)
        emit CentreRequested(TimeOfX(event->position().x()));
}

}  // namespace review
