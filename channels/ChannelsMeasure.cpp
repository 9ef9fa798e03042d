// The Channels window's readings: the statistics table over the span shown,
// the window zoomed to or the samples between the cursors, the cursors'
// times and values, the status bar, and the table copied as text.
#include "channels/ChannelsWindow.h"
#include "chart/StatisticsTable.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <set>

namespace channels {

using chart::Cursor;
using chart::Seconds;

namespace {

// The first sample at or after `seconds`.
uint64_t SampleAt(double seconds, double rateHz)
{
    // The 1e-9 keeps rounding noise from pushing a time on a sample to the next one: position
    // 3.0000000001 gives 3, while 3.2 gives 4. Times before zero give 0.
    return uint64_t(std::max(0.0, std::ceil(seconds * rateHz - 1e-9)));
}

}  // namespace

void ChannelsWindow::UpdateStatistics()
{
    // Clearing the mark and starting the timer opens a quiet interval: changes within it only set
    // the mark again, and the timeout shows them together.
    statisticsDue_ = false;
    statisticsTimer_.start(chart::StatisticsIntervalMs);
    const StreamLayout& layout = traces_->Layout();
    const double rate = layout.ChannelRateHz();
    const bool volts = layout.rangesKnown;
    const auto a = chart_->CursorValue(Cursor::A);
    const auto b = chart_->CursorValue(Cursor::B);
    // Two cursors at the same time enclose no samples, so they do not count as a range.
    const bool betweenCursors = a && b && *a != *b && rate > 0;
    // True also while the chart follows the newest sample, when it draws single samples or the
    // ring's columns do not fit the span.
    const bool window = !chart_->DrawsRing() && rate > 0;
    uint64_t counted = 0;
    for (int c = 0; c < ChannelCount; ++c) {
        const bool has = layout.HasChannel(c) && traces_->End(c) != 0;
        Statistics s;
        if (has && betweenCursors) {
            // The cursors may stand in either order, so the earlier one gives the start.
            s = traces_->HistoryStatistics(c, SampleAt(std::min(*a, *b), rate), SampleAt(std::max(*a, *b), rate));
        } else if (has && window) {
            const auto [first, end] = chart_->ShownSamples(c);
            s = traces_->HistoryStatistics(c, first, end);
        } else if (has) {
            // The ring's own statistics match the columns drawn. Without a rate no time can be
            // turned into a sample position, so this case serves then too.
            s = traces_->SpanStatistics(c);
        }
        // The scope line quotes a single count, the first channel's; it stays 0 while that channel
        // has no samples.
        if (c == layout.firstChannel)
            counted = s.count;
        chart::SetStatisticsCells(*stats_, c, has ? std::optional(s) : std::nullopt, volts);
        // ValueAt takes a position in samples: a cursor at 0.5 s with 1,000 samples a second asks
        // for 500.
        for (const auto& [column, time] : {std::pair{chart::AtAColumn, a}, std::pair{chart::AtBColumn, b}})
            chart::SetValueCell(*stats_, c, column, has && time && rate > 0 ? traces_->ValueAt(c, *time * rate) : std::nullopt,
                                volts);
    }
    // Follows the order of the choices above, so that the text names the range the numbers came
    // from.
    QString scope;
    if (betweenCursors)
        scope = QString("Statistics between cursors A and B (%1 to %2)")
                    .arg(Seconds(std::min(*a, *b)), Seconds(std::max(*a, *b)));
    else if (window && !chart_->FollowsNewest())
        scope = QString("Statistics over the time shown (%1 to %2)")
                    .arg(Seconds(std::max(0.0, chart_->LeftSeconds())), Seconds(chart_->RightSeconds()));
    else
        scope = QString("Statistics over the span shown (the last %1)").arg(spanBox_->currentText());
    controls_->statisticsScope->setText(scope + QString(": %1 samples a channel").arg(counted));
}

void ChannelsWindow::UpdateCursorReadout()
{
    controls_->cursorReadout->setText(chart_->CursorReadout(traces_->Layout().rangesKnown));
}

void ChannelsWindow::UpdateStatus()
{
    skippedLabel_->setText(QString("Skipped samples: %1").arg(skippedSamples_));
    QStringList notes;
    if (traces_->Layout().rateHz <= 0)
        notes << "No stream started yet";
    else if (!traces_->Layout().rangesKnown)
        notes << "Ranges not known (no configuration sent): values in codes";
    if (pauseButton_->isChecked())
        notes << "Paused: acquisition goes on; the view takes it up again at Resume";
    unitsLabel_->setText(notes.join("; "));
}

std::array<bool, ChannelCount> ChannelsWindow::RowsOfStream() const
{
    // The legend has one row for each channel, and SetStream hides those the stream lacks, so a
    // visible row means a channel of the stream.
    std::array<bool, ChannelCount> rows{};
    for (int row = 0; row < ChannelCount; ++row)
        rows[size_t(row)] = !legend_->item(row)->isHidden();
    return rows;
}

QString ChannelsWindow::StatisticsText() const { return chart::StatisticsText(*stats_, RowsOfStream()); }

void ChannelsWindow::CopyStatistics() const
{
    QApplication::clipboard()->setText(StatisticsText());
}

}  // namespace channels
