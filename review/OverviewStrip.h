// The strip above the review's chart: the whole recording's shown channels
// as columns, with the part the chart shows marked; a click or a drag on it
// centres the chart's view there. Window thread.
#pragma once

#include "chart/TracePainting.h"
#include "review/RecordingView.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <vector>

namespace review {

class OverviewStrip : public QWidget {
    Q_OBJECT
public:
    explicit OverviewStrip(QWidget* parent = nullptr);

    // Without an overview the strip shows the gaps alone while one is built
    // (its columns would read every sample); `draw`: after a failed build.
    void SetRecording(RecordingView* view);
    void DrawWithoutOverview(bool draw);
    // The recording took in more or got an overview: columns are read again.
    void RecordingChanged();
    void SetShown(double fromSeconds, double toSeconds);
    void SetChannelShown(int channel, bool shown);
    double XOfTime(double seconds) const;
    double TimeOfX(double x) const;

signals:
    // The user asked for the view to be centred on `seconds`.
    void CentreRequested(double seconds);
    // The recording could not give all the strip's columns (LastError).
    void ReadFailed(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRect StripRect() const;
    void ReadColumns();

    RecordingView* view_ = nullptr;
    double shownFrom_ = 0;
    double shownTo_ = 0;
    std::array<bool, device::ChannelCount> shown_;
    std::array<std::vector<Column>, device::ChannelCount> columns_;
    bool columnsDue_ = true;
    bool drawWithoutOverview_ = false;
    double low_ = -10;
    double high_ = 10;
    chart::ColumnPainter columnPainter_;
    QImage picture_;  // the strip's background, gaps and traces, drawn whole
};

}  // namespace review
