// The chart's keys: what the mouse does, about the view's centre where the
// mouse acts about the pointer. Arrows pan by a tenth of the plot, + and -
// zoom by a wheel notch, Shift with an arrow moves a cursor by a pixel.
#include "chart/TimeChart.h"

#include <QKeyEvent>

#include <cmath>

namespace chart {

namespace {

constexpr double ZoomStep = 0.8;  // as a wheel notch
constexpr double PanStep = 0.1;   // of the plot

}  // namespace

QString TimeChart::ControlsHelp()
{
    return QStringLiteral(
        "Mouse: the wheel zooms time about the pointer (with Ctrl, or over the value axis, the values); "
        "a drag pans; Shift and a drag zoom into a rectangle; a drag moves a cursor; "
        "a double click resets the zoom; the context menu places the cursors.\n"
        "Keys: Left and Right pan time, Up and Down the values; + and - zoom time, with Ctrl the values; "
        "Home or 0 resets the zoom; A and B place a time cursor and L the level cursor at the centre; "
        "Shift+Left and Shift+Right move the time cursor placed last, Shift+Up and Shift+Down the level "
        "cursor, by a pixel (with Ctrl too, by ten); Delete clears the cursors.\n"
        "Placing or moving a time cursor, or panning time, pauses a running chart.");
}

void TimeChart::MoveCursorBy(Cursor cursor, double pixels)
{
    const auto value = cursors_[size_t(cursor)];
    if (!value)
        return;
    const QRectF plot(PlotRect());
    if (cursor == Cursor::Level)
        SetCursor(cursor, *value + pixels * (shownHigh_ - shownLow_) / std::max(plot.height(), 1.0));
    else
        SetCursor(cursor, *value + pixels * DrawnSpanSeconds() / std::max(plot.width(), 1.0));
}

void TimeChart::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const QRectF plot(PlotRect());
    const double centreTime = (LeftSeconds() + RightSeconds()) / 2;
    const double centreValue = (shownLow_ + shownHigh_) / 2;
    const double cursorStep = control ? 10 : 1;
    if (!HasData()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const double sign = event->key() == Qt::Key_Right ? 1 : -1;
        if (shift)
            MoveCursorBy(lastTimeCursor_, sign * cursorStep);
        else
            // A drag the other way, of whole pixels (a picture that scrolls
            // moves by whole columns).
            PanBy(QPointF(-sign * std::round(PanStep * plot.width()), 0));
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const double sign = event->key() == Qt::Key_Up ? 1 : -1;
        if (shift)
            MoveCursorBy(Cursor::Level, sign * cursorStep);
        else
            PanBy(QPointF(0, sign * PanStep * plot.height()));
        break;
    }
    // '+' takes Shift on many layouts: Shift changes nothing here.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        const double factor = event->key() == Qt::Key_Minus ? 1 / ZoomStep : ZoomStep;
        if (control)
            ZoomValues(factor, centreValue);
        else
            ZoomTime(factor, centreTime);
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_0:
        emit ResetRequested();
        break;
    case Qt::Key_A:
    case Qt::Key_B:
    case Qt::Key_L:
        if (modifiers != Qt::NoModifier) {  // Ctrl+A and the like are not the chart's
            QWidget::keyPressEvent(event);
            return;
        }
        if (event->key() == Qt::Key_L)
            SetCursor(Cursor::Level, centreValue);
        else
            SetCursor(event->key() == Qt::Key_A ? Cursor::A : Cursor::B, centreTime);
        break;
    case Qt::Key_Delete:
        ClearCursors();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

}  // namespace chart
