#include "channels/ChannelChart.h"

#include "channels/Palette.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace channels {

namespace {

constexpr int LeftMargin = 64;
constexpr int BottomMargin = 28;
constexpr int TopMargin = 8;
constexpr int RightMargin = 8;
constexpr int Ticks = 5;

// Axis ticks at round values: steps of 1, 2 or 5 times a power of ten, about
// five across the axis.
struct AxisTicks {
    std::array<double, 16> values{};
    int count = 0;
    int decimals = 0;  // enough to tell one tick from the next
};

AxisTicks TicksOf(double low, double high)
{
    AxisTicks ticks;
    const double range = high - low;
    if (!(range > 0) || !std::isfinite(range))
        return ticks;
    const double raw = range / Ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normal = raw / magnitude;
    const double step = (normal < 1.5 ? 1 : normal < 3 ? 2 : normal < 7 ? 5 : 10) * magnitude;
    ticks.decimals = std::max(0, -int(std::floor(std::log10(step) + 1e-9)));
    for (double k = std::ceil(low / step - 1e-9); ticks.count < int(ticks.values.size()); ++k) {
        const double value = k * step;
        if (value > high + step * 1e-9)
            break;
        ticks.values[size_t(ticks.count++)] = value == 0 ? 0 : value;  // no "-0"
    }
    return ticks;
}

}  // namespace

ChannelChart::ChannelChart(QWidget* parent) : QWidget(parent)
{
    shown_.fill(true);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

ChannelChart::~ChannelChart() = default;

void ChannelChart::SetTraces(const Traces* traces)
{
    traces_ = traces;
    endSeconds_.reset();
    update();
}

void ChannelChart::SetSpanSeconds(double seconds)
{
    spanSeconds_ = std::clamp(seconds, MinimumSpanSeconds, MaximumSpanSeconds);
    update();
}

void ChannelChart::FollowNewest()
{
    endSeconds_.reset();
    emit TimesChanged();
    update();
}

void ChannelChart::ShowTimes(double from, double to)
{
    if (!(to > from))
        return;
    if (!paused_)
        emit PauseRequested();
    spanSeconds_ = std::clamp(to - from, MinimumSpanSeconds, MaximumSpanSeconds);
    endSeconds_ = from + spanSeconds_;
    emit SpanChangedByUser(spanSeconds_);
    emit TimesChanged();
    update();
}

double ChannelChart::RateHz() const
{
    return traces_ != nullptr ? traces_->Layout().ChannelRateHz() : 0;
}

bool ChannelChart::DrawsRing() const
{
    if (!FollowsNewest() || traces_ == nullptr)
        return false;
    // The ring's columns are whole samples wide: the span rounded up to
    // them must stay within 3 % of the span chosen (the axis shows the span
    // drawn), or the columns come from the history at the exact width.
    const double perColumn = spanSeconds_ * RateHz() / std::max(PlotRect().width(), 1);
    return perColumn >= 1 && double(traces_->SamplesPerColumn()) <= perColumn * 1.03;
}

double ChannelChart::DrawnSpanSeconds() const
{
    // The ring's columns are whole samples wide: what they hold across the
    // plot is the span rounded up, and the axis says so.
    if (DrawsRing())
        return double(traces_->SamplesPerColumn()) * std::max(PlotRect().width(), 1) / RateHz();
    return spanSeconds_;
}

double ChannelChart::NewestSeconds() const
{
    if (RateHz() <= 0)
        return 0;
    if (DrawsRing() && traces_->End(0) > 0)
        return double((traces_->NewestColumnOfAll() + 1) * traces_->SamplesPerColumn()) / RateHz();
    return double(traces_->End(0)) / RateHz();
}

double ChannelChart::RightSeconds() const
{
    return endSeconds_.value_or(NewestSeconds());
}

void ChannelChart::Detach()
{
    if (!FollowsNewest())
        return;
    const double right = RightSeconds();
    spanSeconds_ = DrawnSpanSeconds();
    endSeconds_ = right;
}

std::pair<double, double> ChannelChart::FullScale() const
{
    if (!InVolts())
        return {0, 65535};
    bool bipolar = traces_ == nullptr;
    for (int c = 0; traces_ != nullptr && c < traces_->Layout().Channels(); ++c)
        bipolar = bipolar || (shown_[size_t(c)] && traces_->Layout().ranges[size_t(c)] == Range::Bipolar);
    return {bipolar ? -10.0 : 0.0, 10.0};
}

bool ChannelChart::InVolts() const
{
    return traces_ == nullptr || traces_->Layout().rangesKnown;
}

void ChannelChart::SetValueRange(ValueRange range)
{
    range_ = range;
    update();
}

void ChannelChart::SetTypedValues(double low, double high)
{
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high))
        return;
    typedLow_ = low;
    typedHigh_ = high;
    range_ = ValueRange::Typed;
    update();
}

