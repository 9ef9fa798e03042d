// The Channels window: every channel in volts against time from every
// sample of the feed, with a legend that shows and hides channels, the
// value range, the roll span, Pause, the skipped samples in the status bar
// and a statistics table (one row per channel, copied as tab-separated
// text). Window thread; the feed's producer side is the device thread's.
#pragma once

#include "channels/ChannelChart.h"
#include "channels/ChannelFeed.h"
#include "channels/Envelope.h"

#include <QTimer>
#include <QWidget>

#include <memory>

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
    void SetStream(const StreamLayout& layout);
    // Takes every block waiting in the feed; the timer calls it 30 times a
    // second. Returns the blocks taken.
    size_t Drain();

    // The table as tab-separated text: a header line, then the selected
    // rows (every row when none is selected).
    QString StatisticsText() const;
    void CopyStatistics() const;

    ChannelChart* Chart() const { return chart_; }
    const Traces* CurrentTraces() const { return traces_.get(); }

private:
    void Rezoom();
    void UpdateStatistics();
    void UpdateStatus();

    ChannelFeed& feed_;
    std::unique_ptr<Traces> traces_;
    uint64_t skippedSamples_;  // the feed's count as last shown
    QTimer drainTimer_;
    ChannelChart* chart_;
    QComboBox* spanBox_;
    QComboBox* rangeBox_;
    QPushButton* pauseButton_;
    QListWidget* legend_;
    QTableWidget* stats_;
    QStatusBar* status_;
    QLabel* skippedLabel_;
    QLabel* unitsLabel_;
};

}  // namespace channels
