/*
 * Builds the review window's widgets, joins their signals and opens recordings into new windows. A
 * change of the times shown, by user or code, ends in ViewMoved, which moves the strip's mark and
 * asks for new statistics; a timer holds these back while changes come quickly. The window owns
 * the RecordingView, and the chart and the strip work on plain pointers to it. Construction goes
 * in a fixed order: widgets, signals, overview build, recording, settings. The worker thread must
 * be joined before the window goes, which both closing and destruction see to.
 */
#include "review/ReviewWindow.h"

#include "chart/StatisticsTable.h"
#include "review/ExportFromWindow.h"
#include "review/OverviewStrip.h"

#include <QCloseEvent>
#include <QDebug>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace review {

using chart::ChannelCount;

namespace {

constexpr int RefreshMs = 1000;  // a file still written is read again each second

}  // namespace

ReviewWindow::ReviewWindow(std::unique_ptr<RecordingView> view, Opener open, const QString& name, QWidget* parent)
    : QWidget(parent), view_(std::move(view)), open_(std::move(open)), name_(name)
{
    setObjectName("ReviewWindow");
    setWindowTitle("Korvane: " + name);
    BuildControls();
    statisticsTimer_.setSingleShot(true);
    // A change that came while the timer ran has only set statisticsDue_; it is taken up here, so
    // the last change of a quick series is not lost.
    connect(&statisticsTimer_, &QTimer::timeout, this, [this] {
        if (statisticsDue_)
            UpdateStatistics();
    });
    // Needs the widgets of BuildControls, and must come before StartOverviewBuild: a signal the
    // worker emits before it is connected reaches nobody.
    Connect();
    // The build first: until it ends, long spans are neither drawn nor
    // measured from the samples.
    if (!view_->HasOverview())
        StartOverviewBuild();
    chart_->SetRecording(view_.get());
    overview_->SetRecording(view_.get());
    RestoreSettings();
    FillRangeColumn();
    LogNotes();
    ViewMoved();
    UpdateCursorReadout();
    chart_->setFocus();  // its keys work as the window opens
    connect(&refreshTimer_, &QTimer::timeout, this, &ReviewWindow::TakeInGrowth);
    // A finished file needs no timer. For a growing one TakeInGrowth stops the timer itself, once
    // the view says that nothing more is written.
    if (view_->StillWritten())
        refreshTimer_.start(RefreshMs);
}

ReviewWindow::~ReviewWindow()
{
    // The worker uses this window's members, and destroying a std::thread that is still joinable
    // ends the program.
    StopOverviewBuild();
    // A window that was closed is hidden by now and saved its place in closeEvent; this serves one
    // deleted while still on screen.
    if (isVisible())
        SaveGeometry();
}

ReviewWindow* ReviewWindow::OpenFile(const QString& path, QString& error)
{
    std::string reason;
    std::unique_ptr<RecordingView> view = RecordingView::Open(path.toStdString(), reason);
    if (!view) {
        error = QString::fromStdString(reason);
        return nullptr;
    }
    return Show(std::move(view), path);
}

QString ReviewWindow::OpenFailure(const QString& path, const QString& error)
{
    // With the path "/a.h5", the reason "/a.h5: damaged" stays as it is, while "no access" becomes
    // "Cannot open /a.h5: no access".
    return error.contains(path) ? error : "Cannot open " + path + ": " + error;
}

ReviewWindow* ReviewWindow::Show(std::unique_ptr<RecordingView> view, const QString& path)
{
    const std::string file = path.toStdString();
    // The opener keeps its own copy of the path, since it is called long after this function
    // returns, also on the worker thread.
    auto* window = new ReviewWindow(
        std::move(view), [file](std::string& error) { return RecordingView::Open(file, error); },
        QFileInfo(path).fileName());
    // Qt deletes the window after it closes, so a caller must not use the returned pointer beyond
    // that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void ReviewWindow::BuildControls()
{
    menu_ = new QMenuBar(this);
    QMenu* file = menu_->addMenu("&File");
    file->addAction("Open recording...", QKeySequence::Open, this, &ReviewWindow::OpenAnother);
    QAction* exportAction = file->addAction("Export...", this, &ReviewWindow::Export);
    exportAction->setObjectName("ExportAction");
    file->addSeparator();
    file->addAction("Close", QKeySequence::Close, this, &QWidget::close);

    overview_ = new OverviewStrip;
    overview_->setObjectName("RecordingOverview");
    chart_ = new RecordingChart;
    controls_ = new chart::ChartControls(chart_, "Whole recording", [this] { return RowsShown(); }, this);
    legend_ = controls_->legend;
    stats_ = controls_->table;
    // The overview strip above the chart, as wide as the plot's row.
    auto* overviewRow = new QHBoxLayout;
    overviewRow->addWidget(overview_, 1);
    // Leaves free the width that the legend and the column's spacing may take, so the strip ends
    // where the plot does.
    overviewRow->addSpacing(legend_->maximumWidth() + controls_->chartColumn->spacing());
    controls_->chartColumn->insertLayout(0, overviewRow);

    status_ = new QLabel;
    status_->setObjectName("ReviewStatus");
    status_->setWordWrap(true);
    progress_ = new QProgressBar;
    progress_->setObjectName("OverviewProgress");
    // In thousandths, as OverviewProgress sends them: 437 shows as 43%.
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(260);
    progress_->setFormat("Building the overview: %p%");
    progress_->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(progress_);

    controls_->splitter->setObjectName("ReviewSplitter");

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menu_);
    layout->addLayout(controls_->bar);
    layout->addWidget(controls_->splitter, 1);
    layout->addLayout(statusRow);
    resize(1100, 820);
}

