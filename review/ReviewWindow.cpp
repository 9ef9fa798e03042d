#include "review/ReviewWindow.h"

#include "channels/ChannelsWindow.h"
#include "channels/Palette.h"
#include "channels/StatisticsCopy.h"
#include "review/ExportFromWindow.h"
#include "review/OverviewStrip.h"

#include <QCloseEvent>
#include <QDebug>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace review {

using channels::ChannelCount;
using channels::ValueRange;

namespace {

constexpr int RefreshMs = 1000;  // a file still written is read again each second

}  // namespace

ReviewWindow::ReviewWindow(std::unique_ptr<RecordingView> view, Opener open, const QString& name, QWidget* parent)
    : QWidget(parent), view_(std::move(view)), open_(std::move(open)), name_(name)
{
    setObjectName("ReviewWindow");
    setWindowTitle("Korvane: " + name);
    BuildControls();
    statisticsTimer_.setSingleShot(true);
    connect(&statisticsTimer_, &QTimer::timeout, this, [this] {
        if (statisticsDue_)
            UpdateStatistics();
    });
    Connect();
    // The build first: until it ends, long spans are neither drawn nor
    // measured from the samples.
    if (!view_->HasOverview())
        StartOverviewBuild();
    chart_->SetRecording(view_.get());
    overview_->SetRecording(view_.get());
    RestoreSettings();
    FillRangeColumn();
    LogNotes();
    ViewMoved();
    UpdateCursorReadout();
    chart_->setFocus();  // its keys work as the window opens
    connect(&refreshTimer_, &QTimer::timeout, this, &ReviewWindow::TakeInGrowth);
    if (view_->StillWritten())
        refreshTimer_.start(RefreshMs);
}

ReviewWindow::~ReviewWindow()
{
    StopOverviewBuild();
    if (isVisible())
        SaveGeometry();
}

ReviewWindow* ReviewWindow::OpenFile(const QString& path, QString& error)
{
    std::string reason;
    std::unique_ptr<RecordingView> view = RecordingView::Open(path.toStdString(), reason);
    if (!view) {
        error = QString::fromStdString(reason);
        return nullptr;
    }
    return Show(std::move(view), path);
}

QString ReviewWindow::OpenFailure(const QString& path, const QString& error)
{
    return error.contains(path) ? error : "Cannot open " + path + ": " + error;
}

