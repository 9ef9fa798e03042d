// The main window: what it owns, the wiring of each control to its command,
// and the states the controls follow (a board found, the column's scroll bar).
#include "app/MainForm.h"

#include "blocks/BlockHandOff.h"
#include "platform/Guarded.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), Watch(new StreamWatch(this))
{
    MainForm = this;
    CreateControls();
    Log = std::make_unique<OperationLog>(*LogList);
    Recording = std::make_unique<PanelRecording>(BlockHandOff::Instance(), [this](const std::string& text, bool error) {
        if (error)
            Log->LogError(text);
        else
            Log->AddLog(text);
    }, [this] { return TheBoard->Calibration(); }, Board::DeviceLibraryPath());
    TheBoard = std::make_unique<Board>(*Log, *Recording);
    Channels = std::make_unique<ChannelsView>(BlockHandOff::Instance());
    TheBoard->SetStreamStartedListener(
        [this](const device::StreamDescription& stream) { Channels->StreamStarted(stream); });
    Config = std::make_unique<ConfigCommands>(*Log, *TheBoard);
    Streaming = std::make_unique<StreamingCommands>(*Log, *Watch, *TheBoard, Capture);
    Diagnostics = std::make_unique<DiagnosticCommands>(*Log, *TheBoard);
    Start = std::make_unique<StartSequence>(*Log, *Streaming, *Config, Capture);
    ConnectCommands();
    CreateContextMenus();
    platform::Guarded([this] { FormCreate(); });
}

TMainForm::~TMainForm()
{
    platform::Guarded([this] { FormDestroy(); });
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    BlockHandOff::Instance().Open(MainPaint);
    Streaming->FindBoards();
    ShowBoardFound();
}

void TMainForm::FormDestroy()
{
    // The stream first: a block that arrives later finds the gate shut.
    // Then the recording, which so holds every block the stream delivered.
    Streaming->CloseStream();
    BlockHandOff::Instance().Close();
    Recording->StopRecordingClick();
}

StartSettings TMainForm::Settings() const
{
    return {editRate->text().toStdString(), cbClearFIFO->isChecked(), RangeButtons->checkedId(),
            ScanCheck->isChecked(), WriteCHFirst->isChecked()};
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    MainPaint->SetResizePending(true);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The newest line stays in view whatever the window's size does.
    if (watched == LogList && event->type() == QEvent::Resize)
        LogList->scrollToBottom();
    // Sent whenever the scroll area shows or hides its bar, shown window or not.
    if (watched == Panel1Scroll->verticalScrollBar()->parentWidget() &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        FitColumnToScrollBar();
    return QWidget::eventFilter(watched, event);
}

void TMainForm::FitColumnToScrollBar()
{
    QScrollBar* bar = Panel1Scroll->verticalScrollBar();
    const int room = bar->isVisibleTo(Panel1Scroll) ? bar->sizeHint().width() : 0;
    if (room == scrollBarRoom_)
        return;
    // The plot gives up the room, so the column's controls keep their places.
    QList<int> sizes = Splitter1->sizes();
    sizes[0] += room - scrollBarRoom_;
    sizes[1] -= room - scrollBarRoom_;
    scrollBarRoom_ = room;
    Splitter1->setSizes(sizes);
}

int TMainForm::ColumnWidth() const { return Splitter1->sizes().value(0) - scrollBarRoom_; }

void TMainForm::SetColumnWidth(int width)
{
    // The splitter shares out its whole width by these sizes' proportions;
    // before the first show its own width is not laid out yet, the form's is.
    const int column = width + scrollBarRoom_;
    Splitter1->setSizes({column, std::max(0, this->width() - Splitter1->handleWidth() - column)});
}

void TMainForm::ShowBoardFound()
{
    const bool found = TheBoard->Found();
    for (QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != HotPlugButton && control != LogList)
            control->setEnabled(found);
}

// ---- Wiring -----------------------------------------------------------------------------

void TMainForm::ConnectCommands()
{
    // Each click runs its command under the guard: an error ends the
    // command and is shown, never passed to Qt's event loop.
    const auto on = [this](QPushButton* button, auto command) {
        connect(button, &QPushButton::clicked, this, [command] { platform::Guarded(command); });
    };
    // Both look for boards again: the controls follow what they found.
    on(StartButton, [this] {
        const auto showFound = qScopeGuard([this] { ShowBoardFound(); });
        Start->StartButtonClick(Settings());
    });
    on(HotPlugButton, [this] {
        Streaming->HotPlugButtonClick();
        ShowBoardFound();
    });
    on(WriteStartStopChannelButton, [this] { Config->WriteStartStopChannelButtonClick(); });
    on(SetConfigButton, [this] { Config->SetConfigButtonClick(RangeButtons->checkedId(), ScanCheck->isChecked()); });
    on(WriteFFButton, [this] { Diagnostics->WriteFFButtonClick(); });
    on(GPIFContButton, [this] { Diagnostics->GPIFContButtonClick(); });
    on(Drop1FButton, [this] { Diagnostics->Drop1FButtonClick(); });
    on(GPIFTCEButton, [this] { Diagnostics->GPIFTCEButtonClick(); });
    on(Raise1FButton, [this] { Diagnostics->Raise1FButtonClick(); });
    on(Cal1TO1Button, [this] { Config->Cal1TO1ButtonClick(); });
    on(CalAUTOButton, [this] { Config->CalAUTOButtonClick(); });
    on(CalULoBHiButton, [this] { Config->CalULoBHiButtonClick(); });
    on(FirmCalButton, [this] { Config->FirmCalButtonClick(); });
    on(AddrDataTestButton, [this] { Diagnostics->AddrDataTestButtonClick(); });
    on(AbortClearButton, [this] { Streaming->AbortClearButtonClick(); });
    on(ClockGoButton, [this] {
        Streaming->ClockGoButtonClick(editRate->text().toStdString(), cbClearFIFO->isChecked());
    });
    on(StopClockButton, [this] { Streaming->StopClockButtonClick(); });
    on(StartClockButton, [this] { Streaming->StartClockButtonClick(editRate->text().toStdString()); });
    on(EndButton, [this] { Streaming->EndButtonClick(); });

    connect(MainPaint, &LivePlot::BlockShown, this, [this](uint32_t count) {
        BlockLabel->setText(QString::number(count));
        Watch->BlockArrived();
    });
    connect(MainPaint, &LivePlot::ChannelDump, LogLabel, &QLabel::setText);
    connect(MainPaint, &LivePlot::CaptureTaken, this, [this] { Log->AddLog("Log Ready"); });
    connect(Watch, &StreamWatch::Stalled, this, [this](int seconds) {
        Log->AddLog("No block for " + std::to_string(seconds) + " s: the stream has stopped. End Sequence shows why.");
    });
    connect(Watch, &StreamWatch::StatusChanged, this, [this](const QString& status) {
        streamStatus_ = status;
        UpdateTitle();
    });
    connect(Recording.get(), &PanelRecording::TitleStatusChanged, this, &TMainForm::UpdateTitle);
}

void TMainForm::UpdateTitle()
{
    // "Korvane", or its states after it: "Korvane: streaming, recording run.h5, 12.3 MB".
    QStringList parts;
    for (const QString& part : {streamStatus_, Recording->TitleStatus()})
        if (!part.isEmpty())
            parts << part;
    setWindowTitle(parts.isEmpty() ? QStringLiteral("Korvane") : QStringLiteral("Korvane: ") + parts.join(", "));
}

