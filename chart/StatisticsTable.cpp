/*
 * Builds a table with a fixed grid of items, fills its cells as text and turns rows back into
 * tab-separated text. The headers, the order of the figures and the column constants in the header
 * must agree, since cells are addressed by number. MakeStatisticsTable creates the items and
 * headers that the setters and the copy action then rely on. Cell writes go through SetCell, so
 * figures that come out as the same text cost no repaint.
 */
#include "chart/StatisticsTable.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <set>

namespace chart {

namespace {

// "Std dev" is the noise of a steady input.
const char* const StatisticNames[] = {"Last", "Mean", "Min", "Max", "Peak-to-peak", "RMS", "Std dev"};

// The cells are one-line figures that change up to five times a second. The
// style's item painting lays each text out twice (its size, then the text
// with eliding and line breaking), most of the table's cost; a figure is
// drawn as one run of text at its baseline, clipped to the cell.
class FigureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style still draws the cell's panel, so selection and hover look as elsewhere; the text
    // and the focus frame are added on top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
        if (!cell.text.isEmpty()) {
            const bool selected = cell.state & QStyle::State_Selected;
            const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                               : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                                     : QPalette::Inactive;
            const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
            const QRect text = cell.rect.adjusted(margin, 0, -margin, 0);
            const QFontMetrics metrics(cell.font);
            painter->save();
            painter->setClipRect(text, Qt::IntersectClip);
            painter->setFont(cell.font);
            painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
            // Centres the line by its font height: in a cell 20 high, a font of height 14 and
            // ascent 11 gets its baseline at 3 + 11 = 14.
            const int baseline = text.top() + (text.height() - metrics.height()) / 2 + metrics.ascent();
            painter->drawText(QPoint(text.left(), baseline), cell.text);
            painter->restore();
        }
        if (cell.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            // Copies just the common QStyleOption part (state, palette and so on); the rectangle
            // and the extra states a focus frame needs are set after it.
            focus.QStyleOption::operator=(cell);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }
};

}  // namespace

// One header a column, 12 in all, in the order of the column constants: "Min" lands in column 3,
// "Std dev (LSB)" in 8, "Range" in 11. A new statistic moves the ones after it and must be matched
// there and in SetStatisticsCells.
QStringList StatisticsHeaders(const QString& unitSuffix)
{
    QStringList headers{"Channel"};
    for (const char* name : StatisticNames)
        headers << QString(name) + unitSuffix;
    headers << "Std dev (LSB)" << "At A" + unitSuffix << "At B" + unitSuffix << "Range";
    return headers;
}

// The table is made without a parent, so the caller has to give it one or delete it.
QTableWidget* MakeStatisticsTable(std::function<std::array<bool, ChannelCount>()> copied)
{
    auto* table = new QTableWidget(ChannelCount, StatisticsColumnCount);
    table->setObjectName("ChannelStats");
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setItemDelegate(new FigureDelegate(table));
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    // Each cell gets its item here, blank but for the channel's name, because the cell setters use
    // table.item() without testing it for null.
    for (int row = 0; row < ChannelCount; ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            table->setItem(row, column, new QTableWidgetItem(column == 0 ? QString("CH %1").arg(row) : QString()));
    auto* copy = new QAction("Copy", table);
    copy->setShortcut(QKeySequence::Copy);
    // Ctrl+C copies only while the table itself has the focus, leaving the key to other widgets in
    // the window.
    copy->setShortcutContext(Qt::WidgetShortcut);
    table->addAction(copy);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // `copied` is asked at the moment of copying, so the text follows the channels shown then, not
    // those shown when the table was made.
    QObject::connect(copy, &QAction::triggered, table, [table, copied = std::move(copied)] {
        QApplication::clipboard()->setText(StatisticsText(*table, copied()));
    });
    SetStatisticsUnit(*table, " (V)");
    return table;
}

void SetStatisticsUnit(QTableWidget& table, const QString& unitSuffix)
{
    const QStringList headers = StatisticsHeaders(unitSuffix);
    table.setHorizontalHeaderLabels(headers);
    const QFontMetrics metrics = table.fontMetrics();
    // Sized for a sign, five digits and five decimals, so neither "-10.00000" in volts nor a
    // five-digit code with one decimal needs a wider column.
    const int figure = metrics.horizontalAdvance(QStringLiteral("-00000.00000"));
    for (int column = 0; column < table.columnCount(); ++column)
        table.setColumnWidth(column, std::max(metrics.horizontalAdvance(headers[column]), figure) + 16);
}

void SetCell(QTableWidgetItem* item, const QString& text)
{
    if (item->text() != text)
        item->setText(text);
}

void SetStatisticsCells(QTableWidget& table, int row, const std::optional<device::Statistics>& statistics,
                        bool volts)
{
    // Statistics over no samples count as none: the cells go blank rather than show zeros.
    const bool shown = statistics && statistics->count > 0;
    const device::Statistics s = statistics.value_or(device::Statistics{});
    // Same order as StatisticNames, starting at column 1: index 2, the minimum, goes to MinColumn,
    // 3.
    const double values[] = {s.last, s.mean, s.min, s.max, s.peakToPeak, s.rms, s.deviation};
    for (int k = 0; k < int(std::size(values)); ++k)
        SetCell(table.item(row, 1 + k), shown ? QString::number(values[k], 'f', volts ? 5 : 1) : QString());
    SetCell(table.item(row, NoiseLsbColumn), shown ? QString::number(s.noiseLsb, 'f', 2) : QString());
}

// Codes are written whole here, while the statistics give them one decimal, as a mean can fall
// between two codes.
void SetValueCell(QTableWidget& table, int row, int column, std::optional<double> value, bool volts)
{
    SetCell(table.item(row, column), value ? QString::number(*value, 'f', volts ? 5 : 0) : QString());
}

QString Seconds(double seconds) { return QString::number(seconds, 'f', 6) + " s"; }

QString StatisticsText(const QTableWidget& table, const std::array<bool, ChannelCount>& shown)
{
    // A set puts the rows in channel order, whatever order they were selected in.
    std::set<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        rows.insert(index.row());
    // A selection wins outright, even over rows of hidden channels. With nothing selected and no
    // channel shown, the header line is copied alone.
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
        QStringList cells;
        // A missing item still yields an empty field, which keeps later columns under their
        // headers.
        for (int column = 0; column < table.columnCount(); ++column)
            cells << (table.item(row, column) ? table.item(row, column)->text() : QString());
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

}  // namespace chart