ReviewWindow* ReviewWindow::Show(std::unique_ptr<RecordingView> view, const QString& path)
{
    const std::string file = path.toStdString();
    auto* window = new ReviewWindow(
        std::move(view), [file](std::string& error) { return RecordingView::Open(file, error); },
        QFileInfo(path).fileName());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void ReviewWindow::BuildControls()
{
    menu_ = new QMenuBar(this);
    QMenu* file = menu_->addMenu("&File");
    file->addAction("Open recording...", QKeySequence::Open, this, &ReviewWindow::OpenAnother);
    QAction* exportAction = file->addAction("Export...", this, &ReviewWindow::Export);
    exportAction->setObjectName("ExportAction");
    file->addSeparator();
    file->addAction("Close", QKeySequence::Close, this, &QWidget::close);

    rangeBox_ = new QComboBox;
    rangeBox_->setObjectName("RangeBox");
    rangeBox_->addItem("Auto", int(ValueRange::Auto));
    rangeBox_->addItem("\u00B110 V", int(ValueRange::Bipolar10));
    rangeBox_->addItem("0\u201310 V", int(ValueRange::Unipolar10));
    rangeBox_->addItem("Typed", int(ValueRange::Typed));
    lowBox_ = new QDoubleSpinBox;
    highBox_ = new QDoubleSpinBox;
    for (QDoubleSpinBox* box : {lowBox_, highBox_}) {
        box->setRange(-100000, 100000);
        box->setDecimals(4);
        box->setKeyboardTracking(false);
    }
    lowBox_->setValue(-10);
    highBox_->setValue(10);
    resetButton_ = new QPushButton("Whole recording");
    resetButton_->setObjectName("ResetZoomButton");
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Range"));
    controls->addWidget(rangeBox_);
    controls->addWidget(new QLabel("From"));
    controls->addWidget(lowBox_);
    controls->addWidget(new QLabel("to"));
    controls->addWidget(highBox_);
    controls->addWidget(resetButton_);
    controls->addStretch();

    overview_ = new OverviewStrip;
    overview_->setObjectName("RecordingOverview");
    chart_ = new RecordingChart;
    chart_->setObjectName("ChannelChart");
    legend_ = new QListWidget;
    legend_->setObjectName("ChannelLegend");
    for (int c = 0; c < ChannelCount; ++c) {
        auto* item = new QListWidgetItem(QString("CH %1").arg(c), legend_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setForeground(channels::ChannelColor(c));
        item->setBackground(channels::DarkBackground);
    }
    legend_->setMaximumWidth(110);
    QPalette legendColours = legend_->palette();
    legendColours.setColor(QPalette::Base, channels::DarkBackground);
    legend_->setPalette(legendColours);
    cursorReadout_ = new QLabel;
    cursorReadout_->setObjectName("CursorReadout");
    cursorReadout_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    stats_ = new QTableWidget(ChannelCount, channels::StatisticsColumnCount);
    stats_->setObjectName("ChannelStats");
    stats_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ctrl+C copies the selected rows, or every row, as the live table does.
    channels::AddStatisticsCopy(stats_, [] {
        std::array<bool, ChannelCount> all;
        all.fill(true);
        return all;
    });
    stats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stats_->verticalHeader()->hide();
    stats_->verticalHeader()->setDefaultSectionSize(stats_->fontMetrics().height() + 6);
    for (int row = 0; row < ChannelCount; ++row)
        for (int column = 0; column < stats_->columnCount(); ++column)
            stats_->setItem(row, column, new QTableWidgetItem(column == 0 ? QString("CH %1").arg(row) : QString()));
    const QStringList headers = channels::StatisticsHeaders(UnitSuffix());
    stats_->setHorizontalHeaderLabels(headers);
    const QFontMetrics metrics = stats_->fontMetrics();
    const int figure = metrics.horizontalAdvance(QStringLiteral("-00000.00000"));
    for (int column = 0; column < stats_->columnCount(); ++column)
        stats_->setColumnWidth(column, std::max(metrics.horizontalAdvance(headers[column]), figure) + 16);
    statisticsScope_ = new QLabel;
    statisticsScope_->setObjectName("StatisticsScope");

    status_ = new QLabel;
    status_->setObjectName("ReviewStatus");
    status_->setWordWrap(true);
    progress_ = new QProgressBar;
    progress_->setObjectName("OverviewProgress");
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(260);
    progress_->setFormat("Building the overview: %p%");
    progress_->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(progress_);

    auto* chartRow = new QWidget;
    auto* chartLayout = new QHBoxLayout(chartRow);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(chart_, 1);
    chartLayout->addWidget(legend_);
    auto* chartColumn = new QWidget;
    auto* chartColumnLayout = new QVBoxLayout(chartColumn);
    chartColumnLayout->setContentsMargins(0, 0, 0, 0);
    auto* overviewRow = new QHBoxLayout;
    overviewRow->addWidget(overview_, 1);
    overviewRow->addSpacing(legend_->maximumWidth() + chartLayout->spacing());
    chartColumnLayout->addLayout(overviewRow);
    chartColumnLayout->addWidget(chartRow, 1);
    chartColumnLayout->addWidget(cursorReadout_);
    auto* statsColumn = new QWidget;
    auto* statsLayout = new QVBoxLayout(statsColumn);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->addWidget(statisticsScope_);
    statsLayout->addWidget(stats_, 1);
    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->setObjectName("ReviewSplitter");
    splitter_->addWidget(chartColumn);
    splitter_->addWidget(statsColumn);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menu_);
    layout->addLayout(controls);
    layout->addWidget(splitter_, 1);
    layout->addLayout(statusRow);
    resize(1100, 820);
}

void ReviewWindow::Connect()
{
    connect(rangeBox_, &QComboBox::currentIndexChanged, this, [this] {
        const auto range = ValueRange(rangeBox_->currentData().toInt());
        if (range == ValueRange::Typed)
            chart_->SetTypedValues(lowBox_->value(), highBox_->value());
        else
            chart_->SetValueRange(range);
    });
    for (QDoubleSpinBox* box : {lowBox_, highBox_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!(highBox_->value() > lowBox_->value()))
                return;  // not a range (yet): the chart keeps what it had
            chart_->SetTypedValues(lowBox_->value(), highBox_->value());
            const QSignalBlocker blockRange(rangeBox_);
            rangeBox_->setCurrentIndex(rangeBox_->findData(int(ValueRange::Typed)));
        });
    }
    connect(resetButton_, &QPushButton::clicked, this, &ReviewWindow::ResetZoom);
    connect(legend_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int channel = legend_->row(item);
        const bool shown = item->checkState() == Qt::Checked;
        chart_->SetChannelShown(channel, shown);
        overview_->SetChannelShown(channel, shown);
        SaveHiddenChannels();
    });
    connect(chart_, &RecordingChart::ValuesChangedByUser, this, [this](double low, double high) {
        const QSignalBlocker blockRange(rangeBox_);
        const QSignalBlocker blockLow(lowBox_);
        const QSignalBlocker blockHigh(highBox_);
        lowBox_->setValue(low);
        highBox_->setValue(high);
        rangeBox_->setCurrentIndex(rangeBox_->findData(int(ValueRange::Typed)));
    });
    connect(chart_, &RecordingChart::ResetRequested, this, &ReviewWindow::ResetZoom);
    connect(chart_, &RecordingChart::TimesChanged, this, &ReviewWindow::ViewMoved);
    connect(chart_, &RecordingChart::SpanChangedByUser, this, &ReviewWindow::ViewMoved);
    connect(chart_, &RecordingChart::CursorsChanged, this, [this] {
        UpdateCursorReadout();
        StatisticsSoon();
    });
    connect(overview_, &OverviewStrip::CentreRequested, this, &ReviewWindow::CentreOn);
    connect(chart_, &RecordingChart::ReadFailed, this, &ReviewWindow::ReadFailed);
    connect(overview_, &OverviewStrip::ReadFailed, this, &ReviewWindow::ReadFailed);
    // The worker's signals come queued: the window thread takes them.
    connect(this, &ReviewWindow::OverviewProgress, progress_, &QProgressBar::setValue, Qt::QueuedConnection);
    connect(this, &ReviewWindow::OverviewBuilt, this, &ReviewWindow::OverviewDone, Qt::QueuedConnection);
}

