// The review window's chart: a recording's channels on its one time line
// (TimeChart draws the axes, grid and cursors and takes the mouse). The
// traces are columns of the recording (from its overview, or its samples),
// or zoomed in past one sample a pixel its samples with a marker on each;
// each gap is a shaded band with its reason, the trace never joined across
// it, and a change of rate or ranges between segments is marked. Window
// thread.
#pragma once

#include "chart/TimeChart.h"
#include "chart/TracePainting.h"
#include "review/RecordingView.h"

#include <QImage>

#include <array>
#include <vector>

namespace review {

// The words a recording holds between two times (every channel's).
uint64_t WordsBetween(const RecordingView& view, double fromSeconds, double toSeconds);

class RecordingChart : public chart::TimeChart {
    Q_OBJECT
public:
    explicit RecordingChart(QWidget* parent = nullptr);
    ~RecordingChart() override;

    // `view` must outlive the chart or be replaced before it goes.
    void SetRecording(RecordingView* view);
    // The recording took in more or got an overview: columns are read again.
    void RecordingChanged();
    // The whole recording across the plot, the right edge on its end.
    void ShowWhole();

    // Without an overview, columns read every sample: the chart draws no
    // more than `words` words' worth (a paint stays short while one is
    // built) and says so; 0 (after a failed build): no limit.
    void SetWordsWithoutOverview(uint64_t words);
    // Whether the view holds too much to draw without an overview.
    bool TooLongWithoutOverview() const;

    // What a gap's band says: "3 blocks lost", "pause 2.1 s".
    static QString GapLabel(const Gap& gap);
    // The colour of the gaps' bands (tests look for it).
    static const QColor GapShade;
    // Paints that scrolled the picture and drew only the columns that
    // changed (a pan by whole pixels), not the whole picture.
    uint64_t ScrolledPaints() const { return scrolledPaints_; }

signals:
    // The recording could not give all a paint asked for (the view's
    // LastError); what it could not read is left empty in the picture.
    void ReadFailed(const QString& reason);

protected:
    bool HasData() const override { return view_ != nullptr; }
    double NewestSeconds() const override;
    bool InVolts() const override;
    std::pair<double, double> FullScale() const override;
    std::optional<std::pair<double, double>> ShownExtremes() const override;
    void PaintTraces(QPainter& painter, const QRect& plot) override;
    std::pair<double, double> SpanLimits() const override;

private:
    // The shown channels' columns across the plot, read when the view moved.
    void ReadColumns() const;
    // The shown channels' channel rate at its highest in the view (samples
    // a second), to tell columns from samples.
    double HighestRateShown() const;
    void PaintGaps(QPainter& painter, const QRect& plot);
    void PaintSegmentChanges(QPainter& painter, const QRect& plot);
    // A channel's samples into the plot's picture.
    void PaintSamples(const QRect& plot, int channel);
    // Whether a gap's band falls within the view.
    bool GapShown() const;
    // The picture moved by the pan since it was drawn and only the columns
    // that differ drawn again; false (nothing done) when the view did not
    // move by whole columns or too much changed.
    bool ScrollPicture(const chart::ChartArea& area);

    RecordingView* view_ = nullptr;
    chart::ColumnPainter columnPainter_;
    chart::SamplePainter samplePainter_;
    // The plot's picture (background, gaps, column traces), drawn whole.
    QImage picture_;
    // The columns of each channel and what they were read for.
    struct ColumnsKey {
        double left = 0;
        double span = 0;
        int width = 0;
        uint64_t generation = 0;
        std::array<bool, chart::ChannelCount> shown{};
        bool operator==(const ColumnsKey&) const = default;
    };
    mutable ColumnsKey columnsKey_;
    mutable bool columnsRead_ = false;
    mutable std::array<std::vector<Column>, chart::ChannelCount> columns_;
    mutable std::vector<uint8_t> breaks_;  // column k starts after a gap
    mutable std::string readError_;        // the first failed read of the columns or samples shown
    uint64_t generation_ = 0;
    uint64_t wordsWithoutOverview_ = 0;
    // What the picture shows, so that a pan scrolls it: what decides its
    // pixels besides the columns, its left edge, and its columns.
    struct PictureKey {
        QSize size;
        double low = 0;
        double high = 0;
        double span = 0;
        uint64_t generation = 0;
        std::array<bool, chart::ChannelCount> shown{};
        bool operator==(const PictureKey&) const = default;
    };
    PictureKey pictureKey_;
    bool pictureScrolls_ = false;  // columns without gaps: the next pan may scroll it
    double pictureLeft_ = 0;
    std::array<std::vector<Column>, chart::ChannelCount> drawn_;
    std::vector<uint8_t> drawnBreaks_;
    uint64_t scrolledPaints_ = 0;
    // Samples of the channel drawn, reused from paint to paint.
    std::vector<double> seconds_;
    std::vector<double> values_;
    QVector<QPointF> points_;
};

}  // namespace review
