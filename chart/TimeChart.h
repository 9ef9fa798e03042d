// A chart of channels in volts against time in seconds, whatever draws its
// traces: the axes at round values, the grid over the traces, the view (a
// span and its right edge: the newest sample, or a time of its own once
// zoomed or panned), the value range (auto, ±10 V, 0–10 V or typed), two
// time cursors and a level cursor, and the mouse (ChartMouse.cpp). The live
// chart (ChannelChart) and the review's chart of a recording fill in the
// traces. Window thread.
//
// Mouse: the wheel zooms time about the pointer (with Ctrl, or over the
// value axis, the values); a drag pans (a time pan pauses a running chart);
// Shift and a drag zoom into the rectangle; a drag on a cursor moves it; a
// double click resets the zoom; the context menu places and clears cursors.
// Keys (ChartKeys.cpp, listed in KeysHelp): the same from the keyboard, the
// view's centre standing in for the pointer. A time cursor placed or moved
// on a running chart pauses it: the time it marks would scroll away.
#pragma once

#include "device/StreamDescription.h"

#include <QWidget>

#include <array>
#include <optional>
#include <utility>

class QRubberBand;

namespace chart {

using device::ChannelCount;

enum class ValueRange { Auto, Bipolar10, Unipolar10, Typed };

enum class Cursor { A, B, Level };

// Axis ticks at round values: steps of 1, 2 or 5 times a power of ten, about
// five across the axis.
struct AxisTicks {
    std::array<double, 16> values{};
    int count = 0;
    int decimals = 0;  // enough to tell one tick from the next
};
AxisTicks TicksOf(double low, double high);

class TimeChart : public QWidget {
    Q_OBJECT
public:
    explicit TimeChart(QWidget* parent = nullptr);
    ~TimeChart() override;

    // Time: the span across the plot (within SpanLimits), and its right
    // edge: the newest sample, or a time of its own once zoomed or panned.
    void SetSpanSeconds(double seconds);
    double SpanSeconds() const { return spanSeconds_; }
    bool FollowsNewest() const { return !endSeconds_.has_value(); }
    void FollowNewest();
    // Shows `from` .. `to` (only while paused; running, it pauses first).
    void ShowTimes(double from, double to);
    double RightSeconds() const;
    double LeftSeconds() const { return RightSeconds() - DrawnSpanSeconds(); }
    // The span across the plot as drawn (the live chart's ring rounds it up
    // to whole samples a column).
    virtual double DrawnSpanSeconds() const { return spanSeconds_; }

    // Values.
    void SetValueRange(ValueRange range);
    ValueRange CurrentValueRange() const { return range_; }
    void SetTypedValues(double low, double high);
    // The values at the plot's bottom and top edges, as they are now.
    std::pair<double, double> Values() const;
    // The values of the picture last drawn.
    std::pair<double, double> ShownValues() const { return {shownLow_, shownHigh_}; }
    uint64_t Paints() const { return paints_; }

    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const { return shown_[size_t(channel)]; }
    const std::array<bool, ChannelCount>& ShownChannels() const { return shown_; }
    // Paused, the right edge stays where it was; a chart of a recording is
    // always paused (nothing rolls it).
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }

    // Cursors: times in seconds, the level in the value axis' unit. Placing
    // cursor A or B on a running chart asks the window to pause first.
    void SetCursor(Cursor cursor, std::optional<double> value);
    std::optional<double> CursorValue(Cursor cursor) const { return cursors_[size_t(cursor)]; }
    // The line under the chart: A, B, Δt, 1/Δt and the level (in volts, or
    // codes when `volts` is false), or how to place the cursors.
    QString CursorReadout(bool volts) const;
    void ClearCursors();

    // The mouse and the keys, for the chart's tooltip and the README.
    static QString ControlsHelp();

    // The plot inside the axes, and the mapping between it and time/value.
    QRect PlotRect() const;
    double XOfTime(double seconds) const;
    double TimeOfX(double x) const;
    double YOfValue(double value) const;
    double ValueOfY(double y) const;

signals:
    // The plot's width in pixels changed: the traces need another zoom.
    void PlotWidthChanged(int width);
    // The user zoomed or panned: span, right edge or values changed.
    void SpanChangedByUser(double seconds);
    void ValuesChangedByUser(double low, double high);
    void TimesChanged();
    // A time pan or zoom on a running chart asks the window to pause.
    void PauseRequested();
    void CursorsChanged();
    void ResetRequested();

protected:
    // What the source of the traces tells the chart.
    virtual bool HasData() const = 0;
    virtual double NewestSeconds() const = 0;  // the time after the newest sample
    virtual bool InVolts() const = 0;          // false: codes (ranges not known)
    // The values the shown channels' inputs can read.
    virtual std::pair<double, double> FullScale() const = 0;
    // The lowest and highest values of the shown channels over what is shown.
    virtual std::optional<std::pair<double, double>> ShownExtremes() const = 0;
    // The traces, within the plot, covering all of it: the chart fills only
    // the margins around it first.
    virtual void PaintTraces(QPainter& painter, const QRect& plot) = 0;
    // Whether the picture of the traces rolls: auto-fit then holds its
    // values while the traces stay inside them and fill at least half.
    virtual bool Rolls() const { return false; }
    virtual std::pair<double, double> SpanLimits() const { return {0.001, 60}; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Takes the right edge and span as drawn before a pan or zoom moves them.
    void Detach();
    // A new source: the right edge follows its newest sample again.
    void ForgetRightEdge() { endSeconds_.reset(); }

private:
    void Render(QPainter& painter);
    void PaintLabels(QPainter& painter, const QRect& plot, double low, double high);
    void PaintGrid(QPainter& painter, const QRect& plot);
    void HoldAutoValues();
    void PaintCursors(QPainter& painter, const QRect& plot);
    // Zoom or pan actions of the mouse (ChartMouse.cpp).
    void ZoomTime(double factor, double anchorSeconds);
    void ZoomValues(double factor, double anchorValue);
    void PanBy(QPointF pixels);
    std::optional<Cursor> CursorNear(QPointF point) const;
    // Moves a placed cursor by `pixels` (time cursors right, the level up).
    void MoveCursorBy(Cursor cursor, double pixels);

    double spanSeconds_ = 1;
    std::optional<double> endSeconds_;  // none: the newest sample
    ValueRange range_ = ValueRange::Auto;
    double typedLow_ = -10;
    double typedHigh_ = 10;
    std::array<bool, ChannelCount> shown_;
    bool paused_ = false;
    std::array<std::optional<double>, 3> cursors_;
    Cursor lastTimeCursor_ = Cursor::A;  // the one Shift+Left/Right moves
    // The values of the picture last drawn, which the mouse maps against.
    double shownLow_ = -10;
    double shownHigh_ = 10;
    uint64_t paints_ = 0;

    // A drag in progress.
    enum class Drag { None, Pan, Rectangle, MoveCursor };
    Drag drag_ = Drag::None;
    QPointF dragFrom_;
    Cursor dragged_ = Cursor::A;
    QRubberBand* band_ = nullptr;
};

}  // namespace chart
