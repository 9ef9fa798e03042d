// The form's layout: the control column in its scroll area, the plot area,
// the tab order, tool tips and the names screen readers read.
#include "app/MainForm.h"

#include "blocks/BlockHandOff.h"
#include "platform/Anchors.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace {

// The control column as laid out at 96 dpi; its children keep their
// distances to its right and bottom edges from this size.
const QSize DesignedPanelSize(193, 764);
// The rate box and a few log lines; below this the column scrolls.
constexpr int MinimumPanelHeight = 640;

// The range items' captions were laid out with little room beside the indicator.
class CompactRadioStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_RadioButtonLabelSpacing)
            return 3;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

void TMainForm::CreateControls()
{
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

    Splitter1->addWidget(CreateControlColumn());
    Splitter1->addWidget(CreatePlotArea());
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({193, 701 - 193 - 3});
    SetAccessibleNames();
    // Keyboard focus starts where the tab order does: a Space pressed right
    // after start must not re-enumerate the boards.
    EndButton->setFocus();
}

QScrollArea* TMainForm::CreateControlColumn()
{
    // The column scrolls when the window is shorter than its controls; at
    // its designed height and above there is no scroll bar.
    auto* column = new QScrollArea;
    Panel1Scroll = column;
    column->setObjectName(QStringLiteral("Panel1Scroll"));
    column->setFrameShape(QFrame::NoFrame);
    column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->setWidgetResizable(true);
    column->setMinimumWidth(30);
    // A frame around the controls, not a stop of its own in the tab order.
    column->setFocusPolicy(Qt::NoFocus);
    // The area shows and hides the frame it holds its bar in, not the bar.
    column->verticalScrollBar()->parentWidget()->installEventFilter(this);
    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setMinimumSize(30, MinimumPanelHeight);
    Panel1->resize(DesignedPanelSize);
    CreateColumnControls();
    SetTabOrder();
    SetToolTips();
    // Placed in its scroll area once its controls are anchored.
    column->setWidget(Panel1);
    return column;
}

QWidget* TMainForm::CreatePlotArea()
{
    auto* plotArea = new QWidget;
    auto* plotLayout = new QHBoxLayout(plotArea);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->setSpacing(0);
    LogLabel = new QLabel(plotArea);
    LogLabel->setObjectName(QStringLiteral("LogLabel"));
    LogLabel->setTextFormat(Qt::PlainText);
    LogLabel->setFixedWidth(69);
    LogLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LogLabel->setAutoFillBackground(true);
    MainPaint = new LivePlot(BlockHandOff::Instance(), Capture, plotArea);
    MainPaint->setObjectName(QStringLiteral("MainPaint"));
    MainPaint->setContextMenuPolicy(Qt::CustomContextMenu);
    plotLayout->addWidget(LogLabel);
    plotLayout->addWidget(MainPaint, 1);
    return plotArea;
}

void TMainForm::CreateColumnControls()
{
    auto button = [this](QPushButton*& field, const char* name, const char* caption, QRect geometry) {
        field = new QPushButton(QString::fromUtf8(caption), Panel1);
        field->setObjectName(QString::fromUtf8(name));
        field->setAutoDefault(false);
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
    RangeRadios = new QGroupBox(QStringLiteral(" Config "), Panel1);
    RangeRadios->setObjectName(QStringLiteral("RangeRadios"));
    RangeRadios->setGeometry(8, 74, 105, 89);
    RangeButtons = new QButtonGroup(RangeRadios);
    static CompactRadioStyle* compactStyle = [] {
        auto* style = new CompactRadioStyle;
        style->setParent(qApp);
        return style;
    }();
    // The items share the space below the caption evenly, one row each, as
    // wide as the box allows (the box keeps its size).
    QStyleOptionGroupBox option;
    option.initFrom(RangeRadios);
    option.text = RangeRadios->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect contents =
        RangeRadios->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, RangeRadios);
    const char* ranges[] = {"All Uni", "All Bi", "Even Bi/Odd Uni", "0-7 Bi/8-F Uni"};
    const int rowHeight = std::max(1, (contents.height() - 2) / 4);
    for (int i = 0; i < 4; ++i) {
        auto* item = new QRadioButton(QString::fromUtf8(ranges[i]), RangeRadios);
        item->setStyle(compactStyle);
        item->setGeometry(contents.left() + 2, contents.top() + 1 + i * rowHeight,
                          RangeRadios->width() - contents.left() - 3, rowHeight);
        RangeButtons->addButton(item, i);
    }
    RangeButtons->button(1)->setChecked(true);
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
    BlockLabel = new platform::DigitLabel(Panel1);
    BlockLabel->setObjectName(QStringLiteral("BlockLabel"));
    BlockLabel->setTextFormat(Qt::PlainText);
    BlockLabel->setGeometry(8, 506, 177, 17);
    BlockLabel->setAlignment(Qt::AlignCenter);
    // Opaque, so that a new count repaints the label alone, not the panel
    // behind it as well.
    BlockLabel->setAutoFillBackground(true);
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
    LogList->installEventFilter(this);

    using namespace platform;
    for (QWidget* w : {static_cast<QWidget*>(StartButton), static_cast<QWidget*>(EndButton),
                       static_cast<QWidget*>(BlockLabel)})
        SetAnchors(w, AnchorLeft | AnchorTop | AnchorRight, DesignedPanelSize);
    SetAnchors(LogList, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, DesignedPanelSize);
}

