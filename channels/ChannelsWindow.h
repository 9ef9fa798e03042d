// The Channels window: every channel in volts against time from every
// sample of the feed, with a legend that shows and hides channels, the
// value range (auto, ±10 V, 0–10 V or typed), the roll span, Pause, zoom
// and pan, two time cursors and a level cursor, the skipped samples in the
// status bar and a statistics table (one row per channel, copied as
// tab-separated text). Its size and choices are remembered (QSettings).
// Window thread; the feed's producer side is the device thread's.
#pragma once

#include "channels/ChannelChart.h"
#include "channels/ChannelFeed.h"
#include "channels/Envelope.h"
#include "chart/ChartControls.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace channels {

class ChannelsWindow : public QWidget {
    Q_OBJECT
public:
    // `feed` must outlive the window.
    explicit ChannelsWindow(ChannelFeed& feed, QWidget* parent = nullptr);
    ~ChannelsWindow() override;

    // A new stream: the traces start again (60 s of history at its rate).
    // Paused, the picture stays and the new stream's traces start at Resume.
    void SetStream(const StreamLayout& layout);
    // Takes every block waiting in the feed; the timer calls it 27 times a
    // second. Paused, the blocks are passed over and counted, and time
    // moves on by them at Resume. Returns the blocks taken.
    size_t Drain();

    // The table as tab-separated text: a header line, then the selected
    // rows (every row when none is selected).
    QString StatisticsText() const;
    void CopyStatistics() const;
    // The table's rows of the stream's channels (those the legend lists).
    std::array<bool, ChannelCount> RowsOfStream() const;
    // The table brought up to date now (it is otherwise at most 5 times a
    // second).
    void UpdateStatistics();

    ChannelChart* Chart() const { return chart_; }
    const Traces* CurrentTraces() const { return traces_.get(); }

signals:
    // "Open recording..." chose a file, or .h5 files were dropped on the
    // window: each is to open in a review window of its own (the panel
    // opens it; this window goes on beside it).
    void OpenRecordingRequested(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls();
    void Connect();
    void Rezoom();
    void SetPaused(bool paused);
    void ResetZoom();
    void ShowSpan(double seconds);
    void StatisticsSoon();
    void UpdateCursorReadout();
    void UpdateStatus();
    QString UnitSuffix() const;
    // Remembered choices (ChannelsWindowSettings.cpp).
    void RestoreSettings();
    void SaveChoices() const;
    void SaveGeometry() const;

    ChannelFeed& feed_;
    std::unique_ptr<Traces> traces_;
    std::optional<StreamLayout> pendingStream_;  // came while paused
    uint64_t skippedSamples_;  // the feed's count as last shown
    uint64_t passedWords_ = 0;  // taken from the feed while paused
    uint64_t passedBlocks_ = 0;
    QTimer drainTimer_;
    QTimer statisticsTimer_;
    bool statisticsDue_ = false;
    // What Reset goes back to: the span chosen with the controls, not
    // with the mouse (the values' choice is the controls').
    double chosenSpan_;
    ChannelChart* chart_;
    chart::ChartControls* controls_;
    QComboBox* spanBox_;
    QPushButton* pauseButton_;
    QPushButton* openButton_;
    // The controls' own, named here for short.
    QListWidget* legend_;
    QTableWidget* stats_;
    QStatusBar* status_;
    QLabel* skippedLabel_;
    QLabel* unitsLabel_;
};

}  // namespace channels
