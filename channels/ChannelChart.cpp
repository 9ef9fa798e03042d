#include "channels/ChannelChart.h"

#include "chart/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace channels {

using chart::ChannelColor;
using chart::DarkBackground;

ChannelChart::ChannelChart(QWidget* parent) : TimeChart(parent) {}

ChannelChart::~ChannelChart() = default;

void ChannelChart::SetTraces(const Traces* traces)
{
    traces_ = traces;
    ForgetRightEdge();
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
    // The ring's columns are the span's exact width (to 1/65,536 of a
    // sample) from one sample a column up; below, the samples are drawn.
    const double perColumn = SpanSeconds() * RateHz() / std::max(PlotRect().width(), 1);
    return perColumn >= 1 && std::abs(traces_->SamplesPerColumn() - perColumn) <= perColumn * 1e-4;
}

double ChannelChart::DrawnSpanSeconds() const
{
    // What the ring's columns hold across the plot, which the axis shows.
    if (DrawsRing())
        return traces_->SamplesPerColumn() * std::max(PlotRect().width(), 1) / RateHz();
    return SpanSeconds();
}

double ChannelChart::NewestSeconds() const
{
    if (RateHz() <= 0)
        return 0;
    // The first channel of a tick has the most samples.
    const int first = traces_->Layout().firstChannel;
    if (DrawsRing() && traces_->End(first) > 0)
        return double(traces_->Grid().Start(traces_->NewestColumnOfAll() + 1)) / RateHz();
    return double(traces_->End(first)) / RateHz();
}

std::pair<double, double> ChannelChart::FullScale() const
{
    if (!InVolts())
        return {0, 65535};
    bool bipolar = traces_ == nullptr;
    for (int c = 0; traces_ != nullptr && c < ChannelCount; ++c)
        bipolar = bipolar || (traces_->Layout().HasChannel(c) && ChannelShown(c) &&
                              traces_->Layout().ranges[size_t(c)] == Range::Bipolar);
    return {bipolar ? -10.0 : 0.0, 10.0};
}

bool ChannelChart::InVolts() const
{
    return traces_ == nullptr || traces_->Layout().rangesKnown;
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

std::optional<std::pair<double, double>> ChannelChart::ShownExtremes() const
{
    if (traces_ == nullptr)
        return std::nullopt;
    double low = INFINITY;
    double high = -INFINITY;
    for (int c = traces_->Layout().firstChannel; c < traces_->Layout().EndChannel(); ++c) {
        if (!ChannelShown(c) || traces_->End(c) == 0)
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
    if (!(low <= high))
        return std::nullopt;
    return std::pair{low, high};
}

void ChannelChart::PaintTraces(QPainter& painter, const QRect& plot)
{
    if (DrawsRing())
        PaintRolled(painter, plot);
    else
        PaintWindow(painter, plot);
}

void ChannelChart::PaintWindow(QPainter& painter, const QRect& plot)
{
    const double rate = RateHz();
    const auto [low, high] = ShownValues();
    // Only drawn when the ring is not: the columns end at the view's right edge.
    const ChartArea area{QRectF(QPointF(0, 0), QSizeF(plot.size())), low, high, DrawnSpanSeconds() * rate,
                         RightSeconds() * rate};
    if (window_.size() != plot.size())
        window_ = QImage(plot.size(), QImage::Format_RGB32);
    window_.fill(DarkBackground);
    for (int c = traces_->Layout().firstChannel; c < traces_->Layout().EndChannel(); ++c)
        if (ChannelShown(c))
            envelope_.Paint(window_, ChannelColor(c), *traces_, c, area);
    painter.drawImage(plot.topLeft(), window_);
}

void ChannelChart::PaintRolled(QPainter& painter, const QRect& plot)
{
    const auto [low, high] = ShownValues();
    const RolledKey key{traces_, traces_->Grid(), plot.size(), low, high, ShownChannels()};
    const uint64_t newest = traces_->NewestColumnOfAll();
    const int width = plot.width();
    // New columns, and the two before them, which may have grown since
    // (channels of a scan can end a column apart).
    uint64_t redraw = UINT64_MAX;
    if (key == rolledKey_ && !rolled_.isNull() && newest >= rolledNewest_ && newest - rolledNewest_ + 2 < uint64_t(width))
        redraw = newest - rolledNewest_ + 2;
    // The picture is circular: column k stands at x = k mod width, so a
    // scroll moves nothing; only the columns drawn again are cleared.
    const QRgb background = DarkBackground.rgb();
    if (redraw == UINT64_MAX) {
        if (rolled_.size() != plot.size())
            rolled_ = QImage(plot.size(), QImage::Format_RGB32);
        rolled_.fill(background);
    } else {
        ++scrolledPaints_;
        // Row by row, the cleared columns as one or two runs (they may wrap).
        // Early in a stream there are fewer columns than `redraw` names.
        const uint64_t cleared = std::min(redraw, newest + 1);
        const int first = int((newest + 1 - cleared) % uint64_t(width));
        const int count = int(cleared);
        const int before = std::min(count, width - first);
        uchar* bits = rolled_.bits();
        const qsizetype stride = rolled_.bytesPerLine();
        for (int y = 0; y < rolled_.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
            std::fill(row + first, row + first + before, background);
            std::fill(row, row + (count - before), background);
        }
    }
    rolledKey_ = key;
    rolledNewest_ = newest;
    const ChartArea area{QRectF(QPointF(0, 0), QSizeF(plot.size())), low, high, DrawnSpanSeconds() * RateHz()};
    for (int c = traces_->Layout().firstChannel; c < traces_->Layout().EndChannel(); ++c)
        if (ChannelShown(c))
            envelope_.PaintNewestColumns(rolled_, ChannelColor(c), *traces_, c, area, redraw);
    // The oldest columns first: from the one after the newest to the edge,
    // then from x = 0 to the newest.
    const int split = int((newest + 1) % uint64_t(width));
    painter.drawImage(QPoint(plot.left(), plot.top()), rolled_, QRect(split, 0, width - split, plot.height()));
    if (split > 0)
        painter.drawImage(QPoint(plot.left() + width - split, plot.top()), rolled_, QRect(0, 0, split, plot.height()));
}

}  // namespace channels
