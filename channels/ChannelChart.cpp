#include "channels/ChannelChart.h"

#include "channels/Palette.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace channels {

namespace {

constexpr int LeftMargin = 64;
constexpr int BottomMargin = 28;
constexpr int TopMargin = 8;
constexpr int RightMargin = 8;
constexpr int Ticks = 5;

}  // namespace

ChannelChart::ChannelChart(QWidget* parent) : QWidget(parent)
{
    shown_.fill(true);
    setMinimumSize(320, 200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChannelChart::SetTraces(const Traces* traces)
{
    traces_ = traces;
    update();
}

void ChannelChart::SetSpanSeconds(double seconds)
{
    spanSeconds_ = std::clamp(seconds, 0.001, 60.0);
    update();
}

void ChannelChart::SetValueRange(ValueRange range)
{
    range_ = range;
    update();
}

void ChannelChart::SetChannelShown(int channel, bool shown)
{
    shown_[size_t(channel)] = shown;
    update();
}

void ChannelChart::SetPaused(bool paused)
{
    if (paused && !paused_) {
        frozen_ = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
        frozen_.setDevicePixelRatio(devicePixelRatioF());
        QPainter painter(&frozen_);
        Render(painter);
    }
    paused_ = paused;
    if (!paused)
        frozen_ = QImage();
    update();
}

QRect ChannelChart::PlotRect() const
{
    return rect().adjusted(LeftMargin, TopMargin, -RightMargin, -BottomMargin);
}

std::pair<double, double> ChannelChart::Values() const
{
    const bool volts = traces_ == nullptr || traces_->Layout().rangesKnown;
    if (range_ == ValueRange::Bipolar10)
        return volts ? std::pair{-10.0, 10.0} : std::pair{0.0, 65536.0};
    if (range_ == ValueRange::Unipolar10)
        return volts ? std::pair{0.0, 10.0} : std::pair{0.0, 65536.0};
    // Auto: the extremes of the shown channels over the span, with a margin.
    double low = INFINITY;
    double high = -INFINITY;
    if (traces_ != nullptr) {
        for (int c = 0; c < traces_->Layout().Channels(); ++c) {
            if (!shown_[size_t(c)] || traces_->End(c) == 0)
                continue;
            const Statistics stats = traces_->SpanStatistics(c);
            if (stats.count == 0)
                continue;
            low = std::min(low, stats.min);
            high = std::max(high, stats.max);
        }
    }
    if (!(low <= high))
        return volts ? std::pair{-10.0, 10.0} : std::pair{0.0, 65536.0};
    const double margin = std::max((high - low) * 0.05, volts ? 1e-3 : 1.0);
    return {low - margin, high + margin};
}

void ChannelChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (paused_ && !frozen_.isNull()) {
        painter.fillRect(rect(), DarkBackground);
        painter.drawImage(QPoint(0, 0), frozen_);
        return;
    }
    Render(painter);
}

void ChannelChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit PlotWidthChanged(PlotRect().width());
}

void ChannelChart::Render(QPainter& painter)
{
    painter.fillRect(rect(), DarkBackground);
    const QRect plot = PlotRect();
    const auto [low, high] = Values();
    PaintAxes(painter, plot, low, high);
    if (traces_ == nullptr || plot.width() < 1)
        return;
    const double spanSamples = spanSeconds_ * traces_->Layout().ChannelRateHz();
    const ChartArea area{QRectF(plot), low, high, spanSamples};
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

void ChannelChart::PaintAxes(QPainter& painter, const QRect& plot, double low, double high)
{
    const QColor axis(0xC8, 0xC8, 0xC8);
    const QColor grid(0x3A, 0x3A, 0x3A);
    const bool volts = traces_ == nullptr || traces_->Layout().rangesKnown;
    const QFontMetrics metrics = painter.fontMetrics();
    for (int k = 0; k <= Ticks; ++k) {
        const int y = plot.bottom() - int(std::lround(double(k) * plot.height() / Ticks));
        const double value = low + (high - low) * k / Ticks;
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(axis);
        const QString label = volts ? QString::number(value, 'f', high - low < 0.1 ? 4 : 3) + " V"
                                    : QString::number(std::lround(value));
        painter.drawText(QRect(0, y - metrics.height() / 2, LeftMargin - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // Time of the newest sample at the right edge.
    double newest = 0;
    if (traces_ != nullptr && traces_->Layout().ChannelRateHz() > 0)
        newest = double(traces_->End(0)) / traces_->Layout().ChannelRateHz();
    const double oldest = newest - spanSeconds_;
    const int decimals = spanSeconds_ < 0.01 ? 5 : spanSeconds_ < 1 ? 3 : 2;
    for (int k = 0; k <= Ticks; ++k) {
        const int x = plot.left() + int(std::lround(double(k) * plot.width() / Ticks));
        painter.setPen(grid);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(axis);
        const QString label = QString::number(oldest + spanSeconds_ * k / Ticks, 'f', decimals) + " s";
        const int width = metrics.horizontalAdvance(label);
        const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - width));
        painter.drawText(left, plot.bottom() + 4 + metrics.ascent(), label);
    }
    painter.setPen(axis);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
}

}  // namespace channels