void ReviewWindow::Connect()
{
    connect(controls_, &chart::ChartControls::ResetRequested, this, &ReviewWindow::ResetZoom);
    connect(controls_, &chart::ChartControls::ChannelShownChanged, this, [this](int channel, bool shown) {
        overview_->SetChannelShown(channel, shown);
        SaveHiddenChannels();
    });
    connect(chart_, &RecordingChart::TimesChanged, this, &ReviewWindow::ViewMoved);
    connect(chart_, &RecordingChart::SpanChangedByUser, this, &ReviewWindow::ViewMoved);
    connect(chart_, &RecordingChart::CursorsChanged, this, [this] {
        UpdateCursorReadout();
        StatisticsSoon();
    });
    connect(overview_, &OverviewStrip::CentreRequested, this, &ReviewWindow::CentreOn);
    connect(chart_, &RecordingChart::ReadFailed, this, &ReviewWindow::ReadFailed);
    connect(overview_, &OverviewStrip::ReadFailed, this, &ReviewWindow::ReadFailed);
    // The worker's signals come queued: the window thread takes them.
    connect(this, &ReviewWindow::OverviewProgress, progress_, &QProgressBar::setValue, Qt::QueuedConnection);
    // Queued is a must here: OverviewDone joins the worker, and run directly from the emit the
    // thread would wait for itself.
    connect(this, &ReviewWindow::OverviewBuilt, this, &ReviewWindow::OverviewDone, Qt::QueuedConnection);
}

void ReviewWindow::ResetZoom()
{
    chart_->ShowWhole();
    controls_->ApplyChosenRange();
    ViewMoved();
}

void ReviewWindow::CentreOn(double seconds)
{
    const double span = chart_->DrawnSpanSeconds();
    const double end = view_->EndSeconds();
    // Keeps the span's length and shifts it to stay inside the recording: 10 s centred on 58 of 60
    // s gives 50 to 60, not 53 to 63. The inner max keeps the upper bound from falling below 0
    // when the span is longer than the recording.
    const double left = std::clamp(seconds - span / 2, 0.0, std::max(0.0, end - span));
    chart_->ShowTimes(left, left + span);
}

void ReviewWindow::ViewMoved()
{
    overview_->SetShown(chart_->LeftSeconds(), chart_->RightSeconds());
    StatisticsSoon();
}

void ReviewWindow::StatisticsSoon()
{
    // The first change is shown at once, the rest at most every 100 ms.
    statisticsDue_ = true;
    // While the timer runs, the flag alone is enough: the timeout handler sees it.
    if (!statisticsTimer_.isActive())
        UpdateStatistics();
}

std::pair<double, double> ReviewWindow::ExportSpan() const
{
    const auto a = chart_->CursorValue(chart::Cursor::A);
    const auto b = chart_->CursorValue(chart::Cursor::B);
    // The cursors may stand in either order: A at 8 and B at 3 give 3 to 8. Two at the same time
    // enclose nothing, so the span shown is taken.
    if (a && b && *a != *b)
        return {std::min(*a, *b), std::max(*a, *b)};
    // The chart may show more than was recorded: -2 to 12 over a recording of 10 s gives 0 to 10.
    return {std::max(0.0, chart_->LeftSeconds()), std::min(view_->EndSeconds(), chart_->RightSeconds())};
}

void ReviewWindow::Export()
{
    const auto [from, to] = ExportSpan();
    ExportFromWindow(this, view_->Files(), from, to, chart_->ShownChannels());
}

void ReviewWindow::OpenAnother()
{
    const QString path =
        QFileDialog::getOpenFileName(this, "Open recording", QString(), "Recordings (*.h5);;All files (*)");
    if (path.isEmpty())
        return;
    QString error;
    if (OpenFile(path, error) == nullptr)
        QMessageBox::warning(this, "Open recording", OpenFailure(path, error));
}

void ReviewWindow::ReadFailed(const QString& reason)
{
    // The same failure can return with each redraw; a reason equal to the last one is neither
    // logged nor shown anew.
    if (reason == readError_)
        return;
    readError_ = reason;
    qWarning().noquote() << "Korvane review:" << name_ << reason;
    StatisticsSoon();  // the status line with it
}

void ReviewWindow::LogNotes()
{
    for (const std::string& note : view_->Notes())
        qWarning().noquote() << "Korvane review:" << name_ << QString::fromStdString(note);
}

void ReviewWindow::closeEvent(QCloseEvent* event)
{
    SaveGeometry();
    // Waits until the worker next reports progress and sees the flag. A result already queued can
    // still arrive; OverviewDone then finds stopBuild_ set and, if the build failed, leaves the
    // window's texts alone.
    StopOverviewBuild();
    QWidget::closeEvent(event);
}

}  // namespace review
