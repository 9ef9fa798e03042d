// The Channels window's chart: the envelopes of the shown channels, newest
// sample at the right, a time axis in seconds from the stream's start and a
// value axis in volts (codes when the ranges are unknown). Paused, it keeps
// showing the picture it had. Window thread.
#pragma once

#include "channels/EnvelopePainter.h"

#include <QImage>
#include <QWidget>

#include <array>

namespace channels {

enum class ValueRange { Auto, Bipolar10, Unipolar10 };

class ChannelChart : public QWidget {
    Q_OBJECT
public:
    explicit ChannelChart(QWidget* parent = nullptr);

    void SetTraces(const Traces* traces);
    void SetSpanSeconds(double seconds);
    double SpanSeconds() const { return spanSeconds_; }
    void SetValueRange(ValueRange range);
    void SetChannelShown(int channel, bool shown);
    bool ChannelShown(int channel) const { return shown_[size_t(channel)]; }
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }

    // The plot inside the axes, and the values at its bottom and top edges.
    QRect PlotRect() const;
    std::pair<double, double> Values() const;

signals:
    // The plot's width in pixels changed: the traces need another zoom.
    void PlotWidthChanged(int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Render(QPainter& painter);
    void PaintAxes(QPainter& painter, const QRect& plot, double low, double high);

    const Traces* traces_ = nullptr;
    double spanSeconds_ = 1;
    ValueRange range_ = ValueRange::Auto;
    std::array<bool, ChannelCount> shown_;
    bool paused_ = false;
    QImage frozen_;  // the picture while paused
    EnvelopePainter envelope_;
};

}  // namespace channels
