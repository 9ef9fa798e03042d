// The review window's readings: the statistics table over the span shown or
// between the cursors, the cursor readout and the input range column.
#include "review/ReviewWindow.h"

#include "chart/StatisticsTable.h"

#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace review {

using chart::ChannelCount;
using chart::Cursor;
using chart::Seconds;

// One segment with unknown ranges switches the whole table to codes; no segments at all gives
// volts. Callers compare the result with " (V)" to choose the number format, so that text must
// stay the same here and there.
QString ReviewWindow::UnitSuffix() const
{
    for (const Segment& segment : view_->Segments())
        if (!segment.layout.rangesKnown)
            return " (codes)";
    return " (V)";
}

void ReviewWindow::FillRangeColumn()
{
    // A channel's range as its segments had it; "varies" when they differ.
    const auto& segments = view_->Segments();
    for (int c = 0; c < ChannelCount; ++c) {
        QString text;
        // Channel 0 stands in when there are no segments, so the table and legend do not end up
        // with every row hidden.
        bool recorded = segments.empty() && c == 0;  // an empty recording keeps one row
        for (const Segment& segment : segments) {
            if (!segment.layout.HasChannel(c))
                continue;
            recorded = true;
            const QString own = !segment.layout.rangesKnown ? QString("not known")
                                : segment.layout.ranges[size_t(c)] == device::Range::Bipolar
                                    ? QString("\u00B110 V")
                                    : QString("0\u201310 V");
            // Once "varies" is set it stays, as it equals no range's own text: ±10 V, then 0–10 V
            // gives "varies", and a third segment at ±10 V leaves it so.
            text = text.isEmpty() || text == own ? own : QString("varies");
        }
        stats_->item(c, chart::RangeColumn)->setText(text);
        legend_->item(c)->setHidden(!recorded);
        stats_->setRowHidden(c, !recorded);
    }
}

// Reads back the hiding done by FillRangeColumn, so the table itself holds the state.
std::array<bool, ChannelCount> ReviewWindow::RowsShown() const
{
    std::array<bool, ChannelCount> rows{};
    for (int row = 0; row < ChannelCount; ++row)
        rows[size_t(row)] = !stats_->isRowHidden(row);
    return rows;
}

// Fills the table for the visible rows, then builds the scope label and the status line from what
// the loop found. Exact statistics come first; where the span is too long for them, a single
// column supplies the extremes.
void ReviewWindow::UpdateStatistics()
{
    statisticsDue_ = false;
    statisticsTimer_.start(chart::StatisticsIntervalMs);
    const auto a = chart_->CursorValue(Cursor::A);
    const auto b = chart_->CursorValue(Cursor::B);
    // Two cursors at the same time enclose nothing and do not count. This only picks the label's
    // wording; the span itself comes from ExportSpan, so both must follow the same rule.
    const bool betweenCursors = a && b && *a != *b;
    const auto [from, to] = ExportSpan();
    const bool volts = UnitSuffix() == " (V)";
    uint64_t counted = 0;
    bool beyondLimit = false;
    QString readError;
    // Columns without an overview read every sample: not for a long span
    // while one is being built.
    const bool columnsAtHand =
        view_->HasOverview() || !BuildingOverview() || WordsBetween(*view_, from, to) <= WordsWithoutOverview;
    for (int c = 0; c < ChannelCount; ++c) {
        if (stats_->isRowHidden(c))
            continue;
        const std::optional<device::Statistics> s = view_->StatisticsOver(c, from, to, StatisticsWordLimit);
        // Read right after StatisticsOver, before the Columns and ValueAt calls below can replace
        // it. The first reason found is kept for the whole pass.
        if (readError.isEmpty())
            readError = QString::fromStdString(view_->LastError());
        // The label shows one figure for all rows, taken from the first visible channel that has
        // samples.
        if (s && s->count > 0 && counted == 0)
            counted = s->count;
        chart::SetStatisticsCells(*stats_, c, s, volts);
        // No result over a span of some length means the word limit was passed; an empty span must
        // not be reported that way.
        if (!s && to > from) {
            // Too many words to read: the extremes still come from the columns.
            beyondLimit = true;
            Column whole;
            // One column as wide as the span covers it all: from 10 to 70 s is a single column of
            // 60 s. If columns are not at hand, `whole` stays empty and the cells are left as
            // SetStatisticsCells set them.
            if (columnsAtHand)
                view_->Columns(c, from, to - from, std::span<Column>(&whole, 1));
            if (!whole.empty) {
                const auto cell = [&](int column, double value) {
                    chart::SetCell(stats_->item(c, column), QString::number(value, 'f', volts ? 5 : 1));
                };
                cell(chart::MinColumn, whole.low);
                cell(chart::MaxColumn, whole.high);
                cell(chart::PeakToPeakColumn, whole.high - whole.low);
            }
        }
        // The cursor cells do not depend on the word limit, so they are filled even when the
        // statistics are blank. A cursor that is not placed gives no value.
        for (const auto& [column, time] : {std::pair{chart::AtAColumn, a}, std::pair{chart::AtBColumn, b}})
            chart::SetValueCell(*stats_, c, column, time ? view_->ValueAt(c, *time) : std::nullopt, volts);
    }
    const QString scope = betweenCursors ? QString("Statistics between cursors A and B (%1 to %2)")
                                         : QString("Statistics over the time shown (%1 to %2)");
    controls_->statisticsScope->setText(scope.arg(Seconds(from), Seconds(to)) +
                              (beyondLimit ? QString(": min, max and peak-to-peak only")
                                           : QString(": %1 samples a channel").arg(counted)));
    // Set on each update, so the note disappears once the span is short enough again.
    statisticsNote_ = !beyondLimit  ? QString()
                      : columnsAtHand ? QString("Statistics: more than %1 words between %2 and %3; min, max and "
                                                "peak-to-peak come from the overview, the rest is left blank "
                                                "(zoom in or place cursors A and B closer)")
                                            .arg(StatisticsWordLimit)
                                            .arg(Seconds(from), Seconds(to))
                                      : QString("Statistics: more than %1 words between %2 and %3; left blank until "
                                                "the overview is built (zoom in or place cursors A and B closer)")
                                            .arg(StatisticsWordLimit)
                                            .arg(Seconds(from), Seconds(to));
    // Logs a reason only when it differs from the last one, as this runs again and again. An
    // update without errors does not clear readError_, so the status line goes on showing it.
    if (!readError.isEmpty() && readError != readError_) {
        readError_ = readError;
        qWarning().noquote() << "Korvane review:" << name_ << readError;
    }
    QStringList notes;
    if (!readError_.isEmpty())
        notes << "Not all of the recording could be read (left blank): " + readError_;
    for (const QString& note : {overviewNote_, statisticsNote_})
        if (!note.isEmpty())
            notes << note;
    for (const std::string& note : view_->Notes())
        notes << QString::fromStdString(note);
    if (view_->LostBlocks() > 0)
        notes << QString("Blocks lost in the recording: %1").arg(view_->LostBlocks());
    if (UnitSuffix() != " (V)")
        notes << "Ranges not known (no configuration recorded): values in codes";
    // The line is rebuilt whole each time, with read errors first; with no notes it becomes empty.
    status_->setText(notes.join("; "));
}

void ReviewWindow::UpdateCursorReadout()
{
    controls_->cursorReadout->setText(chart_->CursorReadout(UnitSuffix() == " (V)"));
}

}  // namespace review
