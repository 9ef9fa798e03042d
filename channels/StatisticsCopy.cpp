/*
 * Builds the text of a statistics table and puts it on the clipboard through one action, shared by
 * the shortcut and the context menu. The channels shown are asked for at each copy, so the text
 * follows their state at that moment.
 */
#include "channels/StatisticsCopy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableWidget>

#include <set>

namespace channels {

QString StatisticsText(const QTableWidget& table, const std::array<bool, ChannelCount>& shown)
{
    // The set puts rows in table order, whatever order they were selected in. selectedRows counts
    // only rows selected across all columns, so a few single cells count as no selection.
    std::set<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        for (int row = 0; row < std::min(table.rowCount(), ChannelCount); ++row)
            if (shown[size_t(row)])
                rows.insert(row);
    QStringList lines;
    QStringList header;
    for (int column = 0; column < table.columnCount(); ++column)
        header << table.horizontalHeaderItem(column)->text();
    lines << header.join('\t');
    for (int row : rows) {
        // A cell without an item becomes an empty field, keeping later columns in line.
        QStringList cells;
        for (int column = 0; column < table.columnCount(); ++column)
            cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

void AddStatisticsCopy(QTableWidget* table, std::function<std::array<bool, ChannelCount>()> shown)
{
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QAction("Copy", table);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    table->addAction(copy);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // With the table as context, the connection ends when the table is destroyed.
    QObject::connect(copy, &QAction::triggered, table, [table, shown = std::move(shown)] {
        QApplication::clipboard()->setText(StatisticsText(*table, shown()));
    });
}

}  // namespace channels
