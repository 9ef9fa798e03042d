// The Channels window's chart: the envelopes of the shown channels against
// time in seconds from the stream's start and a value axis in volts (codes
// when the ranges are unknown). Running, the newest sample is at the right
// edge (roll mode); paused, the picture stays and can be zoomed and panned
// over the history. Two time cursors and a level cursor measure it. Window
// thread.
//
// Mouse: the wheel zooms time about the pointer (with Ctrl, or over the
// value axis, the values); a drag pans (a time pan pauses a running chart);
// Shift and a drag zoom into the rectangle; a drag on a cursor moves it; a
// double click resets the zoom; the context menu places and clears cursors.
#pragma once

#include "channels/EnvelopePainter.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <optional>

class QRubberBand;

namespace channels {

enum class ValueRange { Auto, Bipolar10, Unipolar10, Typed };

enum class Cursor { A, B, Level };

class ChannelChart : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinimumSpanSeconds = 0.001;
    static constexpr double MaximumSpanSeconds = 60;

    explicit ChannelChart(QWidget* parent = nullptr);
    ~ChannelChart() override;

    void SetTraces(const Traces* traces);
    const Traces* CurrentTraces() const { return traces_; }

    // Time: the span across the plot (1 ms .. 60 s), and its right edge:
    // the newest sample, or a time of its own once zoomed or panned.
    void SetSpanSeconds(double seconds);
    double SpanSeconds() const { return spanSeconds_; }
    bool FollowsNewest() const { return !endSeconds_.has_value(); }
    void FollowNewest();
    // Shows `from` .. `to` (only while paused; running, it pauses first).
    void ShowTimes(double from, double to);
    double RightSeconds() const;
    double LeftSeconds() const { return RightSeconds() - DrawnSpanSeconds(); }
    // The span across the plot as drawn: rolling, the span rounded up to
    // whole samples a column.
    double DrawnSpanSeconds() const;

    // Values.
    void SetValueRange(ValueRange range);
    ValueRange CurrentValueRange() const { return range_; }
    void SetTypedValues(double low, double high);
    // The values at the plot's bottom and top edges, as they are now.
    std::pair<double, double> Values() const;
    // The values of the picture last drawn (auto-fit holds its values while
    // the traces stay inside them and fill at least half).
    std::pair<double, double> ShownValues() const { return {shownLow_, shownHigh_}; }
    // Paints of the picture, and those that scrolled the traces drawn before
    // and drew only the new columns.
    uint64_t Paints() const { return paints_; }
    uint64_t ScrolledPaints() const { return scrolledPaints_; }

    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const { return shown_[size_t(channel)]; }
    // Paused, the traces stand still (the window stops feeding them) and
    // the right edge stays where it was.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }

    // Cursors: times in seconds from the stream's start, the level in the
    // value axis' unit.
    void SetCursor(Cursor cursor, std::optional<double> value);
    std::optional<double> CursorValue(Cursor cursor) const { return cursors_[size_t(cursor)]; }
    void ClearCursors();

    // The plot inside the axes, and the mapping between it and time/value.
    QRect PlotRect() const;
    double XOfTime(double seconds) const;
    double TimeOfX(double x) const;
    double YOfValue(double value) const;
    double ValueOfY(double y) const;
    // Rolling over the columns the traces keep: statistics over what is
    // shown are the ring's; otherwise they come from the history.
    bool DrawsRing() const;
    // The channel's samples shown: [first, end) of its sample positions.
    std::pair<uint64_t, uint64_t> ShownSamples(int channel) const;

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
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Render(QPainter& painter);
    void PaintLabels(QPainter& painter, const QRect& plot, double low, double high);
    void PaintGrid(QPainter& painter, const QRect& plot);
    void PaintTraces(QPainter& painter, const QRect& plot);
    // Roll mode: the traces drawn before, scrolled by the new columns, and
    // only those drawn.
    void PaintRolled(QPainter& painter, const QRect& plot);
    void HoldAutoValues();
    void PaintCursors(QPainter& painter, const QRect& plot);
    double NewestSeconds() const;
    // Takes the right edge and span as drawn before a pan or zoom moves them.
    void Detach();
    double RateHz() const;
    bool InVolts() const;
    // The values the shown channels' inputs can read.
    std::pair<double, double> FullScale() const;
    // Zoom or pan actions of the mouse (ChartMouse.cpp).
    void ZoomTime(double factor, double anchorSeconds);
    void ZoomValues(double factor, double anchorValue);
    void PanBy(QPointF pixels);
    std::optional<Cursor> CursorNear(QPointF point) const;

    const Traces* traces_ = nullptr;
    double spanSeconds_ = 1;
    std::optional<double> endSeconds_;  // none: the newest sample
    ValueRange range_ = ValueRange::Auto;
    double typedLow_ = -10;
    double typedHigh_ = 10;
    std::array<bool, ChannelCount> shown_;
    bool paused_ = false;
    std::array<std::optional<double>, 3> cursors_;
    // The values of the picture last drawn, which the mouse maps against.
    double shownLow_ = -10;
    double shownHigh_ = 10;
    EnvelopePainter envelope_;
    uint64_t paints_ = 0;
    uint64_t scrolledPaints_ = 0;

    // The roll-mode picture of the traces and what it was drawn for.
    struct RolledKey {
        const Traces* traces = nullptr;
        uint64_t samplesPerColumn = 0;
        QSize size;
        double low = 0;
        double high = 0;
        std::array<bool, ChannelCount> shown{};
        bool operator==(const RolledKey&) const = default;
    };
    QImage rolled_;
    RolledKey rolledKey_;
    uint64_t rolledNewest_ = 0;  // the newest column in rolled_

    // A drag in progress.
    enum class Drag { None, Pan, Rectangle, MoveCursor };
    Drag drag_ = Drag::None;
    QPointF dragFrom_;
    Cursor dragged_ = Cursor::A;
    QRubberBand* band_ = nullptr;
};

}  // namespace channels
