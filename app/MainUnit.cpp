#include "app/MainUnit.h"

#include "device/VELDOX.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FloatToStr;
using platform::IntToHex;
using platform::UIntToStr;

// ---- Module state ---------------------------------------------------------------------

TMainForm* MainForm = nullptr;

// Never destroyed: a library may call back after the last form is gone.
platform::TMutex* const BufferLock = new platform::TMutex;
bool AcceptingBlocks = false;
std::vector<uint16_t> SampleBuffer;
int32_t SampleCount = 0;
uint32_t BlockCount = 0;
uint32_t ShownBlockCount = 0;

std::unique_ptr<TScanBitmap> PlotBitmap;
float PlotScale = 0;
bool ResizePending = false;

const std::array<uint32_t, 16> ChannelColors = {
    0x00404040, 0x00000080, 0x00008000, 0x00008080, 0x00800000, 0x00800080, 0x00808000, 0x00C0C0C0,
    0x00808080, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF, 0x00FFFF00, 0x00FFFFFF,
};

std::vector<uint8_t> ConfigBlock;
uint32_t ConfigSize = 0;

std::array<uint16_t, CaptureLogLength> CaptureLog{};
int32_t CaptureIndex = 0;
int32_t CaptureState = 0;

namespace {

constexpr uint32_t Board = 0;
constexpr size_t ConfigBlockLength = 21;
// The control column as laid out at 96 dpi; its children keep their
// distances to its right and bottom edges from this size.
const QSize DesignedPanelSize(193, 764);
// The rate box and a few log lines; below this the column scrolls.
constexpr int MinimumPanelHeight = 640;

// Rows of the dots that the last drawn block left in PlotBitmap, one per
// column from 0 to DrawnColumns-1. Only the live plot draws on the bitmap and
// every re-size starts it black, so blacking these out again clears it.
std::vector<int32_t> DrawnRows;
int32_t DrawnColumns = 0;

// The nearest integer, halves to even, for |value| < 2^51: past 1.5 * 2^52
// a double has no fraction bits, so the addition rounds (in the default
// rounding mode, as nearbyint would) without a library call per dot.
inline int32_t RoundHalfEven(double value)
{
    constexpr double Shift = 0x1.8p52;
    return int32_t((value + Shift) - Shift);
}

}  // namespace

// ---- Block hand-off (device library thread) -------------------------------------------

extern "C" uint32_t BlockCallback(void* block, uint32_t bytes, uint32_t /*context*/)
{
    // The lock outlives every form; a library that calls back after the form
    // is gone (its end and clear calls both failed) finds the gate shut.
    BufferLock->Wait();
    if (!AcceptingBlocks) {
        BufferLock->Release();
        return 0;
    }
    const uint32_t words = bytes >> 1;
    try {
        if (words > SampleBuffer.size())
            SampleBuffer.resize(words);
        if (words != 0)
            std::memcpy(SampleBuffer.data(), block, size_t(words) * 2);
        SampleCount = int32_t(words);
    } catch (...) {
        // The array could not grow: the older words stay, this block counts as empty.
        SampleCount = 0;
    }
    ++BlockCount;
    // Posted under the lock: FormDestroy shuts the gate under it before the
    // window goes away, so MainForm is alive here.
    const bool posted = platform::PostMessage(MainForm, WM_BLOCKREADY);
    BufferLock->Release();
    return posted ? 1 : 0;
}

