/*
 * Keeps what part of time and of the values the chart shows, converts between these and pixels,
 * and paints all but the traces. An empty endSeconds_ means the right edge follows the newest
 * sample; a set one fixes it. Setters change the state, signal it and ask for a repaint, and
 * requests to pause go out as a signal that the owner answers through SetPaused. At each paint
 * Render first settles shownLow_ and shownHigh_ from the chosen range, and labels, grid, cursors
 * and the pixel conversions all work from that pair, so they line up.
 */
#include "chart/TimeChart.h"

#include "chart/Palette.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace chart {

namespace {

constexpr int LeftMargin = 64;
constexpr int BottomMargin = 28;
constexpr int TopMargin = 8;
constexpr int RightMargin = 8;
constexpr int Ticks = 5;
const QColor FocusMark(0x4A, 0x9E, 0xFF);

}  // namespace

// Gives round tick values of 1, 2 or 5 times a power of ten. For -10 to 10 the raw step is 4,
// which becomes 5, and the ticks are -10, -5, 0, 5 and 10. An empty, reversed or non-finite range
// gets no ticks.
AxisTicks TicksOf(double low, double high)
{
    AxisTicks ticks;
    const double range = high - low;
    if (!(range > 0) || !std::isfinite(range))
        return ticks;
    const double raw = range / Ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normal = raw / magnitude;
    // The thresholds leave the range between 3 and 7.5 steps long.
    const double step = (normal < 1.5 ? 1 : normal < 3 ? 2 : normal < 7 ? 5 : 10) * magnitude;
    // As many decimals as the step needs: 0.05 gives 2 and 5 gives 0. The small addition keeps a
    // logarithm that lands just under a whole number, as for 0.1, from adding a digit.
    ticks.decimals = std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
    // Each value is computed from its index, so rounding doesn't build up along the axis; the
    // tolerances keep ticks that fall right on either end.
    for (double k = std::ceil(low / step - 1e-9); ticks.count < int(ticks.values.size()); ++k) {
        const double value = k * step;
        if (value > high + step * 1e-9)
            break;
        ticks.values[size_t(ticks.count++)] = value == 0 ? 0 : value;  // no "-0"
    }
    return ticks;
}

TimeChart::TimeChart(QWidget* parent) : QWidget(parent)
{
    shown_.fill(true);
    setMinimumSize(320, 200);
    // Qt then doesn't clear the background before a paint, so Render has to cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive without a button held, which the pointer's shape over a cursor depends on.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);  // the keys (ChartKeys.cpp)
    setToolTip(ControlsHelp());
}

TimeChart::~TimeChart() = default;

void TimeChart::SetSpanSeconds(double seconds)
{
    const auto [shortest, longest] = SpanLimits();
    spanSeconds_ = std::clamp(seconds, shortest, longest);
    update();
}

void TimeChart::FollowNewest()
{
    endSeconds_.reset();
    emit TimesChanged();
    update();
}

// An empty or reversed stretch, or NaN, is ignored. When the span limits change the length, `from`
// stays at the left edge and the right edge gives way.
void TimeChart::ShowTimes(double from, double to)
{
    if (!(to > from))
        return;
    // Asked before the times are set, so that whatever a directly connected slot does to the view
    // is overridden by the stretch wanted here.
    if (!paused_)
        emit PauseRequested();
    const auto [shortest, longest] = SpanLimits();
    spanSeconds_ = std::clamp(to - from, shortest, longest);
    endSeconds_ = from + spanSeconds_;
    emit SpanChangedByUser(spanSeconds_);
    emit TimesChanged();
    update();
}

double TimeChart::RightSeconds() const
{
    return endSeconds_.value_or(NewestSeconds());
}

// Turns a followed right edge into a fixed one without moving the picture. The edge and the span
// drawn are both taken while still following, and endSeconds_ is set last. On a chart already
// fixed it does nothing, so callers needn't check.
void TimeChart::Detach()
{
    if (!FollowsNewest())
        return;
    const double right = RightSeconds();
    spanSeconds_ = DrawnSpanSeconds();
    endSeconds_ = right;
}