void ChannelChart::SetChannelShown(int channel, bool shown)
{
    shown_[size_t(channel)] = shown;
    update();
}

void ChannelChart::SetPaused(bool paused)
{
    paused_ = paused;
    if (!paused)
        endSeconds_.reset();  // running again: roll mode
    emit TimesChanged();
    update();
}

void ChannelChart::SetCursor(Cursor cursor, std::optional<double> value)
{
    cursors_[size_t(cursor)] = value;
    emit CursorsChanged();
    update();
}

void ChannelChart::ClearCursors()
{
    cursors_.fill(std::nullopt);
    emit CursorsChanged();
    update();
}

QRect ChannelChart::PlotRect() const
{
    return rect().adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

double ChannelChart::XOfTime(double seconds) const
{
    const QRectF plot(PlotRect());
    return plot.left() + (seconds - LeftSeconds()) / DrawnSpanSeconds() * plot.width();
}

double ChannelChart::TimeOfX(double x) const
{
    const QRectF plot(PlotRect());
    return LeftSeconds() + (x - plot.left()) / std::max(plot.width(), 1.0) * DrawnSpanSeconds();
}

double ChannelChart::YOfValue(double value) const
{
    const QRectF plot(PlotRect());
    return plot.bottom() - (value - shownLow_) / (shownHigh_ - shownLow_) * plot.height();
}

double ChannelChart::ValueOfY(double y) const
{
    const QRectF plot(PlotRect());
    return shownLow_ + (plot.bottom() - y) / std::max(plot.height(), 1.0) * (shownHigh_ - shownLow_);
}

std::pair<uint64_t, uint64_t> ChannelChart::ShownSamples(int channel) const
{
    if (traces_ == nullptr || RateHz() <= 0)
        return {0, 0};
    const auto at = [this, channel](double seconds) {
        return uint64_t(std::clamp(std::ceil(seconds * RateHz()), 0.0, double(traces_->End(channel))));
    };
    return {at(LeftSeconds()), at(RightSeconds())};
}

std::pair<double, double> ChannelChart::Values() const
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
    double low = INFINITY;
    double high = -INFINITY;
    if (traces_ != nullptr) {
        for (int c = 0; c < traces_->Layout().Channels(); ++c) {
            if (!shown_[size_t(c)] || traces_->End(c) == 0)
                continue;
            Statistics stats;
            if (DrawsRing()) {
                stats = traces_->SpanStatistics(c);
            } else {
                const auto [first, end] = ShownSamples(c);
                stats = traces_->HistoryStatistics(c, first, end);
            }
            if (stats.count == 0)
                continue;
            low = std::min(low, stats.min);
            high = std::max(high, stats.max);
        }
    }
    if (!(low <= high))
        return full;
    // A margin, but never past what the inputs can read.
    const auto [floor, ceiling] = FullScale();
    const double margin = std::max((high - low) * 0.05, volts ? 1e-3 : 1.0);
    return {std::max(low - margin, floor), std::min(high + margin, ceiling)};
}

void ChannelChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Render(painter);
}

void ChannelChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit PlotWidthChanged(PlotRect().width());
}

void ChannelChart::Render(QPainter& painter)
{
    ++paints_;
    painter.fillRect(rect(), DarkBackground);
    const QRect plot = PlotRect();
    HoldAutoValues();
    PaintLabels(painter, plot, shownLow_, shownHigh_);
    if (traces_ != nullptr && plot.width() >= 1 && plot.height() >= 1) {
        if (DrawsRing())
            PaintRolled(painter, plot);
        else
            PaintTraces(painter, plot);
    }
    PaintGrid(painter, plot);
    PaintCursors(painter, plot);
}

