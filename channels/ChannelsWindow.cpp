/*
 * Runs the live channel view: a timer drains the feed into the traces, and the chart and the
 * statistics table are refreshed from them. SetStream replaces the traces as a whole, Rezoom
 * refits their columns to the span and the plot's width, and the pause button decides whether
 * drained blocks are appended or only counted. The window owns the traces and the chart holds a
 * plain pointer to them, so the two must be changed together.
 */
#include "channels/ChannelsWindow.h"

#include "chart/StatisticsTable.h"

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
// ShowSpan relies on the box's first items matching these entries in number and order.
constexpr Span Spans[] = {{"1 ms", 0.001}, {"10 ms", 0.01}, {"100 ms", 0.1}, {"1 s", 1},
                          {"10 s", 10},    {"30 s", 30},    {"60 s", 60}};
constexpr int DefaultSpan = 3;  // 1 s

}  // namespace

ChannelsWindow::ChannelsWindow(ChannelFeed& feed, QWidget* parent)
    : QWidget(parent), feed_(feed), skippedSamples_(feed.SkippedSamples()), chosenSpan_(Spans[DefaultSpan].seconds)
{
    setObjectName("ChannelsWindow");
    setWindowTitle("Korvane: channels");
    setAcceptDrops(true);
    BuildControls();
    Connect();
    // The span is set before SetStream, which works out the samples a column from it.
    chart_->SetSpanSeconds(chosenSpan_);
    // An empty layout makes the first traces: Rezoom, Drain and the readings use traces_ without
    // testing it for null.
    SetStream(StreamLayout{});
    RestoreSettings();
    statisticsTimer_.setSingleShot(true);
    // Shows what changed while the timer ran. If nothing did, the timer stays stopped and the next
    // change is shown at once.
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

// Closing saves the geometry in closeEvent; this serves a window destroyed while still on the
// screen.
ChannelsWindow::~ChannelsWindow()
{
    if (isVisible())
        SaveGeometry();
}

void ChannelsWindow::BuildControls()
{
    chart_ = new ChannelChart;
    // The callback reads legend_, which is set only after this constructor has returned.
    controls_ = new chart::ChartControls(chart_, "Reset zoom", [this] { return RowsOfStream(); }, this);
    legend_ = controls_->legend;
    stats_ = controls_->table;
    spanBox_ = new QComboBox;
    spanBox_->setObjectName("SpanBox");
    for (const Span& span : Spans)
        spanBox_->addItem(span.label, span.seconds);
    spanBox_->setCurrentIndex(DefaultSpan);
    pauseButton_ = new QPushButton("Pause");
    pauseButton_->setObjectName("PauseButton");
    pauseButton_->setCheckable(true);
    openButton_ = new QPushButton("Open recording...");
    openButton_->setObjectName("OpenRecordingButton");
    QHBoxLayout* bar = controls_->bar;
    bar->insertWidget(0, new QLabel("Span"));
    bar->insertWidget(1, spanBox_);
    bar->insertWidget(bar->indexOf(controls_->resetButton), pauseButton_);
    bar->addWidget(openButton_);

    skippedLabel_ = new QLabel;
    skippedLabel_->setObjectName("SkippedLabel");
    unitsLabel_ = new QLabel;
    unitsLabel_->setObjectName("UnitsLabel");
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    status_->addWidget(skippedLabel_);
    status_->addWidget(unitsLabel_, 1);

    controls_->splitter->setObjectName("ChannelsSplitter");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(controls_->splitter, 1);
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
    connect(controls_, &chart::ChartControls::RangeChosen, this, &ChannelsWindow::SaveChoices);
    connect(controls_, &chart::ChartControls::ChannelShownChanged, this, &ChannelsWindow::SaveChoices);
    connect(controls_, &chart::ChartControls::ResetRequested, this, &ChannelsWindow::ResetZoom);
    connect(pauseButton_, &QPushButton::toggled, this, &ChannelsWindow::SetPaused);
    connect(openButton_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Open recording", QString(),
                                                          "Recordings (*.h5);;All files (*)");
        if (!path.isEmpty())
            emit OpenRecordingRequested(path);
    });
    connect(chart_, &ChannelChart::PlotWidthChanged, this, &ChannelsWindow::Rezoom);
    // chosenSpan_ is left alone here, so that Reset zoom goes back from a span zoomed to by hand
    // to the one last chosen.
    connect(chart_, &ChannelChart::SpanChangedByUser, this, [this](double seconds) {
        ShowSpan(seconds);
        Rezoom();
    });
    // Goes through the button, whose toggled signal runs SetPaused, so that the button and the
    // chart agree.
    connect(chart_, &ChannelChart::PauseRequested, this, [this] { pauseButton_->setChecked(true); });
    connect(chart_, &ChannelChart::TimesChanged, this, &ChannelsWindow::StatisticsSoon);
    connect(chart_, &ChannelChart::CursorsChanged, this, [this] {
        UpdateCursorReadout();
        StatisticsSoon();
    });
}