void TimeChart::SetValueRange(ValueRange range)
{
    range_ = range;
    update();
}

// Refused values leave both the limits and the range mode as they were; accepted ones also switch
// the mode to Typed, which is how a zoom or pan by mouse ends auto-fit.
void TimeChart::SetTypedValues(double low, double high)
{
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high))
        return;
    typedLow_ = low;
    typedHigh_ = high;
    range_ = ValueRange::Typed;
    update();
}

void TimeChart::SetChannelShown(int channel, bool shown)
{
    shown_[size_t(channel)] = shown;
    update();
}

void TimeChart::SetPaused(bool paused)
{
    paused_ = paused;
    // Resuming drops a fixed edge, while pausing leaves endSeconds_ alone.
    if (!paused)
        endSeconds_.reset();  // running again: roll mode
    emit TimesChanged();
    update();
}

// An empty value clears that one cursor, without a pause and without changing which time cursor
// counts as placed last.
void TimeChart::SetCursor(Cursor cursor, std::optional<double> value)
{
    // A time on a running chart scrolls off it within a span; a level stays
    // where it is.
    if (value && cursor != Cursor::Level) {
        if (!paused_)
            emit PauseRequested();
        // Shift with Left or Right moves this one.
        lastTimeCursor_ = cursor;
    }
    cursors_[size_t(cursor)] = value;
    emit CursorsChanged();
    update();
}

void TimeChart::ClearCursors()
{
    cursors_.fill(std::nullopt);
    emit CursorsChanged();
    update();
}

// The margins hold the labels: a widget of 800 by 600 leaves a plot of 728 by 564 at (64, 8).
QRect TimeChart::PlotRect() const
{
    return rect().adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

// Inverse of TimeOfX. Times outside the view give positions outside the plot, so painting has to
// clip.
double TimeChart::XOfTime(double seconds) const
{
    const QRectF plot(PlotRect());
    return plot.left() + (seconds - LeftSeconds()) / DrawnSpanSeconds() * plot.width();
}

// The floor of one pixel keeps the division valid when the widget is too small for a plot.
double TimeChart::TimeOfX(double x) const
{
    const QRectF plot(PlotRect());
    return LeftSeconds() + (x - plot.left()) / std::max(plot.width(), 1.0) * DrawnSpanSeconds();
}

// Values grow upwards and y downwards, hence the subtraction. A QRectF's bottom is top plus
// height, not the last pixel as in QRect. The shown limits must differ.
double TimeChart::YOfValue(double value) const
{
    const QRectF plot(PlotRect());
    return plot.bottom() - (value - shownLow_) / (shownHigh_ - shownLow_) * plot.height();
}

double TimeChart::ValueOfY(double y) const
{
    const QRectF plot(PlotRect());
    return shownLow_ + (plot.bottom() - y) / std::max(plot.height(), 1.0) * (shownHigh_ - shownLow_);
}

// The range wanted, before any holding or extra room. In codes the unipolar range has no half of
// its own and gives the full scale.
std::pair<double, double> TimeChart::Values() const
{
    const bool volts = InVolts();
    const std::pair<double, double> full = volts ? std::pair{-10.0, 10.0} : std::pair{0.0, 65536.0};
    switch (range_) {
    case ValueRange::Bipolar10:
        return full;
    case ValueRange::Unipolar10:
        return volts ? std::pair{0.0, 10.0} : full;
    case ValueRange::Typed:
        return {typedLow_, typedHigh_};
    case ValueRange::Auto:
        break;
    }
    // Auto: the extremes of the shown channels over what is shown, with a
    // margin.
    const auto extremes = ShownExtremes();
    // No extremes, or NaN among them, falls back to the full scale.
    if (!extremes || !(extremes->first <= extremes->second))
        return full;
    const auto [low, high] = *extremes;
    // A margin, but never past what the inputs can read.
    const auto [floor, ceiling] = FullScale();
    // 2 to 4 V gets 0.1 V at each end. The minimum margin matters for a flat trace: a steady 5 V
    // is shown from 4.999 to 5.001 V rather than over an empty range.
    const double margin = std::max((high - low) * 0.05, volts ? 1e-3 : 1.0);
    return {std::max(low - margin, floor), std::min(high + margin, ceiling)};
}

void TimeChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Render(painter);
}

void TimeChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit PlotWidthChanged(PlotRect().width());
}

void TimeChart::Render(QPainter& painter)
{
    ++paints_;
    const QRect plot = PlotRect();
    const bool traces = HasData() && plot.width() >= 1 && plot.height() >= 1;
    // The traces cover the plot with their picture: only the margins are
    // filled then (a plot's worth of pixels less to write every frame).
    if (traces) {
        // Top and bottom bands run the full width and the side strips fill the height between
        // them; QRect's right and bottom are inclusive, hence the steps of 1.
        const QRect all = rect();
        painter.fillRect(QRect(all.left(), all.top(), all.width(), plot.top() - all.top()), DarkBackground);
        painter.fillRect(QRect(QPoint(all.left(), plot.bottom() + 1), all.bottomRight()), DarkBackground);
        painter.fillRect(QRect(QPoint(all.left(), plot.top()), QPoint(plot.left() - 1, plot.bottom())), DarkBackground);
        painter.fillRect(QRect(QPoint(plot.right() + 1, plot.top()), QPoint(all.right(), plot.bottom())), DarkBackground);
    } else {
        painter.fillRect(rect(), DarkBackground);
    }
    // Must come before anything that calls YOfValue, or the labels would be placed by the last
    // frame's values.
    HoldAutoValues();
    PaintLabels(painter, plot, shownLow_, shownHigh_);
    if (traces)
        PaintTraces(painter, plot);
    PaintGrid(painter, plot);
    PaintCursors(painter, plot);
}

// Outside rolling auto-fit there is no holding and no room, so the shown values equal Values().
void TimeChart::HoldAutoValues()
{
    const auto [low, high] = Values();
    // Rolling with auto-fit, the values hold while the traces stay inside
    // them and fill at least half, so that the picture can scroll instead
    // of being drawn again; new ones get room to move.
    const bool rolls = range_ == ValueRange::Auto && Rolls();
    // With -1 to 5 shown, a fit of 0 to 4 is held, as 4 is at least half of 6; a fit of 0 to 2 is
    // not, and becomes -0.2 to 2.2.
    const bool held = rolls && low >= shownLow_ && high <= shownHigh_ && high - low >= 0.5 * (shownHigh_ - shownLow_);
    if (held)
        return;
    const double room = rolls ? 0.1 * (high - low) : 0;
    const auto [floor, ceiling] = FullScale();
    // Full scale limits the added room but not the range itself: typed limits of -20 to 20 stay so
    // even where full scale is -10 to 10.
    shownLow_ = std::min(low, std::max(low - room, floor));
    shownHigh_ = std::max(high, std::min(high + room, ceiling));
}

void TimeChart::PaintCursors(QPainter& painter, const QRect& plot)
{
    // Saved and restored so that the clip and the dashed pen end here. The clip hides cursors
    // scrolled out of the view.
    painter.save();
    painter.setClipRect(plot);
    const QColor color(0xF0, 0xF0, 0xF0);
    painter.setPen(QPen(color, 0, Qt::DashLine));
    const QFontMetrics metrics = painter.fontMetrics();
    const char* const names[] = {"A", "B"};
    for (int k = 0; k < 2; ++k) {
        if (!cursors_[size_t(k)])
            continue;
        const double x = XOfTime(*cursors_[size_t(k)]);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.drawText(QPointF(x + 3, plot.top() + metrics.ascent() + 2), names[k]);
    }
    if (const auto level = cursors_[size_t(Cursor::Level)]) {
        const double y = YOfValue(*level);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.drawText(QPointF(plot.left() + 3, y - 3), "L");
    }
    painter.restore();
}

