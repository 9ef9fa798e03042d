/*
 * Builds the controls around a time chart and keeps them and the chart in step. A user's edit goes
 * from a box into the chosen range, on to the chart and out as RangeChosen. Changes made by the
 * program come through Choose, ApplyChosenRange, ShowValues and SetChannelShown, which block the
 * widgets' signals so that they don't count as the user's. The constructor leaves `bar` and
 * `splitter` without a parent, for the owner to place.
 */
#include "chart/ChartControls.h"

#include "chart/Palette.h"
#include "chart/StatisticsTable.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace chart {

namespace {

// A row's number is its channel's number, and the itemChanged handler, SetChannelShown and
// ChannelShown rely on it. Sorting the list or inserting other rows would break them.
QListWidget* MakeLegend()
{
    auto* legend = new QListWidget;
    legend->setObjectName("ChannelLegend");
    for (int c = 0; c < ChannelCount; ++c) {
        auto* item = new QListWidgetItem(QString("CH %1").arg(c), legend);
        // Without ItemIsSelectable, a row can be ticked but not highlighted.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setForeground(ChannelColor(c));
        item->setBackground(DarkBackground);
    }
    legend->setMaximumWidth(110);
    QPalette colours = legend->palette();
    colours.setColor(QPalette::Base, DarkBackground);
    legend->setPalette(colours);
    return legend;
}

// A line of text that changes several times a second, held in a widget of
// one line's height without a layout: a new text repaints the label and
// moves nothing. (A label in a layout asks the whole window to lay itself
// out again at every new text.)
class LineHolder : public QWidget {
public:
    // Takes the label as its child, so the label is destroyed with the holder.
    explicit LineHolder(QLabel* label) : label_(label)
    {
        label->setParent(this);
        // One text line plus frame and margin at top and bottom: 16 pixels of text with a frame of
        // 1 and no margin give 18. Measured once, so the label's font must be set before.
        setFixedHeight(label->fontMetrics().height() + 2 * (label->frameWidth() + label->margin()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // A width of 0 keeps a long text from widening the window.
    QSize sizeHint() const override { return {0, height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    // With no layout, this is what gives the label its size.
    void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }

private:
    QLabel* label_;
};

}  // namespace

ChartControls::ChartControls(TimeChart* chart_, const QString& resetText,
                             std::function<std::array<bool, ChannelCount>()> copied, QObject* parent)
    : QObject(parent), chart(chart_)
{
    chart->setObjectName("ChannelChart");
    rangeBox = new QComboBox;
    rangeBox->setObjectName("RangeBox");
    // Each entry carries its ValueRange as data, and the lookups go by that, so the entries may be
    // reordered.
    rangeBox->addItem("Auto", int(ValueRange::Auto));
    rangeBox->addItem("\u00B110 V", int(ValueRange::Bipolar10));
    rangeBox->addItem("0\u201310 V", int(ValueRange::Unipolar10));
    rangeBox->addItem("Typed", int(ValueRange::Typed));
    lowBox = new QDoubleSpinBox;
    lowBox->setObjectName("RangeLowBox");
    highBox = new QDoubleSpinBox;
    highBox->setObjectName("RangeHighBox");
    for (QDoubleSpinBox* box : {lowBox, highBox}) {
        // Range and decimals come before the first setValue, which would otherwise clamp and round
        // to the spin box's defaults.
        box->setRange(-100000, 100000);
        box->setDecimals(4);
        // valueChanged then waits until the entry is finished, so typing -10 does not first apply
        // -1.
        box->setKeyboardTracking(false);
        // On a narrow screen the boxes may shrink to a volt's figures, so
        // that the window fits 800 pixels across; with room they are wide
        // enough for any value.
        const QFontMetrics metrics = box->fontMetrics();
        // Swaps the room for the longest text for that of a shorter one: a hint of 120 with texts
        // of 80 and 55 pixels gives 95. The text depends on the decimals set above.
        const int widest = metrics.horizontalAdvance(box->textFromValue(box->minimum()));
        box->setMinimumWidth(box->minimumSizeHint().width() - widest + metrics.horizontalAdvance("-10.0000"));
    }
    // Filled before the signals are connected, so the starting values do not pass for a user's
    // choice.
    lowBox->setValue(chosenLow_);
    highBox->setValue(chosenHigh_);
    resetButton = new QPushButton(resetText);
    resetButton->setObjectName("ResetZoomButton");
    bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Range"));
    bar->addWidget(rangeBox);
    bar->addWidget(new QLabel("From"));
    bar->addWidget(lowBox);
    bar->addWidget(new QLabel("to"));
    bar->addWidget(highBox);
    bar->addWidget(resetButton);
    bar->addStretch();

    legend = MakeLegend();
    cursorReadout = new QLabel;
    cursorReadout->setObjectName("CursorReadout");
    cursorReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table = MakeStatisticsTable(std::move(copied));
    statisticsScope = new QLabel;
    statisticsScope->setObjectName("StatisticsScope");

    auto* chartRow = new QWidget;
    auto* chartLayout = new QHBoxLayout(chartRow);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the chart to this layout makes it a child of chartRow, which then owns it.
    chartLayout->addWidget(chart, 1);
    chartLayout->addWidget(legend);
    auto* chartWidget = new QWidget;
    chartColumn = new QVBoxLayout(chartWidget);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->addWidget(chartRow, 1);
    chartColumn->addWidget(new LineHolder(cursorReadout));
    auto* statsWidget = new QWidget;
    auto* statsLayout = new QVBoxLayout(statsWidget);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->addWidget(new LineHolder(statisticsScope));
    statsLayout->addWidget(table, 1);
    splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(chartWidget);
    splitter->addWidget(statsWidget);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    // Any change of a box is the user's (by mouse, keys or accessibility):
    // the controls' own changes block its signals.
    connect(rangeBox, &QComboBox::currentIndexChanged, this, [this] {
        chosenRange_ = ValueRange(rangeBox->currentData().toInt());
        if (chosenRange_ == ValueRange::Typed)
            chart->SetTypedValues(lowBox->value(), highBox->value());
        else
            chart->SetValueRange(chosenRange_);
        emit RangeChosen();
    });
    for (QDoubleSpinBox* box : {lowBox, highBox}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            // Moving from 0 to 10 up to 20 to 30 passes through 20 to 10 when "From" is entered
            // first. That step is ignored, and entering 30 then applies both limits.
            if (!(highBox->value() > lowBox->value()))
                return;  // not a range (yet): the chart keeps what it had
            chosenRange_ = ValueRange::Typed;
            chosenLow_ = lowBox->value();
            chosenHigh_ = highBox->value();
            chart->SetTypedValues(chosenLow_, chosenHigh_);
            // Otherwise the range box's own handler would run too and emit RangeChosen a second
            // time.
            const QSignalBlocker blockRange(rangeBox);
            rangeBox->setCurrentIndex(rangeBox->findData(int(ValueRange::Typed)));
            emit RangeChosen();
        });
    }
    connect(legend, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // itemChanged reports any change of an item, not only a tick, so the state is read rather
        // than assumed to have flipped.
        const int channel = legend->row(item);
        const bool shown = item->checkState() == Qt::Checked;
        chart->SetChannelShown(channel, shown);
        emit ChannelShownChanged(channel, shown);
    });
    connect(chart, &TimeChart::ValuesChangedByUser, this, &ChartControls::ShowValues);
    // The button and the chart's own request are only passed on: nothing is reset here, so the
    // owner must act on the signal.
    connect(resetButton, &QPushButton::clicked, this, &ChartControls::ResetRequested);
    connect(chart, &TimeChart::ResetRequested, this, &ChartControls::ResetRequested);
}

// Limits that form no range are dropped while the mode is still taken: Choose(ValueRange::Auto, 0,
// 0) switches to Auto and keeps the earlier limits for a later Typed. RangeChosen is not emitted.
void ChartControls::Choose(ValueRange range, double low, double high)
{
    chosenRange_ = range;
    if (high > low) {
        chosenLow_ = low;
        chosenHigh_ = high;
    }
    ApplyChosenRange();
}

void ChartControls::ApplyChosenRange()
{
    if (chosenRange_ == ValueRange::Typed)
        chart->SetTypedValues(chosenLow_, chosenHigh_);
    else
        chart->SetValueRange(chosenRange_);
    // All three must be blocked before the first setValue. With 0 to 5 chosen and -10 to 10 in the
    // boxes, setting the low box would otherwise run its handler with 0 and 10, overwrite
    // chosenHigh_ with 10 and switch to Typed.
    const QSignalBlocker blockLow(lowBox);
    const QSignalBlocker blockHigh(highBox);
    const QSignalBlocker blockRange(rangeBox);
    lowBox->setValue(chosenLow_);
    highBox->setValue(chosenHigh_);
    rangeBox->setCurrentIndex(rangeBox->findData(int(chosenRange_)));
}

// Leaves the chosen range and limits alone, so ApplyChosenRange can return to them after the user
// has moved the chart's values. The boxes round to four decimals: 1.23456 shows as 1.2346, and the
// chart keeps its exact value because nothing is sent back to it.
void ChartControls::ShowValues(double low, double high)
{
    const QSignalBlocker blockRange(rangeBox);
    const QSignalBlocker blockLow(lowBox);
    const QSignalBlocker blockHigh(highBox);
    lowBox->setValue(low);
    highBox->setValue(high);
    rangeBox->setCurrentIndex(rangeBox->findData(int(ValueRange::Typed)));
}

void ChartControls::SetChannelShown(int channel, bool shown)
{
    // Keeps the itemChanged handler from emitting ChannelShownChanged, which is why the chart is
    // told directly below.
    const QSignalBlocker block(legend);
    // `channel` must be a row of the legend, since item() returns null for any other.
    legend->item(channel)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    chart->SetChannelShown(channel, shown);
}

bool ChartControls::ChannelShown(int channel) const
{
    // The tick itself is the answer, so it holds for the user's clicks and SetChannelShown alike.
    return legend->item(channel)->checkState() == Qt::Checked;
}

}  // namespace chart
