#include "channels/ChannelsWindow.h"

#include "channels/Palette.h"
#include "channels/StatisticsCopy.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace channels {

namespace {

struct Span {
    const char* label;
    double seconds;
};
constexpr Span Spans[] = {{"1 ms", 0.001}, {"10 ms", 0.01}, {"100 ms", 0.1}, {"1 s", 1},
                          {"10 s", 10},    {"30 s", 30},    {"60 s", 60}};
constexpr int DefaultSpan = 3;  // 1 s

// "Std dev" is the noise of a steady input.
const char* const StatisticNames[] = {"Last", "Mean", "Min", "Max", "Peak-to-peak", "RMS", "Std dev"};

}  // namespace

QStringList StatisticsHeaders(const QString& unitSuffix)
{
    QStringList headers{"Channel"};
    for (const char* name : StatisticNames)
        headers << QString(name) + unitSuffix;
    headers << "Std dev (LSB)" << "At A" + unitSuffix << "At B" + unitSuffix << "Range";
    return headers;
}

ChannelsWindow::ChannelsWindow(ChannelFeed& feed, QWidget* parent)
    : QWidget(parent), feed_(feed), skippedSamples_(feed.SkippedSamples()), chosenSpan_(Spans[DefaultSpan].seconds)
{
    setObjectName("ChannelsWindow");
    setWindowTitle("Korvane: channels");
    setAcceptDrops(true);
    BuildControls();
    Connect();
    chart_->SetSpanSeconds(chosenSpan_);
    SetStream(StreamLayout{});
    RestoreSettings();
    statisticsTimer_.setSingleShot(true);
    connect(&statisticsTimer_, &QTimer::timeout, this, [this] {
        if (statisticsDue_)
            UpdateStatistics();
    });
    connect(&drainTimer_, &QTimer::timeout, this, [this] { Drain(); });
    chart_->setFocus();  // its keys work as the window opens
    // 27 drains a second: at most as many repaints, under 30 with the odd
    // one a resize or the mouse asks for.
    drainTimer_.start(36);
}

ChannelsWindow::~ChannelsWindow()
{
    if (isVisible())
        SaveGeometry();
}