void TimeChart::PaintLabels(QPainter& painter, const QRect& plot, double low, double high)
{
    painter.setPen(QColor(0xC8, 0xC8, 0xC8));
    const bool volts = InVolts();
    const QFontMetrics metrics = painter.fontMetrics();
    const AxisTicks values = TicksOf(low, high);
    for (int k = 0; k < values.count; ++k) {
        // Rounded exactly as in PaintGrid, so each label sits at its line.
        const int y = int(std::lround(YOfValue(values.values[size_t(k)])));
        const QString number = QString::number(values.values[size_t(k)], 'f', values.decimals);
        painter.drawText(QRect(0, y - metrics.height() / 2, LeftMargin - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, volts ? number + " V" : number);
    }
    const AxisTicks times = TicksOf(LeftSeconds(), RightSeconds());
    for (int k = 0; k < times.count; ++k) {
        const int x = int(std::lround(XOfTime(times.values[size_t(k)])));
        const QString label = QString::number(times.values[size_t(k)], 'f', times.decimals) + " s";
        const int width = metrics.horizontalAdvance(label);
        // Centred under its tick, but pushed inwards at the widget's edges; the inner maximum
        // keeps the clamp's bounds in order when the label is wider than the widget.
        const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - width));
        painter.drawText(left, plot.bottom() + 4 + metrics.ascent(), label);
    }
}

void TimeChart::PaintGrid(QPainter& painter, const QRect& plot)
{
    // Over the traces, as a graticule is: the traces' picture then scrolls
    // under it, and its lines stay at the labels' values and times.
    painter.save();
    painter.setClipRect(plot);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 0, Qt::DotLine));
    const AxisTicks values = TicksOf(shownLow_, shownHigh_);
    for (int k = 0; k < values.count; ++k) {
        const int y = int(std::lround(YOfValue(values.values[size_t(k)])));
        painter.drawLine(plot.left(), y, plot.right(), y);
    }
    const AxisTicks times = TicksOf(LeftSeconds(), RightSeconds());
    for (int k = 0; k < times.count; ++k) {
        const int x = int(std::lround(XOfTime(times.values[size_t(k)])));
        painter.drawLine(x, plot.top(), x, plot.bottom());
    }
    painter.restore();
    painter.setPen(QColor(0xC8, 0xC8, 0xC8));
    // A one pixel pen draws a rectangle one pixel wider and higher than its size, so the size is
    // cut by 1 to keep the frame inside the plot.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    // Where the keys go: a line in the margin above the plot, clear of the
    // frame and the labels.
    if (hasFocus())
        painter.fillRect(QRect(plot.left(), 2, plot.width(), 2), FocusMark);
}

// Puts together the parts whose cursors are placed. A at 0.01 s and B at 0.03 s add a distance of
// 0.020000 s and 50.000 Hz, whichever comes first.
QString TimeChart::CursorReadout(bool volts) const
{
    const auto seconds = [](double value) { return QString::number(value, 'f', 6) + " s"; };
    const auto a = CursorValue(Cursor::A);
    const auto b = CursorValue(Cursor::B);
    const auto level = CursorValue(Cursor::Level);
    QStringList parts;
    if (a)
        parts << "A " + seconds(*a);
    if (b)
        parts << "B " + seconds(*b);
    if (a && b) {
        const double delta = std::abs(*b - *a);
        parts << QString::fromUtf8("\u0394t ") + seconds(delta);
        // Cursors at the same time have no frequency; the test avoids dividing by zero.
        if (delta > 0)
            parts << QString::fromUtf8("1/\u0394t ") + QString::number(1 / delta, 'f', 3) + " Hz";
    }
    if (level)
        parts << "Level " + (volts ? QString::number(*level, 'f', 5) + " V" : QString::number(std::lround(*level)));
    return parts.isEmpty() ? QString("Cursors: place A, B and a level from the chart's context menu, or with the keys A, B and L")
                           : parts.join("    ");
}

}  // namespace chart
