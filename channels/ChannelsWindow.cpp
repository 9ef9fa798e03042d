#include "channels/ChannelsWindow.h"

#include "channels/Palette.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace channels {

namespace {

struct Span {
    const char* label;
    double seconds;
};
constexpr Span Spans[] = {{"1 ms", 0.001}, {"10 ms", 0.01}, {"100 ms", 0.1}, {"1 s", 1},
                          {"10 s", 10},    {"30 s", 30},    {"60 s", 60}};
constexpr int DefaultSpan = 3;  // 1 s

const char* const StatisticNames[] = {"Last", "Mean", "Min", "Max", "Peak-to-peak", "RMS", "Noise"};

}  // namespace

ChannelsWindow::ChannelsWindow(ChannelFeed& feed, QWidget* parent)
    : QWidget(parent), feed_(feed), skippedSamples_(feed.SkippedSamples())
{
    setObjectName("ChannelsWindow");
    setWindowTitle("Korvane: channels");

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
    pauseButton_ = new QPushButton("Pause");
    pauseButton_->setObjectName("PauseButton");
    pauseButton_->setCheckable(true);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Span"));
    controls->addWidget(spanBox_);
    controls->addWidget(new QLabel("Range"));
    controls->addWidget(rangeBox_);
    controls->addWidget(pauseButton_);
    controls->addStretch();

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

    stats_ = new QTableWidget(ChannelCount, 1 + int(std::size(StatisticNames)) + 1);
    stats_->setObjectName("ChannelStats");
    stats_->setSelectionBehavior(QAbstractItemView::SelectRows);
    stats_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    stats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stats_->verticalHeader()->hide();
    for (int row = 0; row < ChannelCount; ++row)
        for (int column = 0; column < stats_->columnCount(); ++column)
            stats_->setItem(row, column, new QTableWidgetItem(column == 0 ? QString("CH %1").arg(row) : QString()));
    auto* copy = new QAction("Copy", stats_);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    stats_->addAction(copy);
    stats_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(copy, &QAction::triggered, this, &ChannelsWindow::CopyStatistics);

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
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(chartRow);
    splitter->addWidget(stats_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(splitter, 1);
    layout->addWidget(status_);
    resize(1000, 700);

    connect(spanBox_, &QComboBox::currentIndexChanged, this, [this] {
        chart_->SetSpanSeconds(spanBox_->currentData().toDouble());
        Rezoom();
    });
    connect(rangeBox_, &QComboBox::currentIndexChanged, this,
            [this] { chart_->SetValueRange(ValueRange(rangeBox_->currentData().toInt())); });
    connect(pauseButton_, &QPushButton::toggled, this, [this](bool paused) {
        chart_->SetPaused(paused);
        if (!paused)
            UpdateStatistics();
    });
    connect(legend_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        chart_->SetChannelShown(legend_->row(item), item->checkState() == Qt::Checked);
    });
    connect(chart_, &ChannelChart::PlotWidthChanged, this, &ChannelsWindow::Rezoom);
    chart_->SetSpanSeconds(Spans[DefaultSpan].seconds);

    SetStream(StreamLayout{});
    connect(&drainTimer_, &QTimer::timeout, this, [this] { Drain(); });
    drainTimer_.start(33);
}

ChannelsWindow::~ChannelsWindow() = default;

void ChannelsWindow::SetStream(const StreamLayout& layout)
{
    const uint64_t history = uint64_t(std::clamp(layout.ChannelRateHz(), 1.0, 1e6) * 60);
    const int width = std::max(chart_->PlotRect().width(), 1);
    const uint64_t perColumn = SamplesPerColumnFor(chart_->SpanSeconds(), layout.ChannelRateHz(), width);
    chart_->SetTraces(nullptr);
    traces_ = std::make_unique<Traces>(layout, history, perColumn, size_t(width));
    chart_->SetTraces(traces_.get());
    for (int c = 0; c < ChannelCount; ++c)
        legend_->item(c)->setHidden(c >= layout.Channels());
    const QString unit = layout.rangesKnown ? " (V)" : " (codes)";
    QStringList headers{"Channel"};
    for (const char* name : StatisticNames)
        headers << QString(name) + unit;
    headers << "Noise (LSB)";
    stats_->setHorizontalHeaderLabels(headers);
    UpdateStatistics();
    UpdateStatus();
}

void ChannelsWindow::Rezoom()
{
    const int width = std::max(chart_->PlotRect().width(), 1);
    traces_->SetZoom(SamplesPerColumnFor(chart_->SpanSeconds(), traces_->Layout().ChannelRateHz(), width),
                     size_t(width));
    chart_->update();
}

size_t ChannelsWindow::Drain()
{
    const size_t blocks = feed_.Drain([this](const FedBlock& block) {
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
    if (blocks == 0)
        return 0;
    // Paused, the picture and the table stay as they were; the traces go on.
    if (!chart_->Paused()) {
        chart_->update();
        UpdateStatistics();
    }
    return blocks;
}

void ChannelsWindow::UpdateStatistics()
{
    const bool volts = traces_->Layout().rangesKnown;
    for (int c = 0; c < ChannelCount; ++c) {
        const bool has = c < traces_->Layout().Channels() && traces_->End(c) != 0;
        const Statistics s = has ? traces_->SpanStatistics(c) : Statistics{};
        const double values[] = {s.last, s.mean, s.min, s.max, s.peakToPeak, s.rms, s.deviation};
        for (int k = 0; k < int(std::size(values)); ++k)
            stats_->item(c, 1 + k)->setText(has ? QString::number(values[k], 'f', volts ? 5 : 1) : QString());
        stats_->item(c, stats_->columnCount() - 1)->setText(has ? QString::number(s.noiseLsb, 'f', 2) : QString());
    }
}

void ChannelsWindow::UpdateStatus()
{
    skippedLabel_->setText(QString("Skipped samples: %1").arg(skippedSamples_));
    unitsLabel_->setText(traces_->Layout().rangesKnown
                             ? QString()
                             : QString("Ranges not known (no configuration sent): values in codes"));
}

QString ChannelsWindow::StatisticsText() const
{
    std::set<int> rows;
    for (const QModelIndex& index : stats_->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty())
        for (int row = 0; row < ChannelCount; ++row)
            if (!legend_->item(row)->isHidden())
                rows.insert(row);
    QStringList lines;
    QStringList header;
    for (int column = 0; column < stats_->columnCount(); ++column)
        header << stats_->horizontalHeaderItem(column)->text();
    lines << header.join('\t');
    for (int row : rows) {
        QStringList cells;
        for (int column = 0; column < stats_->columnCount(); ++column)
            cells << stats_->item(row, column)->text();
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

void ChannelsWindow::CopyStatistics() const
{
    QApplication::clipboard()->setText(StatisticsText());
}

}  // namespace channels
