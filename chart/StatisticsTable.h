// The statistics table both windows show under their chart: one row per
// channel (the channel, last, mean, min, max, peak-to-peak, RMS, standard
// deviation in the unit and in LSB, the values at cursors A and B, the
// input range), its cells, its pace, and the table copied as tab-separated
// text. Window thread.
#pragma once

#include "device/Bucket.h"
#include "device/StreamDescription.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QTableWidget;
class QTableWidgetItem;

namespace chart {

using device::ChannelCount;

constexpr int MinColumn = 3;
constexpr int MaxColumn = 4;
constexpr int PeakToPeakColumn = 5;
constexpr int NoiseLsbColumn = 8;
constexpr int AtAColumn = 9;
constexpr int AtBColumn = 10;
constexpr int RangeColumn = 11;
constexpr int StatisticsColumnCount = 12;

// At most 5 updates a second: the first change at once, the rest after this.
// Figures a person reads: at ten a second the last digits were a blur, and
// the table's repaints a third of the live window's own cost at short spans.
constexpr int StatisticsIntervalMs = 200;

// The table's headers, each value's with the unit (" (V)" or " (codes)").
QStringList StatisticsHeaders(const QString& unitSuffix);

// The table, its rows named "CH n", cells read-only, rows selected whole,
// "Copy" on Ctrl+C and in its context menu (the rows `copied` names when
// none is selected).
QTableWidget* MakeStatisticsTable(std::function<std::array<bool, ChannelCount>()> copied);

// The headers for `unitSuffix`, the columns fitted to a figure's width once
// (fitting them to their contents at each update measures every cell).
void SetStatisticsUnit(QTableWidget& table, const QString& unitSuffix);

// A cell changed only when its text does: every change is laid out again.
void SetCell(QTableWidgetItem* item, const QString& text);

// Row `row`'s Last to Std dev (LSB) cells: blank without statistics.
void SetStatisticsCells(QTableWidget& table, int row, const std::optional<device::Statistics>& statistics,
                        bool volts);
// A value cell (At A, At B): blank without a value.
void SetValueCell(QTableWidget& table, int row, int column, std::optional<double> value, bool volts);

// A time as the readouts give it.
QString Seconds(double seconds);

// The rows selected in `table`, or, when none is, the rows `shown` names,
// under a line of the column headers; one line a row.
QString StatisticsText(const QTableWidget& table, const std::array<bool, ChannelCount>& shown);

}  // namespace chart