void ChannelsWindow::BuildControls()
{
    spanBox_ = new QComboBox;
    spanBox_->setObjectName("SpanBox");
    for (const Span& span : Spans)
        spanBox_->addItem(span.label, span.seconds);
    spanBox_->setCurrentIndex(DefaultSpan);
    rangeBox_ = new QComboBox;
    rangeBox_->setObjectName("RangeBox");
    rangeBox_->addItem("Auto", int(ValueRange::Auto));
    rangeBox_->addItem("\u00B110 V", int(ValueRange::Bipolar10));
    rangeBox_->addItem("0\u201310 V", int(ValueRange::Unipolar10));
    rangeBox_->addItem("Typed", int(ValueRange::Typed));
    lowBox_ = new QDoubleSpinBox;
    lowBox_->setObjectName("RangeLowBox");
    highBox_ = new QDoubleSpinBox;
    highBox_->setObjectName("RangeHighBox");
    for (QDoubleSpinBox* box : {lowBox_, highBox_}) {
        box->setRange(-100000, 100000);
        box->setDecimals(4);
        box->setKeyboardTracking(false);
        // On a narrow screen the boxes may shrink to a volt's figures, so
        // that the window fits 800 pixels across; with room they are wide
        // enough for any value.
        const QFontMetrics metrics = box->fontMetrics();
        const int widest = metrics.horizontalAdvance(box->textFromValue(box->minimum()));
        box->setMinimumWidth(box->minimumSizeHint().width() - widest + metrics.horizontalAdvance("-10.0000"));
    }
    lowBox_->setValue(-10);
    highBox_->setValue(10);
    pauseButton_ = new QPushButton("Pause");
    pauseButton_->setObjectName("PauseButton");
    pauseButton_->setCheckable(true);
    resetButton_ = new QPushButton("Reset zoom");
    resetButton_->setObjectName("ResetZoomButton");
    openButton_ = new QPushButton("Open recording...");
    openButton_->setObjectName("OpenRecordingButton");

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Span"));
    controls->addWidget(spanBox_);
    controls->addWidget(new QLabel("Range"));
    controls->addWidget(rangeBox_);
    controls->addWidget(new QLabel("From"));
    controls->addWidget(lowBox_);
    controls->addWidget(new QLabel("to"));
    controls->addWidget(highBox_);
    controls->addWidget(pauseButton_);
    controls->addWidget(resetButton_);
    controls->addStretch();
    controls->addWidget(openButton_);

    chart_ = new ChannelChart;
    chart_->setObjectName("ChannelChart");
    legend_ = new QListWidget;
    legend_->setObjectName("ChannelLegend");
    for (int c = 0; c < ChannelCount; ++c) {
        auto* item = new QListWidgetItem(QString("CH %1").arg(c), legend_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setForeground(ChannelColor(c));
        item->setBackground(DarkBackground);
    }
    legend_->setMaximumWidth(110);
    QPalette legendColours = legend_->palette();
    legendColours.setColor(QPalette::Base, DarkBackground);
    legend_->setPalette(legendColours);
    cursorReadout_ = new QLabel;
    cursorReadout_->setObjectName("CursorReadout");
    cursorReadout_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    stats_ = new QTableWidget(ChannelCount, StatisticsColumnCount);
    stats_->setObjectName("ChannelStats");
    stats_->setSelectionBehavior(QAbstractItemView::SelectRows);
    stats_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    stats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stats_->verticalHeader()->hide();
    stats_->verticalHeader()->setDefaultSectionSize(stats_->fontMetrics().height() + 6);
    for (int row = 0; row < ChannelCount; ++row)
        for (int column = 0; column < stats_->columnCount(); ++column)
            stats_->setItem(row, column, new QTableWidgetItem(column == 0 ? QString("CH %1").arg(row) : QString()));
    AddStatisticsCopy(stats_, [this] { return RowsOfStream(); });
    statisticsScope_ = new QLabel;
    statisticsScope_->setObjectName("StatisticsScope");

    skippedLabel_ = new QLabel;
    skippedLabel_->setObjectName("SkippedLabel");
    unitsLabel_ = new QLabel;
    unitsLabel_->setObjectName("UnitsLabel");
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    status_->addWidget(skippedLabel_);
    status_->addWidget(unitsLabel_, 1);

    auto* chartRow = new QWidget;
    auto* chartLayout = new QHBoxLayout(chartRow);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(chart_, 1);
    chartLayout->addWidget(legend_);
    auto* chartColumn = new QWidget;
    auto* chartColumnLayout = new QVBoxLayout(chartColumn);
    chartColumnLayout->setContentsMargins(0, 0, 0, 0);
    chartColumnLayout->addWidget(chartRow, 1);
    chartColumnLayout->addWidget(cursorReadout_);
    auto* statsColumn = new QWidget;
    auto* statsLayout = new QVBoxLayout(statsColumn);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->addWidget(statisticsScope_);
    statsLayout->addWidget(stats_, 1);
    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->setObjectName("ChannelsSplitter");
    splitter_->addWidget(chartColumn);
    splitter_->addWidget(statsColumn);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(splitter_, 1);
    layout->addWidget(status_);
    resize(1100, 820);
}

void ChannelsWindow::Connect()
{
    // Any change of the box is the user's (by mouse, keys or accessibility):
    // the window's own changes (ShowSpan) block its signals.
    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this] {
        chosenSpan_ = spanBox_->currentData().toDouble();
        chart_->SetSpanSeconds(chosenSpan_);
        Rezoom();
        SaveChoices();
    });
    connect(rangeBox_, &QComboBox::currentIndexChanged, this, [this] {
        chosenRange_ = ValueRange(rangeBox_->currentData().toInt());
        if (chosenRange_ == ValueRange::Typed)
            chart_->SetTypedValues(lowBox_->value(), highBox_->value());
        else
            chart_->SetValueRange(chosenRange_);
        SaveChoices();
    });
    for (QDoubleSpinBox* box : {lowBox_, highBox_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!(highBox_->value() > lowBox_->value()))
                return;  // not a range (yet): the chart keeps what it had
            chosenRange_ = ValueRange::Typed;
            chosenLow_ = lowBox_->value();
            chosenHigh_ = highBox_->value();
            chart_->SetTypedValues(chosenLow_, chosenHigh_);
            const QSignalBlocker blockRange(rangeBox_);
            rangeBox_->setCurrentIndex(rangeBox_->findData(int(ValueRange::Typed)));
            SaveChoices();
        });
    }
    connect(pauseButton_, &QPushButton::toggled, this, &ChannelsWindow::SetPaused);
    connect(resetButton_, &QPushButton::clicked, this, &ChannelsWindow::ResetZoom);
    connect(openButton_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Open recording", QString(),
                                                          "Recordings (*.h5);;All files (*)");
        if (!path.isEmpty())
            emit OpenRecordingRequested(path);
    });
    connect(legend_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        chart_->SetChannelShown(legend_->row(item), item->checkState() == Qt::Checked);
        SaveChoices();
    });
    connect(chart_, &ChannelChart::PlotWidthChanged, this, &ChannelsWindow::Rezoom);
    connect(chart_, &ChannelChart::SpanChangedByUser, this, [this](double seconds) {
        ShowSpan(seconds);
        Rezoom();
    });
    connect(chart_, &ChannelChart::ValuesChangedByUser, this, &ChannelsWindow::ShowValues);
    connect(chart_, &ChannelChart::PauseRequested, this, [this] { pauseButton_->setChecked(true); });
    connect(chart_, &ChannelChart::ResetRequested, this, &ChannelsWindow::ResetZoom);
    connect(chart_, &ChannelChart::TimesChanged, this, &ChannelsWindow::StatisticsSoon);
    connect(chart_, &ChannelChart::CursorsChanged, this, [this] {
        UpdateCursorReadout();
        StatisticsSoon();
    });
}

