// Copying a statistics table (the Channels window's and a review window's)
// as tab-separated text. Window thread.
#pragma once

#include "channels/Stream.h"

#include <QString>

#include <array>
#include <functional>

class QTableWidget;

namespace channels {

// The rows selected in `table`, or, when none is, the rows of the channels
// shown, under a line of the column headers; one line a row.
QString StatisticsText(const QTableWidget& table, const std::array<bool, ChannelCount>& shown);

// "Copy" on the table: Ctrl+C while it has the focus, and its context menu.
void AddStatisticsCopy(QTableWidget* table, std::function<std::array<bool, ChannelCount>()> shown);

}  // namespace channels
