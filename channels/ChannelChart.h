// The Channels window's chart: the envelopes of the live traces of the
// shown channels (TimeChart draws the axes, grid and cursors and takes the
// mouse). Running, the newest sample is at the right edge (roll mode) and
// the picture of the traces scrolls; paused, it can be zoomed and panned
// over the history. Window thread.
#pragma once

#include "channels/EnvelopePainter.h"
#include "chart/TimeChart.h"

#include <QImage>

#include <array>

namespace channels {

class ChannelChart : public chart::TimeChart {
    Q_OBJECT
public:
    static constexpr double MinimumSpanSeconds = 0.001;
    static constexpr double MaximumSpanSeconds = 60;

    explicit ChannelChart(QWidget* parent = nullptr);
    ~ChannelChart() override;

    void SetTraces(const Traces* traces);
    const Traces* CurrentTraces() const { return traces_; }

    // Rolling, the span rounded up to whole samples a column.
    double DrawnSpanSeconds() const override;
    // Paints that scrolled the traces drawn before and drew only the new
    // columns.
    uint64_t ScrolledPaints() const { return scrolledPaints_; }

    // Rolling over the columns the traces keep: statistics over what is
    // shown are the ring's; otherwise they come from the history.
    bool DrawsRing() const;
    // The channel's samples shown: [first, end) of its sample positions.
    std::pair<uint64_t, uint64_t> ShownSamples(int channel) const;

protected:
    bool HasData() const override { return traces_ != nullptr; }
    double NewestSeconds() const override;
    bool InVolts() const override;
    std::pair<double, double> FullScale() const override;
    std::optional<std::pair<double, double>> ShownExtremes() const override;
    void PaintTraces(QPainter& painter, const QRect& plot) override;
    bool Rolls() const override { return DrawsRing(); }
    std::pair<double, double> SpanLimits() const override { return {MinimumSpanSeconds, MaximumSpanSeconds}; }

private:
    // Roll mode: the traces drawn before, scrolled by the new columns, and
    // only those drawn.
    void PaintRolled(QPainter& painter, const QRect& plot);
    void PaintWindow(QPainter& painter, const QRect& plot);
    double RateHz() const;

    const Traces* traces_ = nullptr;
    EnvelopePainter envelope_;
    uint64_t scrolledPaints_ = 0;

    // The roll-mode picture of the traces and what it was drawn for.
    struct RolledKey {
        const Traces* traces = nullptr;
        ColumnGrid grid;
        QSize size;
        double low = 0;
        double high = 0;
        std::array<bool, ChannelCount> shown{};
        bool operator==(const RolledKey&) const = default;
    };
    QImage rolled_;
    RolledKey rolledKey_;
    // The picture of a window of the history, drawn whole each paint.
    QImage window_;
    uint64_t rolledNewest_ = 0;  // the newest column in rolled_
};

}  // namespace channels
