// The chart's mouse: wheel zoom, drag to pan, Shift-drag to zoom into a
// rectangle, dragging a cursor (on a running chart it pauses, through
// SetCursor), double click to reset, and the context menu that places the
// cursors.
#include "chart/TimeChart.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace chart {

namespace {

constexpr double ZoomPerNotch = 0.8;  // a wheel notch in: 80 % of the span
constexpr double GrabPixels = 4;      // how near a cursor a press takes it
constexpr int SmallestRectangle = 4;  // pixels: less is a click

}  // namespace

// A factor below 1 narrows the span. Away from roll mode the time under the anchor keeps its place
// on screen: with 0 to 10 s shown, an anchor of 4 s and a factor of 0.8, the span becomes 8 s and
// the left edge 4 - 4 * 0.8 = 0.8 s, so 4 s still stands at 40 % of the width.
void TimeChart::ZoomTime(double factor, double anchorSeconds)
{
    const std::pair<double, double> limits = SpanLimits();
    const auto zoomed = [factor, limits](double span) {
        return std::clamp(span * factor, limits.first, limits.second);
    };
    if (FollowsNewest() && !paused_) {
        // Rolling: the newest sample stays at the right edge.
        spanSeconds_ = zoomed(spanSeconds_);
    } else {
        // Detach comes first: on a chart still following the newest sample it makes the span on
        // screen spanSeconds_, which the ratio below divides by.
        Detach();
        const double span = zoomed(spanSeconds_);
        // Uses the ratio of the clamped span to the old one, not `factor`, so the anchor holds
        // even where a span limit cuts the zoom short. spanSeconds_ must still be the old span
        // here.
        const double left = anchorSeconds - (anchorSeconds - LeftSeconds()) * span / spanSeconds_;
        spanSeconds_ = span;
        endSeconds_ = left + span;
        emit TimesChanged();
    }
    emit SpanChangedByUser(spanSeconds_);
    update();
}

// Scales the distances from the anchor to both ends: -10 to 10 about 5 by 0.8 gives -7 to 9, with
// 5 still three quarters of the way up.
void TimeChart::ZoomValues(double factor, double anchorValue)
{
    const double low = anchorValue - (anchorValue - shownLow_) * factor;
    const double high = anchorValue + (shownHigh_ - anchorValue) * factor;
    // Written as a negation so that NaN is refused along with a range too narrow to go on dividing
    // by.
    if (!(high - low > 1e-9))
        return;
    SetTypedValues(low, high);
    emit ValuesChangedByUser(low, high);
}

// Moves the picture with the pointer. Over a 1000 pixel plot of 10 s, 100 pixels to the right put
// the right edge 1 s earlier; y grows downwards, so a drag down raises both value limits. A zero
// component leaves its axis alone, and a purely vertical pan neither pauses nor detaches.
void TimeChart::PanBy(QPointF pixels)
{
    const QRectF plot(PlotRect());
    if (pixels.x() != 0 && plot.width() > 0) {
        if (!paused_)
            emit PauseRequested();
        Detach();
        const double right = RightSeconds();
        endSeconds_ = right - pixels.x() / plot.width() * spanSeconds_;
        emit TimesChanged();
    }
    if (pixels.y() != 0 && plot.height() > 0) {
        const double shift = pixels.y() / plot.height() * (shownHigh_ - shownLow_);
        SetTypedValues(shownLow_ + shift, shownHigh_ + shift);
        // The shown values follow at once instead of at the next paint, so a second move arriving
        // before it adds to this one.
        std::tie(shownLow_, shownHigh_) = std::pair{typedLow_, typedHigh_};
        emit ValuesChangedByUser(typedLow_, typedHigh_);
    }
    update();
}

// Time cursors are tested by x alone and the level by y alone, so each can be grabbed anywhere
// along its line. Where lines cross or coincide, A goes before B and both before the level.
std::optional<Cursor> TimeChart::CursorNear(QPointF point) const
{
    for (Cursor cursor : {Cursor::A, Cursor::B})
        if (const auto time = cursors_[size_t(cursor)]; time && std::abs(XOfTime(*time) - point.x()) <= GrabPixels)
            return cursor;
    if (const auto level = cursors_[size_t(Cursor::Level)]; level && std::abs(YOfValue(*level) - point.y()) <= GrabPixels)
        return Cursor::Level;
    return std::nullopt;
}

