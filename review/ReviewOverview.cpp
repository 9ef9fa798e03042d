// The review window's overview built on a worker thread, with its own
// RecordingView (a view is one thread's at a time), and a file still
// written taken in again every second.
#include "review/ReviewWindow.h"

#include "review/OverviewStrip.h"

#include <QDebug>
#include <QProgressBar>

namespace review {

void ReviewWindow::StartOverviewBuild()
{
    overviewNote_ = "No overview in the file: building one (the chart reads samples meanwhile)";
    progress_->setValue(0);
    progress_->show();
    chart_->SetWordsWithoutOverview(WordsWithoutOverview);
    stopBuild_ = false;
    builder_ = std::thread([this] {
        std::string error;
        std::unique_ptr<RecordingView> own = open_(error);
        bool ok = false;
        if (own) {
            int last = -1;
            ok = own->BuildOverview(
                [this, &last](uint64_t done, uint64_t total) {
                    const int permille = total > 0 ? int(done * 1000 / total) : 0;
                    if (permille != last) {
                        last = permille;
                        emit OverviewProgress(permille);
                    }
                    return !stopBuild_.load();
                },
                error);
        }
        emit OverviewBuilt(ok, QString::fromStdString(error));
    });
}

void ReviewWindow::StopOverviewBuild()
{
    if (!builder_.joinable())
        return;
    stopBuild_ = true;
    builder_.join();
}

void ReviewWindow::OverviewDone(bool ok, const QString& error)
{
    if (builder_.joinable())
        builder_.join();
    progress_->hide();
    if (!ok && stopBuild_)
        return;  // the window is closing
    if (!ok) {
        overviewNote_ = "The overview could not be built (" + error + "): the chart reads samples";
        qWarning().noquote() << "Korvane review:" << name_ << overviewNote_;
        chart_->SetWordsWithoutOverview(0);
        overview_->DrawWithoutOverview(true);
        UpdateStatistics();
        return;
    }
    // The cache holds the overview now: the window's view takes it up when
    // opened again.
    std::string reason;
    if (std::unique_ptr<RecordingView> again = open_(reason); again && again->HasOverview()) {
        const double left = chart_->LeftSeconds();
        const double right = chart_->RightSeconds();
        const bool whole = chart_->FollowsNewest();
        chart_->SetRecording(nullptr);
        overview_->SetRecording(nullptr);
        view_ = std::move(again);
        chart_->SetRecording(view_.get());
        overview_->SetRecording(view_.get());
        if (!whole)
            chart_->ShowTimes(left, right);
        overviewNote_.clear();
    } else {
        overviewNote_ = "The overview was built but the recording could not be opened again (" +
                        QString::fromStdString(reason) + "): the chart reads samples";
        qWarning().noquote() << "Korvane review:" << name_ << overviewNote_;
        chart_->SetWordsWithoutOverview(0);
        overview_->DrawWithoutOverview(true);
    }
    ViewMoved();
    UpdateStatistics();
}

void ReviewWindow::TakeInGrowth()
{
    if (!view_->StillWritten())
        refreshTimer_.stop();
    if (!view_->Refresh())
        return;
    // Following the end, the chart's right edge is the recording's end and
    // moves on with it.
    chart_->RecordingChanged();
    overview_->RecordingChanged();
    FillRangeColumn();
    ViewMoved();
}

}  // namespace review