void TMainForm::SetTabOrder()
{
    // The panel first, then its controls by their tab numbers.
    const std::vector<QWidget*> tabOrder = {
        EndButton, LogList, SetConfigButton, Drop1FButton, Raise1FButton, FirmCalButton, Cal1TO1Button,
        CalULoBHiButton, WriteFFButton, CalAUTOButton, AddrDataTestButton, AbortClearButton, GPIFContButton,
        GPIFTCEButton, ClockGoButton, StartButton, StopClockButton, StartClockButton, RangeButtons->button(0),
        ScanCheck, editRate, cbClearFIFO, HotPlugButton, WriteStartStopChannelButton, WriteCHFirst};
    for (size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TMainForm::SetToolTips()
{
    // One line each, for the captions that say little to a newcomer.
    const std::pair<QWidget*, const char*> tips[] = {
        {StartButton, "Re-enumerates the boards, calibrates 1:1, sends the configuration and starts the stream"},
        {HotPlugButton, "Closes boards 0 to 15 and looks for attached boards again"},
        {WriteStartStopChannelButton, "Writes F0 to firmware register 1212: the start and end channels"},
        {RangeRadios, "Input range of each channel, sent by SetConfig"},
        {SetConfigButton, "Sends the 21-byte configuration block: the ranges, Scan, channel config F0"},
        {ScanCheck, "Scan all 16 channels on each clock tick (else one channel)"},
        {WriteFFButton, "Writes 00 to firmware register FF"},
        {GPIFContButton, "Sets the GPIF bulk transfer mode to continuous"},
        {Drop1FButton, "Writes 00 to firmware register 1F"},
        {GPIFTCEButton, "Sets the GPIF bulk transfer mode to end at the terminal count (block mode)"},
        {Raise1FButton, "Writes 02 to firmware register 1F"},
        {Cal1TO1Button, "Loads the identity calibration: raw converter codes"},
        {CalAUTOButton, "Measures the board's offset and gain errors and loads the tables that remove them"},
        {CalULoBHiButton, "Loads T:\\LowCal.bin for the unipolar and T:\\HighCal.bin for the bipolar range"},
        {FirmCalButton, "Has the firmware calibrate 1:1 (writes 00 to register FC)"},
        {AddrDataTestButton, "Reads the result of the board's address/data line self-test"},
        {AbortClearButton, "Clears the board's FIFO, which aborts a running stream"},
        {cbClearFIFO, "Go & Clock clears the FIFO (aborting a running stream) before it starts"},
        {WriteCHFirst, "The start sequence writes the channel register after a one-second pause"},
        {ClockGoButton, "Starts the clocked stream at the rate below; every block is drawn as it arrives"},
        {StopClockButton, "Stops the board's counter clock"},
        {StartClockButton, "Runs the board's counter clock at the rate below, without a stream"},
        {EndButton, "Ends the stream, writes Log.txt when the capture log is ready, stops the clock"},
        {BlockLabel, "Blocks received since the program started"},
        {editRate, "Clock rate in Hz: up to 62500 scanning 16 channels, 1000000 for one channel"},
    };
    for (const auto& [widget, tip] : tips)
        widget->setToolTip(QString::fromUtf8(tip));
}

void TMainForm::SetAccessibleNames()
{
    // Buttons and check boxes are read by their captions; these have none,
    // or none yet.
    const std::pair<QWidget*, const char*> names[] = {
        {editRate, "Rate"},
        {LogList, "Operation log"},
        {MainPaint, "Live plot"},
        {BlockLabel, "Blocks received"},
        {LogLabel, "Values of the first 16 samples"},
        {Panel1Scroll, "Controls"},
        {RangeRadios, "Config"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromUtf8(name));
    Label1->setBuddy(editRate);
}