void ChannelsWindow::SetStream(const StreamLayout& layout)
{
    if (pauseButton_->isChecked() && traces_) {
        pendingStream_ = layout;
        passedWords_ = passedBlocks_ = 0;  // from here on, the new stream's
        return;
    }
    const uint64_t history = uint64_t(std::clamp(layout.ChannelRateHz(), 1.0, 1e6) * 60);
    const int width = std::max(chart_->PlotRect().width(), 1);
    const uint64_t perColumn = SamplesPerColumnFor(chart_->SpanSeconds(), layout.ChannelRateHz(), width);
    chart_->SetTraces(nullptr);
    traces_ = std::make_unique<Traces>(layout, history, perColumn, size_t(width));
    chart_->SetTraces(traces_.get());
    for (int c = 0; c < ChannelCount; ++c)
        legend_->item(c)->setHidden(c >= layout.Channels());
    const QStringList headers = StatisticsHeaders(UnitSuffix());
    for (int c = 0; c < ChannelCount; ++c)
        stats_->item(c, RangeColumn)
            ->setText(!layout.rangesKnown ? QString("not known")
                      : layout.ranges[size_t(c)] == Range::Bipolar ? QString("\u00B110 V")
                                                                   : QString("0\u201310 V"));
    stats_->setHorizontalHeaderLabels(headers);
    // Widths fitted once, to the header and the widest figure: fitting them
    // to the contents at every update measures every cell's text again.
    const QFontMetrics metrics = stats_->fontMetrics();
    const int figure = metrics.horizontalAdvance(QStringLiteral("-00000.00000"));
    for (int column = 0; column < stats_->columnCount(); ++column)
        stats_->setColumnWidth(column, std::max(metrics.horizontalAdvance(headers[column]), figure) + 16);
    UpdateStatistics();
    UpdateCursorReadout();
    UpdateStatus();
}

QString ChannelsWindow::UnitSuffix() const
{
    return traces_ && traces_->Layout().rangesKnown ? " (V)" : " (codes)";
}

void ChannelsWindow::Rezoom()
{
    const int width = std::max(chart_->PlotRect().width(), 1);
    traces_->SetZoom(SamplesPerColumnFor(chart_->SpanSeconds(), traces_->Layout().ChannelRateHz(), width),
                     size_t(width));
    chart_->update();
    StatisticsSoon();
}