void ReviewWindow::ResetZoom()
{
    chart_->ShowWhole();
    chart_->SetValueRange(ValueRange(rangeBox_->currentData().toInt()));
    ViewMoved();
}

void ReviewWindow::CentreOn(double seconds)
{
    const double span = chart_->DrawnSpanSeconds();
    const double end = view_->EndSeconds();
    const double left = std::clamp(seconds - span / 2, 0.0, std::max(0.0, end - span));
    chart_->ShowTimes(left, left + span);
}

void ReviewWindow::ViewMoved()
{
    overview_->SetShown(chart_->LeftSeconds(), chart_->RightSeconds());
    StatisticsSoon();
}

void ReviewWindow::StatisticsSoon()
{
    // The first change is shown at once, the rest at most every 100 ms.
    statisticsDue_ = true;
    if (!statisticsTimer_.isActive())
        UpdateStatistics();
}

std::pair<double, double> ReviewWindow::ExportSpan() const
{
    const auto a = chart_->CursorValue(channels::Cursor::A);
    const auto b = chart_->CursorValue(channels::Cursor::B);
    if (a && b && *a != *b)
        return {std::min(*a, *b), std::max(*a, *b)};
    return {std::max(0.0, chart_->LeftSeconds()), std::min(view_->EndSeconds(), chart_->RightSeconds())};
}

void ReviewWindow::Export()
{
    const auto [from, to] = ExportSpan();
    ExportFromWindow(this, view_->Files(), from, to, chart_->ShownChannels());
}

void ReviewWindow::OpenAnother()
{
    const QString path =
        QFileDialog::getOpenFileName(this, "Open recording", QString(), "Recordings (*.h5);;All files (*)");
    if (path.isEmpty())
        return;
    QString error;
    if (OpenFile(path, error) == nullptr)
        QMessageBox::warning(this, "Open recording", OpenFailure(path, error));
}

void ReviewWindow::ReadFailed(const QString& reason)
{
    if (reason == readError_)
        return;
    readError_ = reason;
    qWarning().noquote() << "Korvane review:" << name_ << reason;
    StatisticsSoon();  // the status line with it
}

void ReviewWindow::LogNotes()
{
    for (const std::string& note : view_->Notes())
        qWarning().noquote() << "Korvane review:" << name_ << QString::fromStdString(note);
}

void ReviewWindow::closeEvent(QCloseEvent* event)
{
    SaveGeometry();
    StopOverviewBuild();
    QWidget::closeEvent(event);
}

}  // namespace review