void ChannelsWindow::SetStream(const StreamLayout& layout)
{
    // While paused the old traces stay on view and only the layout is noted; SetPaused calls this
    // again at Resume. A further stream in the same pause replaces the one noted.
    if (pauseButton_->isChecked() && traces_) {
        pendingStream_ = layout;
        passedWords_ = passedBlocks_ = 0;  // from here on, the new stream's
        return;
    }
    // Room for 60 seconds, the chart's longest span. The clamp gives a stream without a rate 60
    // samples and stops at 60 million a channel.
    const uint64_t history = uint64_t(std::clamp(layout.ChannelRateHz(), 1.0, 1e6) * 60);
    const int width = std::max(chart_->PlotRect().width(), 1);
    const double perColumn = SamplesPerColumnFor(chart_->SpanSeconds(), layout.ChannelRateHz(), width);
    // The chart must let go of the old traces first, because the assignment below destroys them.
    chart_->SetTraces(nullptr);
    traces_ = std::make_unique<Traces>(layout, history, perColumn, size_t(width));
    chart_->SetTraces(traces_.get());
    for (int c = 0; c < ChannelCount; ++c)
        legend_->item(c)->setHidden(!layout.HasChannel(c));
    for (int c = 0; c < ChannelCount; ++c)
        stats_->item(c, chart::RangeColumn)
            ->setText(!layout.rangesKnown ? QString("not known")
                      : layout.ranges[size_t(c)] == Range::Bipolar ? QString("\u00B110 V")
                                                                   : QString("0\u201310 V"));
    chart::SetStatisticsUnit(*stats_, UnitSuffix());
    // Called directly, not through StatisticsSoon, so that the old stream's numbers do not wait
    // for the timer.
    UpdateStatistics();
    UpdateCursorReadout();
    UpdateStatus();
}

QString ChannelsWindow::UnitSuffix() const
{
    return traces_ && traces_->Layout().rangesKnown ? " (V)" : " (codes)";
}

// Needed after a change of the span or of the plot's width, since both set the samples a column: 1
// s at 10,000 samples a second over 1,000 pixels needs 10.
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
        // A direct call has to move the button too; with its signals blocked, setChecked does not
        // call this method a second time.
        const QSignalBlocker block(pauseButton_);
        pauseButton_->setChecked(paused);
    }
    pauseButton_->setText(paused ? "Resume" : "Pause");
    if (!paused) {
        // The button is already up here, so SetStream takes the layout instead of noting it again.
        // This comes before the Skip below, which puts the gap into the new stream's traces.
        if (pendingStream_) {
            // Copied out because the reset destroys the noted layout.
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
    // SetSpanSeconds changes the chart only, so the box is brought into line here.
    ShowSpan(chosenSpan_);
    chart_->FollowNewest();
    controls_->ApplyChosenRange();
    Rezoom();
}

void ChannelsWindow::ShowSpan(double seconds)
{
    const QSignalBlocker block(spanBox_);
    // A span of the list selects it; another is shown as an item of its own
    // at the end.
    for (int k = 0; k < int(std::size(Spans)); ++k) {
        // The tolerance grows with the span, one part in a billion, so that a span reached by
        // arithmetic still finds its entry.
        if (std::abs(Spans[k].seconds - seconds) < 1e-9 * seconds) {
            spanBox_->setCurrentIndex(k);
            // The item for an unlisted span goes once a listed one is selected, which brings the
            // box back to the list alone.
            if (spanBox_->count() > int(std::size(Spans)))
                spanBox_->removeItem(int(std::size(Spans)));
            return;
        }
    }
    // 0.025 is shown as "25 ms" and 2.5 as "2.5 s".
    const QString label = seconds < 1 ? QString::number(seconds * 1000, 'g', 4) + " ms"
                                      : QString::number(seconds, 'g', 4) + " s";
    // At most one extra item exists; a further unlisted span overwrites its text and value.
    if (spanBox_->count() == int(std::size(Spans)))
        spanBox_->addItem(label, seconds);
    spanBox_->setItemText(int(std::size(Spans)), label);
    spanBox_->setItemData(int(std::size(Spans)), seconds);
    spanBox_->setCurrentIndex(int(std::size(Spans)));
}

// Empties the feed even while paused, so that the ring does not fill up behind a paused view.
// Returns the number of blocks taken, whether appended or only counted.
size_t ChannelsWindow::Drain()
{
    const bool paused = pauseButton_->isChecked();
    // The block's spans point into the ring and hold only during this callback, as the feed frees
    // the blocks once all are handed over.
    const size_t blocks = feed_.Drain([this, paused](const FedBlock& block) {
        if (paused) {
            // Skipped and received samples both count as time gone by: 100 skipped before a block
            // of 256 words add 356 words, and 1 skipped block adds 2 blocks.
            passedWords_ += block.skippedWordsBefore + block.first.size() + block.second.size();
            passedBlocks_ += block.skippedBlocksBefore + 1;
            return;
        }
        // The gap goes in before the block it preceded, which keeps the block's samples at their
        // place in time.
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
    // Appended blocks alone call for a repaint; a changed skip count has already reached the
    // status bar.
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
    // With the timer running, the mark set above is enough: its timeout does the update.
    if (!statisticsTimer_.isActive())
        UpdateStatistics();
}

void ChannelsWindow::closeEvent(QCloseEvent* event)
{
    SaveGeometry();
    QWidget::closeEvent(event);
}

}  // namespace channels