void ChannelChart::HoldAutoValues()
{
    const auto [low, high] = Values();
    // Rolling with auto-fit, the values hold while the traces stay inside
    // them and fill at least half, so that the picture can scroll instead
    // of being drawn again; new ones get room to move.
    const bool held = range_ == ValueRange::Auto && DrawsRing() && low >= shownLow_ && high <= shownHigh_ &&
                      high - low >= 0.5 * (shownHigh_ - shownLow_);
    if (held)
        return;
    const double room = range_ == ValueRange::Auto && DrawsRing() ? 0.1 * (high - low) : 0;
    const auto [floor, ceiling] = FullScale();
    shownLow_ = std::min(low, std::max(low - room, floor));
    shownHigh_ = std::max(high, std::min(high + room, ceiling));
}

void ChannelChart::PaintTraces(QPainter& painter, const QRect& plot)
{
    const double rate = RateHz();
    ChartArea area{QRectF(plot), shownLow_, shownHigh_, DrawnSpanSeconds() * rate};
    if (!DrawsRing())
        area.endSample = RightSeconds() * rate;
    painter.save();
    painter.setClipRect(plot);
    for (int c = 0; c < traces_->Layout().Channels(); ++c) {
        if (!shown_[size_t(c)])
            continue;
        painter.setPen(QPen(ChannelColor(c), 0));
        envelope_.Paint(painter, *traces_, c, area);
    }
    painter.restore();
}

void ChannelChart::PaintRolled(QPainter& painter, const QRect& plot)
{
    const RolledKey key{traces_, traces_->SamplesPerColumn(), plot.size(), shownLow_, shownHigh_, shown_};
    const uint64_t newest = traces_->NewestColumnOfAll();
    const int width = plot.width();
    // New columns, and the two before them, which may have grown since
    // (channels of a scan can end a column apart).
    uint64_t redraw = UINT64_MAX;
    if (key == rolledKey_ && !rolled_.isNull() && newest >= rolledNewest_ && newest - rolledNewest_ + 2 < uint64_t(width))
        redraw = newest - rolledNewest_ + 2;
    if (redraw == UINT64_MAX) {
        rolled_ = QImage(plot.size(), QImage::Format_RGB32);
        rolled_.fill(DarkBackground);
    } else {
        ++scrolledPaints_;
        const int shift = int(newest - rolledNewest_);
        const int kept = width - int(redraw);
        for (int y = 0; y < rolled_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(rolled_.scanLine(y));
            if (shift > 0)
                std::memmove(row, row + shift, size_t(width - shift) * sizeof(QRgb));
            std::fill(row + kept, row + width, DarkBackground.rgb());
        }
    }
    rolledKey_ = key;
    rolledNewest_ = newest;
    {
        QPainter image(&rolled_);
        const ChartArea area{QRectF(QPointF(0, 0), QSizeF(plot.size())), shownLow_, shownHigh_,
                             DrawnSpanSeconds() * RateHz()};
        for (int c = 0; c < traces_->Layout().Channels(); ++c) {
            if (!shown_[size_t(c)])
                continue;
            image.setPen(QPen(ChannelColor(c), 0));
            envelope_.PaintNewestColumns(image, *traces_, c, area, redraw);
        }
    }
    painter.drawImage(plot.topLeft(), rolled_);
}

void ChannelChart::PaintCursors(QPainter& painter, const QRect& plot)
{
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

void ChannelChart::PaintLabels(QPainter& painter, const QRect& plot, double low, double high)
{
    painter.setPen(QColor(0xC8, 0xC8, 0xC8));
    const bool volts = InVolts();
    const QFontMetrics metrics = painter.fontMetrics();
    const AxisTicks values = TicksOf(low, high);
    for (int k = 0; k < values.count; ++k) {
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
        const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - width));
        painter.drawText(left, plot.bottom() + 4 + metrics.ascent(), label);
    }
}

void ChannelChart::PaintGrid(QPainter& painter, const QRect& plot)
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
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
}

}  // namespace channels