void ChannelsWindow::SetPaused(bool paused)
{
    {
        const QSignalBlocker block(pauseButton_);
        pauseButton_->setChecked(paused);
    }
    pauseButton_->setText(paused ? "Resume" : "Pause");
    if (!paused) {
        if (pendingStream_) {
            const StreamLayout layout = *pendingStream_;
            pendingStream_.reset();
            SetStream(layout);
        }
        // Time moves on by what went by while paused: a gap, never drawn
        // as if continuous.
        traces_->Skip(passedWords_, passedBlocks_);
        passedWords_ = passedBlocks_ = 0;
    }
    chart_->SetPaused(paused);
    if (!paused)
        Rezoom();
    UpdateStatistics();
    UpdateStatus();
}

void ChannelsWindow::ResetZoom()
{
    chart_->SetSpanSeconds(chosenSpan_);
    ShowSpan(chosenSpan_);
    chart_->FollowNewest();
    ApplyChosenRange();
    Rezoom();
}

void ChannelsWindow::ApplyChosenRange()
{
    if (chosenRange_ == ValueRange::Typed)
        chart_->SetTypedValues(chosenLow_, chosenHigh_);
    else
        chart_->SetValueRange(chosenRange_);
    const QSignalBlocker blockLow(lowBox_);
    const QSignalBlocker blockHigh(highBox_);
    const QSignalBlocker blockRange(rangeBox_);
    lowBox_->setValue(chosenLow_);
    highBox_->setValue(chosenHigh_);
    rangeBox_->setCurrentIndex(rangeBox_->findData(int(chosenRange_)));
}

void ChannelsWindow::ShowSpan(double seconds)
{
    const QSignalBlocker block(spanBox_);
    // A span of the list selects it; another is shown as an item of its own
    // at the end.
    for (int k = 0; k < int(std::size(Spans)); ++k) {
        if (std::abs(Spans[k].seconds - seconds) < 1e-9 * seconds) {
            spanBox_->setCurrentIndex(k);
            if (spanBox_->count() > int(std::size(Spans)))
                spanBox_->removeItem(int(std::size(Spans)));
            return;
        }
    }
    const QString label = seconds < 1 ? QString::number(seconds * 1000, 'g', 4) + " ms"
                                      : QString::number(seconds, 'g', 4) + " s";
    if (spanBox_->count() == int(std::size(Spans)))
        spanBox_->addItem(label, seconds);
    spanBox_->setItemText(int(std::size(Spans)), label);
    spanBox_->setItemData(int(std::size(Spans)), seconds);
    spanBox_->setCurrentIndex(int(std::size(Spans)));
}

void ChannelsWindow::ShowValues(double low, double high)
{
    const QSignalBlocker blockRange(rangeBox_);
    const QSignalBlocker blockLow(lowBox_);
    const QSignalBlocker blockHigh(highBox_);
    lowBox_->setValue(low);
    highBox_->setValue(high);
    rangeBox_->setCurrentIndex(rangeBox_->findData(int(ValueRange::Typed)));
}

size_t ChannelsWindow::Drain()
{
    const bool paused = pauseButton_->isChecked();
    const size_t blocks = feed_.Drain([this, paused](const FedBlock& block) {
        if (paused) {
            passedWords_ += block.skippedWordsBefore + block.first.size() + block.second.size();
            passedBlocks_ += block.skippedBlocksBefore + 1;
            return;
        }
        if (block.skippedWordsBefore != 0)
            traces_->Skip(block.skippedWordsBefore, block.skippedBlocksBefore);
        traces_->AppendBlock(block.first, block.second);
    });
    // The feed's own count: it includes blocks skipped after the last one
    // placed, which no block has carried yet.
    if (feed_.SkippedSamples() != skippedSamples_) {
        skippedSamples_ = feed_.SkippedSamples();
        UpdateStatus();
    }
    if (blocks == 0 || paused)
        return blocks;
    chart_->update();
    StatisticsSoon();
    return blocks;
}

void ChannelsWindow::StatisticsSoon()
{
    // The first change is shown at once, the rest at most every 100 ms.
    statisticsDue_ = true;
    if (!statisticsTimer_.isActive())
        UpdateStatistics();
}

void ChannelsWindow::closeEvent(QCloseEvent* event)
{
    SaveGeometry();
    QWidget::closeEvent(event);
}

}  // namespace channels
