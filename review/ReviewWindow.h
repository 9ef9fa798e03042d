// The window that shows a recording (title "Korvane: <file name>"): an
// overview strip of the whole recording with the part shown marked, the
// chart (RecordingChart) with the legend that shows and hides channels,
// the value range, the cursor readout, the statistics table `ChannelStats`
// (the Channels window's columns, over the span shown or between cursors A
// and B) and a status line; its size, place, divider and hidden channels
// are remembered (QSettings). Without an overview one is built on a worker
// thread behind a progress bar; a file still written is taken in again
// every second. Window thread; the worker has a RecordingView of its own.
#pragma once

#include "chart/ChartControls.h"
#include "review/RecordingChart.h"
#include "review/RecordingView.h"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QListWidget;
class QMenuBar;
class QProgressBar;
class QTableWidget;

namespace review {

class OverviewStrip;

class ReviewWindow : public QWidget {
    Q_OBJECT
public:
    // Opens a recording: each call a RecordingView of its own (the window's,
    // and the overview builder's on its thread). Null with the reason.
    using Opener = std::function<std::unique_ptr<RecordingView>(std::string& error)>;

    // Statistics read at most this many words; beyond, min, max and
    // peak-to-peak come from the columns.
    static constexpr uint64_t StatisticsWordLimit = uint64_t(1) << 24;
    // Without an overview, the chart draws at most this many words' worth
    // (about a tenth of a second's read) while one is built.
    static constexpr uint64_t WordsWithoutOverview = uint64_t(1) << 22;

    // `view` came from `open`; `name` is the file's name for the title.
    ReviewWindow(std::unique_ptr<RecordingView> view, Opener open, const QString& name, QWidget* parent = nullptr);
    ~ReviewWindow() override;

    // `path` in a new window, shown; null with `error` when it cannot be
    // opened. The window deletes itself when closed.
    static ReviewWindow* OpenFile(const QString& path, QString& error);
    // What to tell of a file OpenFile refused: its reason, with the file's
    // name when the reason has none.
    static QString OpenFailure(const QString& path, const QString& error);
    static ReviewWindow* Show(std::unique_ptr<RecordingView> view, const QString& path);

    RecordingChart* Chart() const { return chart_; }
    OverviewStrip* Overview() const { return overview_; }
    RecordingView& View() const { return *view_; }
    // The statistics table brought up to date now (otherwise at most 5
    // times a second).
    void UpdateStatistics();
    // The stretch "Export..." hands on: between cursors A and B when both
    // are set, else the span shown.
    std::pair<double, double> ExportSpan() const;
    // Whether an overview is being built (its progress bar shown).
    bool BuildingOverview() const { return builder_.joinable(); }
    // Takes in what a file still written gained (the timer's call).
    void TakeInGrowth();

signals:
    void OverviewBuilt(bool ok, const QString& error);
    void OverviewProgress(int permille);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void Connect();
    void ResetZoom();
    void CentreOn(double seconds);
    void ViewMoved();
    void StatisticsSoon();
    void UpdateCursorReadout();
    void FillRangeColumn();
    // The table's rows of the recording's channels (Ctrl+C copies them when
    // none is selected).
    std::array<bool, chart::ChannelCount> RowsShown() const;
    QString UnitSuffix() const;
    void OpenAnother();
    // A read of the recording failed: logged once per reason, and shown in
    // the status line from then on (what it could not read stays blank).
    void ReadFailed(const QString& reason);
    // The view's notes (what its time line left out or guessed), logged.
    void LogNotes();
    void Export();
    // Size and place, divider and hidden channels remembered
    // (ReviewWindowSettings.cpp).
    void RestoreSettings();
    void SaveHiddenChannels() const;
    void SaveGeometry() const;
    // The overview built on a worker (ReviewOverview.cpp).
    void StartOverviewBuild();
    void StopOverviewBuild();
    void OverviewDone(bool ok, const QString& error);

    std::unique_ptr<RecordingView> view_;
    Opener open_;
    QString name_;
    std::thread builder_;
    std::atomic<bool> stopBuild_ = false;
    QTimer refreshTimer_;
    QTimer statisticsTimer_;
    bool statisticsDue_ = false;
    QString statisticsNote_;  // why a statistic is blank, for the status line
    QString overviewNote_;
    QString readError_;     // the last failed read's reason, for the status line

    QMenuBar* menu_;
    OverviewStrip* overview_;
    RecordingChart* chart_;
    chart::ChartControls* controls_;
    // The controls' own, named here for short.
    QListWidget* legend_;
    QTableWidget* stats_;
    QLabel* status_;
    QProgressBar* progress_;
};

}  // namespace review