void TimeChart::wheelEvent(QWheelEvent* event)
{
    // Qt reports 120 units a notch, and fine wheels send fractions: 60 units give 0.8^0.5, about
    // 0.89, and a full notch back gives 1 / 0.8 = 1.25.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || !HasData()) {
        event->ignore();
        return;
    }
    const double factor = std::pow(ZoomPerNotch, notches);
    const QPointF at = event->position();
    if (event->modifiers().testFlag(Qt::ControlModifier) || at.x() < PlotRect().left())
        ZoomValues(factor, ValueOfY(at.y()));
    else
        ZoomTime(factor, TimeOfX(at.x()));
    event->accept();
}

void TimeChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragFrom_ = event->position();
    // A cursor within reach wins over Shift and over panning.
    if (const auto cursor = CursorNear(dragFrom_)) {
        drag_ = Drag::MoveCursor;
        dragged_ = *cursor;
    } else if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        drag_ = Drag::Rectangle;
        if (band_ == nullptr)
            band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRect(dragFrom_.toPoint(), QSize()));
        band_->show();
    } else {
        drag_ = Drag::Pan;
    }
    event->accept();
}

void TimeChart::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    switch (drag_) {
    case Drag::None:
        setCursor(CursorNear(at) == Cursor::Level ? Qt::SizeVerCursor
                  : CursorNear(at)                ? Qt::SizeHorCursor
                                                  : Qt::CrossCursor);
        return;
    case Drag::MoveCursor:
        SetCursor(dragged_, dragged_ == Cursor::Level ? ValueOfY(at.y()) : TimeOfX(at.x()));
        return;
    case Drag::Rectangle:
        band_->setGeometry(QRect(dragFrom_.toPoint(), at.toPoint()).normalized());
        return;
    case Drag::Pan: {
        // A running chart decides past a few pixels: mostly across pauses it
        // and pans time, mostly up or down pans only the values.
        QPointF moved = at - dragFrom_;
        if (!paused_) {
            // Returning here leaves dragFrom_ where it was, so small moves add up until one axis
            // reaches the threshold. A tie between the axes counts as vertical.
            if (std::abs(moved.x()) < SmallestRectangle && std::abs(moved.y()) < SmallestRectangle)
                return;
            if (std::abs(moved.x()) <= std::abs(moved.y()))
                moved.setX(0);
        }
        PanBy(moved);
        // Panning is incremental: each move is measured from the last one applied, unlike the
        // rectangle, which keeps its starting corner.
        dragFrom_ = at;
        return;
    }
    }
}

void TimeChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_ == Drag::Rectangle && band_ != nullptr) {
        const QRect chosen = band_->geometry().intersected(PlotRect());
        band_->hide();
        // Height and width are judged apart, so a wide, flat rectangle zooms time alone and a
        // tall, thin one the values alone. QRect's bottom and right are the last pixels inside,
        // hence the + 1 to reach the outer edge.
        if (chosen.height() >= SmallestRectangle) {
            const double low = ValueOfY(chosen.bottom() + 1);
            const double high = ValueOfY(chosen.top());
            SetTypedValues(low, high);
            emit ValuesChangedByUser(low, high);
        }
        if (chosen.width() >= SmallestRectangle)
            ShowTimes(TimeOfX(chosen.left()), TimeOfX(chosen.right() + 1));
    }
    drag_ = Drag::None;
    QWidget::mouseReleaseEvent(event);
}

void TimeChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit ResetRequested();
}

void TimeChart::contextMenuEvent(QContextMenuEvent* event)
{
    const QPointF at = event->pos();
    const double time = TimeOfX(at.x());
    const double value = ValueOfY(at.y());
    // A running chart rolls on while the menu is open: a time cursor placed
    // from it pauses the chart on the times the menu was opened over, so
    // that the cursor stands where it was asked for.
    const double right = RightSeconds();
    const double span = DrawnSpanSeconds();
    const auto placeTime = [this, time, right, span](Cursor cursor) {
        // Read before SetCursor, whose PauseRequested may change paused_. If the menu opened with
        // the right edge at 12 s and the pause came at 15 s, the edge goes back to 12 s with the
        // span of that moment.
        const bool rolling = !paused_ && FollowsNewest();
        SetCursor(cursor, time);
        if (rolling && paused_ && RightSeconds() != right) {
            spanSeconds_ = span;
            endSeconds_ = right;
            emit TimesChanged();
            update();
        }
    };
    QMenu menu(this);
    menu.addAction("Cursor A here", this, [placeTime] { placeTime(Cursor::A); });
    menu.addAction("Cursor B here", this, [placeTime] { placeTime(Cursor::B); });
    menu.addAction("Level cursor here", this, [this, value] { SetCursor(Cursor::Level, value); });
    menu.addAction("Clear cursors", this, &TimeChart::ClearCursors);
    menu.addSeparator();
    menu.addAction("Reset zoom", this, &TimeChart::ResetRequested);
    menu.exec(event->globalPos());
}

}  // namespace chart