// ---- The form ---------------------------------------------------------------------------

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), Watch(new StreamWatch(this)), StartPause([](std::chrono::milliseconds pause) {
          platform::Sleep(uint32_t(pause.count()));
      })
{
    MainForm = this;
    CreateControls();
    connect(Watch, &StreamWatch::Stalled, this, [this](int seconds) {
        AddLog("No block for " + std::to_string(seconds) + " s: the stream has stopped. End Sequence shows why.");
    });
    connect(Watch, &StreamWatch::StatusChanged, this, [this](const QString& status) {
        setWindowTitle(status.isEmpty() ? QStringLiteral("Korvane") : QStringLiteral("Korvane: ") + status);
    });
    platform::Guarded([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    platform::Guarded([this] { FormDestroy(this); });
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::CreateControls()
{
    using platform::TButton;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Korvane"));
    // A sans face as narrow as the captions were laid out for; DejaVu Sans
    // stands in where it is missing.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    setFont(font);
    resize(701, 764);

    auto* formLayout = new QHBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    formLayout->addWidget(Splitter1);

    // The control column scrolls when the window is shorter than its
    // controls; at its designed height and above there is no scroll bar.
    auto* panelScroll = new QScrollArea(Splitter1);
    panelScroll->setObjectName(QStringLiteral("Panel1Scroll"));
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setWidgetResizable(true);
    panelScroll->setMinimumWidth(30);
    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setMinimumWidth(30);
    Panel1->setMinimumHeight(MinimumPanelHeight);
    Panel1->resize(DesignedPanelSize);

    auto* plotArea = new QWidget(Splitter1);
    auto* plotLayout = new QHBoxLayout(plotArea);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->setSpacing(0);
    LogLabel = new platform::TLabel(plotArea);
    LogLabel->setObjectName(QStringLiteral("LogLabel"));
    LogLabel->setFixedWidth(69);
    LogLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MainPaint = new platform::TPaintBox(plotArea);
    MainPaint->setObjectName(QStringLiteral("MainPaint"));
    MainPaint->setContextMenuPolicy(Qt::ActionsContextMenu);
    plotLayout->addWidget(LogLabel);
    plotLayout->addWidget(MainPaint, 1);

    Splitter1->addWidget(panelScroll);
    Splitter1->addWidget(plotArea);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({193, 701 - 193 - 3});

    auto button = [this](TButton*& field, const char* name, const char* caption, QRect geometry) {
        field = new TButton(QString::fromUtf8(caption), Panel1);
        field->setObjectName(QString::fromUtf8(name));
        field->setGeometry(geometry);
    };
    auto checkBox = [this](QCheckBox*& field, const char* name, const char* caption, QRect geometry, bool checked) {
        field = new QCheckBox(QString::fromUtf8(caption), Panel1);
        field->setObjectName(QString::fromUtf8(name));
        field->setGeometry(geometry);
        field->setChecked(checked);
    };

    button(StartButton, "StartButton", "Standard Start Sequence", {8, 8, 178, 25});
    button(HotPlugButton, "HotPlugButton", "HotPlugButton", {8, 40, 75, 25});
    button(WriteStartStopChannelButton, "WriteStartStopChannelButton", "write s/e CHs", {96, 40, 89, 25});
    RangeRadios = new platform::TRadioGroup(QStringLiteral(" Config "),
                                            {QStringLiteral("All Uni"), QStringLiteral("All Bi"),
                                             QStringLiteral("Even Bi/Odd Uni"), QStringLiteral("0-7 Bi/8-F Uni")},
                                            Panel1);
    RangeRadios->setObjectName(QStringLiteral("RangeRadios"));
    RangeRadios->setGeometry(8, 74, 105, 89);
    RangeRadios->SetItemIndex(1);
    button(SetConfigButton, "SetConfigButton", "SetConfig", {120, 82, 65, 25});
    checkBox(ScanCheck, "ScanCheck", "Scan", {120, 114, 65, 17}, true);
    button(WriteFFButton, "WriteFFButton", "Write FF", {120, 138, 65, 25});
    button(GPIFContButton, "GPIFContButton", "GPIF Continuous", {8, 170, 105, 25});
    button(Drop1FButton, "Drop1FButton", "1F 00", {120, 170, 65, 25});
    button(GPIFTCEButton, "GPIFTCEButton", "GPIF TC Expire", {8, 194, 105, 25});
    button(Raise1FButton, "Raise1FButton", "1F 02", {120, 194, 65, 25});
    button(Cal1TO1Button, "Cal1TO1Button", "SetCal :1TO1:", {8, 226, 81, 25});
    button(CalAUTOButton, "CalAUTOButton", "SetCal :AUTO:", {104, 226, 81, 25});
    button(CalULoBHiButton, "CalULoBHiButton", "SetCal Unip Lo, Bip Hi", {8, 250, 177, 25});
    button(FirmCalButton, "FirmCalButton", "Firmware Cal 1:1 (FC)", {8, 282, 177, 25});
    button(AddrDataTestButton, "AddrDataTestButton", "Check Addr/Data Test Result", {8, 314, 177, 25});
    button(AbortClearButton, "AbortClearButton", "Abort && Clear", {8, 346, 177, 25});
    checkBox(cbClearFIFO, "cbClearFIFO", "Clear FIFO First", {8, 374, 169, 17}, true);
    checkBox(WriteCHFirst, "WriteCHFirst", "WriteCHFirst", {8, 392, 97, 17}, false);
    button(ClockGoButton, "ClockGoButton", "Go && Clock", {8, 410, 176, 25});
    button(StopClockButton, "StopClockButton", "Stop Clock", {8, 442, 81, 25});
    button(StartClockButton, "StartClockButton", "Start Clock", {104, 442, 81, 25});
    button(EndButton, "EndButton", "End Sequence", {8, 474, 177, 25});
    BlockLabel = new platform::TLabel(Panel1);
    BlockLabel->setObjectName(QStringLiteral("BlockLabel"));
    BlockLabel->setGeometry(8, 506, 177, 17);
    BlockLabel->setAlignment(Qt::AlignCenter);
    editRate = new QLineEdit(QStringLiteral("10000"), Panel1);
    editRate->setObjectName(QStringLiteral("editRate"));
    editRate->setGeometry(16, 530, 121, 21);
    Label1 = new QLabel(QStringLiteral("Rate"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(144, 530);
    Label1->adjustSize();
    LogList = new QListWidget(Panel1);
    LogList->setObjectName(QStringLiteral("LogList"));
    LogList->setGeometry(9, 592, 177, 174);
    LogList->setSelectionMode(QAbstractItemView::SingleSelection);
    LogList->setUniformItemSizes(true);
    LogList->setSortingEnabled(false);

    using platform::akBottom;
    using platform::akLeft;
    using platform::akRight;
    using platform::akTop;
    for (QWidget* w : std::initializer_list<QWidget*>{StartButton, EndButton, BlockLabel})
        platform::SetAnchors(w, akLeft | akTop | akRight, DesignedPanelSize);
    platform::SetAnchors(LogList, akLeft | akTop | akRight | akBottom, DesignedPanelSize);

    // Tab order: the panel first, then its controls by their tab numbers.
    const std::vector<QWidget*> tabOrder = {
        EndButton, LogList, SetConfigButton, Drop1FButton, Raise1FButton, FirmCalButton, Cal1TO1Button,
        CalULoBHiButton, WriteFFButton, CalAUTOButton, AddrDataTestButton, AbortClearButton, GPIFContButton,
        GPIFTCEButton, ClockGoButton, StartButton, StopClockButton, StartClockButton, RangeRadios->Item(0),
        ScanCheck, editRate, cbClearFIFO, HotPlugButton, WriteStartStopChannelButton, WriteCHFirst};
    for (size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // Keyboard focus starts where the tab order does: a Space pressed right
    // after start must not re-enumerate the boards.
    tabOrder.front()->setFocus();
    // Placed in its scroll area once its controls are anchored.
    panelScroll->setWidget(Panel1);
    LogList->installEventFilter(this);

    // Handlers.
    const std::vector<std::pair<TButton*, void (TMainForm::*)(QObject*)>> handlers = {
        {StartButton, &TMainForm::StartButtonClick},
        {HotPlugButton, &TMainForm::HotPlugButtonClick},
        {WriteStartStopChannelButton, &TMainForm::WriteStartStopChannelButtonClick},
        {SetConfigButton, &TMainForm::SetConfigButtonClick},
        {WriteFFButton, &TMainForm::WriteFFButtonClick},
        {GPIFContButton, &TMainForm::GPIFContButtonClick},
        {Drop1FButton, &TMainForm::Drop1FButtonClick},
        {GPIFTCEButton, &TMainForm::GPIFTCEButtonClick},
        {Raise1FButton, &TMainForm::Raise1FButtonClick},
        {Cal1TO1Button, &TMainForm::Cal1TO1ButtonClick},
        {CalAUTOButton, &TMainForm::CalAUTOButtonClick},
        {CalULoBHiButton, &TMainForm::CalULoBHiButtonClick},
        {FirmCalButton, &TMainForm::FirmCalButtonClick},
        {AddrDataTestButton, &TMainForm::AddrDataTestButtonClick},
        {AbortClearButton, &TMainForm::AbortClearButtonClick},
        {ClockGoButton, &TMainForm::ClockGoButtonClick},
        {StopClockButton, &TMainForm::StopClockButtonClick},
        {StartClockButton, &TMainForm::StartClockButtonClick},
        {EndButton, &TMainForm::EndButtonClick},
    };
    for (const auto& [control, handler] : handlers)
        control->OnClick = [this, handler = handler](QObject* sender) { (this->*handler)(sender); };

    // The paint area changes size without a form resize when Splitter1 moves.
    MainPaint->OnResize = [this] { platform::Guarded([this] { FormResize(MainPaint); }); };

    auto* armCapture = new QAction(QStringLiteral("Arm capture log"), MainPaint);
    connect(armCapture, &QAction::triggered, this,
            [this] { platform::Guarded([this] { ArmCaptureLogClick(MainPaint); }); });
    MainPaint->addAction(armCapture);

    LogList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyLine = new QAction(QStringLiteral("Copy"), LogList);
    copyLine->setShortcut(QKeySequence::Copy);
    copyLine->setShortcutContext(Qt::WidgetShortcut);
    connect(copyLine, &QAction::triggered, this,
            [this] { platform::Guarded([this] { CopyLogLineClick(LogList); }); });
    auto* copyAll = new QAction(QStringLiteral("Copy all"), LogList);
    connect(copyAll, &QAction::triggered, this, [this] { platform::Guarded([this] { CopyAllLogClick(LogList); }); });
    LogList->addAction(copyLine);
    LogList->addAction(copyAll);
}

void TMainForm::FormCreate(QObject*)
{
    PlotBitmap = std::make_unique<TScanBitmap>();
    PlotBitmap->SetPixelFormat(platform::TPixelFormat::pf32bit);
    PlotBitmap->Canvas().Brush.Color = platform::clBlack;
    ResizePending = true;
    ConfigSize = ConfigBlockLength;
    ConfigBlock.assign(ConfigBlockLength, 0);
    BufferLock->Wait();
    AcceptingBlocks = true;
    BufferLock->Release();
    BoardFound = GetDevices() != 0;
    if (!BoardFound) {
        AddLog("No devices found.");
        Panel1->setEnabled(false);
    }
}

void TMainForm::FormDestroy(QObject*)
{
    Watch->Stop();
    // A running stream would post to a window that is gone: end it, and when
    // the end call fails, abort it with either FIFO clear. Nobody is left to
    // read a failure here; the gate below covers a stream that survives.
    if (BoardFound) {
        uint32_t status = 0;
        if (ADC_BulkContinuousEnd(Board, &status) != 0 && VELDOX_ClearFIFO(Board, 5) != 0)
            GenericVendorWrite(Board, 0x38, 0, 0, 0, nullptr);
    }
    BufferLock->Wait();
    AcceptingBlocks = false;
    BufferLock->Release();
    PlotBitmap.reset();
}

void TMainForm::FormResize(QObject*) { ResizePending = true; }

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    platform::Guarded([this] { FormResize(this); });
}

void TMainForm::customEvent(QEvent* event)
{
    if (event->type() != platform::TMessageEvent::EventType)
        return QWidget::customEvent(event);
    TMessage message;
    message.Msg = static_cast<platform::TMessageEvent*>(event)->Msg;
    if (message.Msg != WM_BLOCKREADY)
        return;
    // The live plot never opens an error box: the next block would reach
    // the box's own event loop and fail again. A failed picture is dropped.
    try {
        WMBlockReady(message);
    } catch (...) {
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The newest line stays in view whatever the window's size does.
    if (watched == LogList && event->type() == QEvent::Resize)
        LogList->scrollToBottom();
    return QWidget::eventFilter(watched, event);
}

bool TMainForm::LogResult(uint32_t result, const std::string& failedStep)
{
    if (result == 0)
        return true;
    LogError("Error " + UIntToStr(result) + " " + failedStep + ".");
    return false;
}

void TMainForm::LogError(const std::string& text)
{
    ++ErrorLines;
    AddLog(text);
}

void TMainForm::AddLog(const std::string& text)
{
    auto* item = new QListWidgetItem(QString::fromStdString(text));
    item->setSizeHint(QSize(-1, 13));
    LogList->addItem(item);
    const int index = LogList->count() - 1;
    LogList->setCurrentRow(index);
    LogList->scrollToItem(item);
}

// ---- Live plot ----------------------------------------------------------------------------

void TMainForm::WMBlockReady(TMessage& message)
{
    message.Result = 0;
    Watch->BlockArrived();

    // A bitmap black all over, as large as R.
    QRect r;
    if (ResizePending) {
        r = MainPaint->ClientRect();
        try {
            PlotBitmap->SetHeight(0);
            PlotBitmap->SetWidth(r.width());
            PlotBitmap->SetHeight(r.height());
            DrawnRows.assign(size_t(PlotBitmap->Width()), 0);
            ResizePending = false;
        } catch (...) {
            // No memory for a picture this size: plot nothing until a later
            // block (or re-size) finds the memory. The block is still counted.
            PlotBitmap->SetHeight(0);
            r = QRect();
        }
        PlotBitmap->ResetRowCache();
        PlotScale = float((PlotBitmap->Height() - 1) / 65535.0);
    } else {
        r = QRect(0, 0, PlotBitmap->Width(), PlotBitmap->Height());
        const uint32_t black = platform::ColorToPixel(PlotBitmap->Canvas().Brush.Color);
        // Drawing the dots filled their rows' cache entries; straight
        // through those while the cache still stands.
        const std::vector<uint32_t*>& rows = PlotBitmap->RowCache;
        const bool cached = rows.size() == size_t(PlotBitmap->Height());
        for (int32_t x = 0; x < DrawnColumns; ++x) {
            const int32_t y = DrawnRows[size_t(x)];
            if (uint32_t* row = cached ? rows[size_t(y)] : nullptr)
                row[x] = black;
            else
                *PlotBitmap->PixelAddress(x, y) = black;
        }
    }
    DrawnColumns = 0;
    const int32_t width = r.width();

    bool drawn = false;
    BufferLock->Wait();
    const uint32_t count = BlockCount;
    const bool changed = count != ShownBlockCount;
    if (changed) {
        try {
            ShownBlockCount = count;
            drawn = SampleCount != 0;
            if (drawn) {
                if (CaptureState == 1) {
                    // Entries past the block are 0, as at start: nothing of an
                    // earlier, longer capture passes for this one.
                    const size_t captured = std::min(size_t(SampleCount), CaptureLogLength);
                    std::memcpy(CaptureLog.data(), SampleBuffer.data(), captured * 2);
                    std::fill(CaptureLog.begin() + ptrdiff_t(captured), CaptureLog.end(), uint16_t(0));
                }
                const int32_t n = std::min(SampleCount, width);
                const double scale = PlotScale;
                TScanBitmap& bitmap = *PlotBitmap;
                for (int32_t i = 0; i < n; ++i) {
                    const uint16_t v = uint16_t(~SampleBuffer[size_t(i)]);
                    const int32_t y = RoundHalfEven(v * scale);
                    bitmap.SetPixel(i, y, ChannelColors[size_t(15 - (i & 15))]);
                    DrawnRows[size_t(i)] = y;
                    DrawnColumns = i + 1;
                }
                if ((count & 15) == 0) {
                    const int32_t m = std::min(SampleCount, 16);
                    std::string dump;
                    dump.reserve(size_t(m) * 11);
                    for (int32_t j = 0; j < m; ++j)
                        dump += "CH " + IntToHex(uint32_t(j), 1) + ":" + IntToHex(SampleBuffer[size_t(j)], 4) + "\r\n";
                    LogLabel->SetCaption(dump);
                }
            }
        } catch (...) {
            // The rest of this block's dots and its dump are skipped.
        }
    }
    BufferLock->Release();

    if (changed)
        BlockLabel->SetCaption(UIntToStr(count));
    if (drawn) {
        platform::BitBlt(*MainPaint, 0, 0, PlotBitmap->Width(), PlotBitmap->Height(), *PlotBitmap, 0, 0,
                         platform::SRCCOPY);
        if (CaptureState == 1) {
            CaptureState = 2;
            AddLog("Log Ready");
        }
    }
}

// ---- Streaming commands --------------------------------------------------------------------

namespace {

// Bytes in each block the panel asks for.
constexpr uint32_t BlockBytes = 10240;

double RateFromText(const QLineEdit& edit) { return platform::StrToFloat(edit.text().toStdString()); }

}  // namespace

void TMainForm::ClockGoButtonClick(QObject*)
{
    // Converted before any call: a typo must not abort a running stream.
    double rate = RateFromText(*editRate);
    AddLog("Starting...");
    if (cbClearFIFO->isChecked()) {
        AddLog("Clearing FIFO(and aborting stream)...");
        Watch->Stop();
        if (LogResult(VELDOX_ClearFIFO(Board, 5), "from VELDOX_ClearFIFO"))
            AddLog("Cleared using VELDOX_ClearFIFO.");
        if (LogResult(GenericVendorWrite(Board, 0x38, 0, 0, 0, nullptr), "from GVW$38"))
            AddLog("Cleared using GVW$38.");
    }
    uint32_t result;
    {
        platform::BusyCursor busy;
        result = ADC_BulkContinuousCallbackStartClocked(Board, BlockBytes, 128, 0, BlockCallback, &rate);
    }
    if (result == 0) {
        AddLog("OK!");
        AddLog("Clock " + FloatToStr(rate) + "Hz.");
        const int channelsPerTick = ConfigBlock[17] == 0x15 ? 16 : 1;
        Watch->Start(std::chrono::duration<double>(BlockBytes / 2 / (rate * channelsPerTick)));
    } else {
        LogResult(result, "from ADC_BulkContinuousCallbackStartClocked");
    }
}

void TMainForm::EndButtonClick(QObject*)
{
    AddLog("Ending...");
    Watch->Stop();
    uint32_t status = 0;
    if (LogResult(ADC_BulkContinuousEnd(Board, &status), "from ADC_BulkContinuousEnd")) {
        if (status == 0)
            AddLog("Ended.");
        else
            LogError("Ended with I/O error " + UIntToStr(status) + ".");
    }
    // The clock is stopped whatever happens to the file.
    std::exception_ptr fileError;
    if (CaptureState == 2) {
        try {
            SaveTextFile(CaptureLogText(), "Log.txt");
            AddLog("Log Dumped (Your Fault)");
        } catch (...) {
            fileError = std::current_exception();
        }
    }
    StopClockButtonClick(this);
    if (fileError)
        std::rethrow_exception(fileError);
}

void TMainForm::AbortClearButtonClick(QObject*)
{
    AddLog("Clearing FIFO(and aborting stream)...");
    Watch->Stop();
    if (LogResult(VELDOX_ClearFIFO(Board, 5), "from VELDOX_ClearFIFO"))
        AddLog("Cleared.");
}

void TMainForm::StartClockButtonClick(QObject*)
{
    double rate = RateFromText(*editRate);
    AddLog("Clock " + FloatToStr(rate) + "Hz...");
    if (LogResult(CTR_StartOutputFreq(Board, 0, &rate), "setting clock"))
        AddLog("Clock set.");
}

void TMainForm::StopClockButtonClick(QObject*)
{
    double rate = 0.0;
    AddLog("Clock 0...");
    if (LogResult(CTR_StartOutputFreq(Board, 0, &rate), "setting clock"))
        AddLog("Clock set.");
}

void TMainForm::HotPlugButtonClick(QObject*)
{
    AddLog("Closing all devices...");
    Watch->Stop();
    // Boards that are not attached answer with an error; that is expected.
    for (uint32_t device = 0; device <= 15; ++device)
        VELDOX_CloseDevice(device);
    BoardFound = GetDevices() != 0;
    if (!BoardFound)
        LogError("No devices found.");
}

// ---- Configuration and calibration --------------------------------------------------------

namespace {

// Sends ConfigBlock. The library may write to the size it is given; each
// call gets the block's own length afresh.
uint32_t SendConfigBlock()
{
    platform::BusyCursor busy;
    ConfigSize = ConfigBlockLength;
    return ADC_SetConfig(Board, ConfigBlock.data(), &ConfigSize);
}

uint32_t SetCal(const char* name)
{
    platform::BusyCursor busy;
    return ADC_SetCal(Board, name);
}

uint32_t WriteRegisterByte(uint32_t index, uint8_t value)
{
    return GenericVendorWrite(Board, 0xD4, 0, index, 1, &value);
}

}  // namespace

void TMainForm::SetConfigButtonClick(QObject*)
{
    AddLog("Configuring...");
    std::fill(ConfigBlock.begin(), ConfigBlock.end(), uint8_t(0));
    const int item = RangeRadios->ItemIndex();
    switch (item) {
    case 0:
    case 1:
        std::fill_n(ConfigBlock.begin(), 16, uint8_t(item));
        break;
    case 2:
        for (size_t k = 0; k < 8; ++k)
            ConfigBlock[2 * k] = 1;
        break;
    case 3:
        std::fill_n(ConfigBlock.begin(), 8, uint8_t(1));
        break;
    default:
        break;
    }
    std::string ranges = "Ranges:";
    for (size_t channel = 0; channel < 16; ++channel)
        ranges += " " + IntToHex(ConfigBlock[channel], 1);
    AddLog(ranges);
    ConfigBlock[17] = ScanCheck->isChecked() ? 0x15 : 0x11;
    ConfigBlock[18] = 0xF0;
    AddLog("Channel config: " + IntToHex(0xF0, 2));
    ConfigBlock[19] = 0;
    if (LogResult(SendConfigBlock(), "from ADC_SetConfig"))
        AddLog("Configured.");
}

void TMainForm::WriteStartStopChannelButtonClick(QObject*)
{
    AddLog("Writing F0 to 1212...");
    uint8_t data = 0xF0;
    LogResult(GenericVendorWrite(Board, 0xD4, 0x1212, 0x1212, 1, &data), "writing 1212");
}

void TMainForm::Cal1TO1ButtonClick(QObject*)
{
    AddLog("Calibrating...");
    if (LogResult(SetCal(":1TO1:"), "from ADC_SetCal"))
        AddLog("Calibrated.");
}

void TMainForm::CalAUTOButtonClick(QObject*)
{
    AddLog("Calibrating...");
    if (LogResult(SetCal(":AUTO:"), "from ADC_SetCal"))
        AddLog("Calibrated.");
}

void TMainForm::CalULoBHiButtonClick(QObject*)
{
    AddLog("Calibrating...");
    // Every step runs; "Calibrated." only when none failed.
    bool ok = true;
    ConfigBlock[16] = 1;
    ok &= LogResult(SendConfigBlock(), "from ADC_SetConfig");
    ok &= LogResult(SetCal("T:\\LowCal.bin"), "on unipolar cal");
    ConfigBlock[16] = 5;
    ok &= LogResult(SendConfigBlock(), "from ADC_SetConfig");
    ok &= LogResult(SetCal("T:\\HighCal.bin"), "on bipolar cal");
    ConfigBlock[16] = 0;
    ok &= LogResult(SendConfigBlock(), "from ADC_SetConfig");
    if (ok)
        AddLog("Calibrated.");
}

void TMainForm::FirmCalButtonClick(QObject*)
{
    AddLog("Calibrating 1:1 via firmware...");
    uint32_t result;
    {
        platform::BusyCursor busy;
        result = WriteRegisterByte(0xFC, 0x00);
    }
    if (LogResult(result, "writing FC"))
        AddLog("Calibrated.");
}

// ---- Register diagnostics -------------------------------------------------------------------

void TMainForm::Drop1FButtonClick(QObject*)
{
    AddLog("Writing 00 to 1F...");
    if (LogResult(WriteRegisterByte(0x1F, 0x00), "writing 1F"))
        AddLog("Wrote.");
}

void TMainForm::Raise1FButtonClick(QObject*)
{
    AddLog("Writing 02 to 1F...");
    if (LogResult(WriteRegisterByte(0x1F, 0x02), "writing 1F"))
        AddLog("Wrote.");
}

void TMainForm::WriteFFButtonClick(QObject*)
{
    AddLog("Writing 00 to FF...");
    if (LogResult(WriteRegisterByte(0xFF, 0x00), "writing FF"))
        AddLog("Wrote.");
}

void TMainForm::GPIFContButtonClick(QObject*)
{
    AddLog("Setting GPIF to continuous...");
    if (LogResult(ADC_BulkMode(Board, 1), "from ADC_BulkMode"))
        AddLog("Set GPIF.");
}

void TMainForm::GPIFTCEButtonClick(QObject*)
{
    AddLog("Setting GPIF to block...");
    if (LogResult(ADC_BulkMode(Board, 0), "from ADC_BulkMode"))
        AddLog("Set GPIF.");
}

void TMainForm::AddrDataTestButtonClick(QObject*)
{
    AddLog("Checking test result...");
    uint32_t length = 1;
    uint8_t result = 0xFF;
    if (!LogResult(GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result), "in req 91h"))
        return;
    std::string text;
    switch (result) {
    case 0x00: text = "Pass"; break;
    case 0x01: text = "Hardware Failure"; break;
    case 0xFE: text = "Test Skipped"; break;
    default: text = "Firmware Failure #" + IntToHex(result, 2); break;
    }
    AddLog("Addr/data line test: " + text + ".");
}

// ---- Standard start sequence ----------------------------------------------------------------

void TMainForm::StartButtonClick(QObject*)
{
    // A rate that does not convert stops the sequence before its first call.
    RateFromText(*editRate);
    AddLog("Start sequence...");
    const uint32_t errorsBefore = ErrorLines;
    CaptureIndex = 0;
    CaptureState = 0;
    HotPlugButtonClick(this);
    Cal1TO1ButtonClick(this);
    SetConfigButtonClick(this);
    if (WriteCHFirst->isChecked()) {
        StartPause(std::chrono::seconds(1));
        WriteStartStopChannelButtonClick(this);
    }
    ClockGoButtonClick(this);
    const uint32_t errors = ErrorLines - errorsBefore;
    if (errors == 0)
        AddLog("Started.");
    else
        AddLog("Started with " + UIntToStr(errors) + (errors == 1 ? " error." : " errors."));
}

// ---- Context menus ----------------------------------------------------------------------------

void TMainForm::ArmCaptureLogClick(QObject*)
{
    CaptureIndex = 0;
    CaptureState = 1;
}

void TMainForm::CopyLogLineClick(QObject*)
{
    if (QListWidgetItem* item = LogList->currentItem())
        QGuiApplication::clipboard()->setText(item->text());
}

void TMainForm::CopyAllLogClick(QObject*)
{
    QStringList lines;
    lines.reserve(LogList->count());
    for (int row = 0; row < LogList->count(); ++row)
        lines << LogList->item(row)->text();
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

// ---- Capture log file ---------------------------------------------------------------------------

std::string ToBinaryText(uint32_t value, int minDigits)
{
    char digits[32];
    int count = 0;
    do {
        digits[count++] = char('0' + (value & 1));
        value >>= 1;
    } while (value != 0 || count < std::min(minDigits, 32));
    std::string text;
    if (minDigits > 32)
        text.assign(size_t(minDigits - 32), '0');
    for (int i = count - 1; i >= 0; --i)
        text += digits[i];
    return text;
}

std::string CaptureLogText()
{
    std::string text;
    text.reserve(CaptureLogLength * 17 + CaptureLogLength / 3 + 2);
    for (size_t i = 0; i < CaptureLogLength; ++i) {
        text += ToBinaryText(CaptureLog[i], 16);
        text += i % 3 == 2 ? "\r\n" : "\t";
    }
    return text;
}

namespace {

[[noreturn]] void RaiseFileError(const char* verb, const std::string& fileName, const std::string& reason)
{
    const QFileInfo info(QString::fromStdString(fileName));
    QString folder = info.absolutePath();
    // A current folder that was removed has no name of its own any more;
    // the kernel still tells where it was.
    if (!QDir::isAbsolutePath(folder))
        folder = QFileInfo(QStringLiteral("/proc/self/cwd")).symLinkTarget();
    throw platform::EFCreateError(std::string("Cannot ") + verb + " file " + info.fileName().toStdString() + " in " +
                                  folder.toStdString() + ": " + reason + ".");
}

}  // namespace

void SaveTextFile(const std::string& text, const std::string& fileName)
{
    // Never through a symbolic link: the name is replaced, not its target.
    struct stat existing {};
    if (::lstat(fileName.c_str(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode))
            RaiseFileError("create", fileName, "it is a symbolic link");
        if (S_ISDIR(existing.st_mode))
            RaiseFileError("create", fileName, std::strerror(EISDIR));
    }
    // Not while another program holds the old file locked; held until the
    // new one has taken its name.
    const int old = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(old);
        RaiseFileError("create", fileName, std::strerror(error));
    }
    const auto closeOld = qScopeGuard([old] {
        if (old >= 0)
            ::close(old);
    });

    // The new text goes to a file beside it and replaces the old one only
    // once all of it is on disk, so a failed write leaves the old file whole.
    const QFileInfo info(QString::fromStdString(fileName));
    std::string temporary =
        info.absolutePath().toStdString() + "/." + info.fileName().toStdString() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        RaiseFileError("create", fileName, std::strerror(errno));
    ::fchmod(fd, 0644);
    int error = 0;
    for (size_t written = 0; written < text.size() && error == 0;) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0)
            written += size_t(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), fileName.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        RaiseFileError("write", fileName, std::strerror(error));
    }
}
