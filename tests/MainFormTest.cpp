/*
 * Runs the main form against a simulated board and checks what a user would see: log lines,
 * enabled controls, focus, scrolling and window placement. A test usually sets the simulator's
 * state first, because the form looks for boards while it is being constructed, then builds a
 * TMainForm, clicks its controls and compares the log or the simulator's call trace. MainForm and
 * BlockHandOff are process-wide, so their state is checked both while a form lives and after it is
 * gone. Results that arrive through Qt's event queue are read only after processEvents() has run.
 * The frame geometry and signal tests at plain TEST level need no form.
 */
#include "support/FormFixture.h"

#include "platform/TerminationSignals.h"
#include "platform/WindowPlacement.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QClipboard>
#include <QGuiApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Each test makes the form it needs.
class MainFormTest : public BoardFixture {};

}  // namespace

TEST_F(MainFormTest, StartsReadyWithTheInitialValuesWhenABoardIsAttached)
{
    TMainForm form;
    EXPECT_EQ(MainForm, &form);
    EXPECT_EQ(form.windowTitle(), "Korvane");
    EXPECT_EQ(form.LogList->count(), 0);
    EXPECT_TRUE(form.Panel1->isEnabled());
    EXPECT_EQ(form.editRate->text(), "10000");
    EXPECT_EQ(form.RangeButtons->checkedId(), 1);
    EXPECT_EQ(form.RangeButtons->button(1)->text(), "All Bi");
    EXPECT_TRUE(form.ScanCheck->isChecked());
    EXPECT_TRUE(form.cbClearFIFO->isChecked());
    EXPECT_FALSE(form.WriteCHFirst->isChecked());
    EXPECT_EQ(form.BlockLabel->text().toStdString(), "");
    EXPECT_EQ(form.LogLabel->text().toStdString(), "");
    EXPECT_EQ(form.TheBoard->ConfigSize(), 21u);
    // The braces value-initialise the array, so the last configuration must read as 21 zero bytes.
    EXPECT_EQ(form.TheBoard->LastConfig(), (std::array<uint8_t, 21>{}));
    EXPECT_TRUE(BlockHandOff::Instance().IsOpen());
    // The form has not been shown here, so the plot has no bitmap yet and its first resize is
    // still outstanding.
    EXPECT_EQ(form.MainPaint->PlotBitmap.Width(), 0);
    EXPECT_TRUE(form.MainPaint->ResizePending());
    // focusWidget() names the child that will get the focus once the window is activated, so this
    // can be checked on a form that was never shown.
    EXPECT_EQ(form.focusWidget(), form.EndButton) << "focus starts where the tab order does";
}

namespace {

// The column's controls that are enabled, by name.
std::vector<std::string> EnabledControls(const TMainForm& form)
{
    // Only direct children of Panel1 are looked at, so controls nested in a group box are not
    // listed. The names come in child order, which makes comparisons with a fixed list depend on
    // that order.
    std::vector<std::string> names;
    for (const QWidget* control : form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->isEnabled())
            names.push_back(control->objectName().toStdString());
    return names;
}

}  // namespace

TEST_F(MainFormTest, WithoutABoardOnlyHotPlugAndTheLogAreUsableUntilABoardIsFound)
{
    // The board count must be set before the form is made: the constructor does the search and
    // logs its result.
    veldox_sim::SetBoards(0);
    auto form = std::make_unique<TMainForm>();
    EXPECT_EQ(LogLines(*form->LogList), std::vector<std::string>{"No devices found."});
    EXPECT_EQ(form->LogList->currentRow(), 0);
    EXPECT_TRUE(form->LogList->item(0)->isSelected());
    const std::vector<std::string> withoutBoard = {"HotPlugButton", "LogList"};
    EXPECT_EQ(EnabledControls(*form), withoutBoard);
    // A user's click on the others reaches no handler.
    form->show();
    // mouseClick() sends real press and release events, which a disabled widget ignores. Calling
    // the handler directly would bypass the enabled state that is being tested.
    QTest::mouseClick(form->Drop1FButton, Qt::LeftButton);
    QTest::mouseClick(form->StartButton, Qt::LeftButton);
    EXPECT_EQ(form->LogList->count(), 1);

    // A board plugged in later: HotPlugButton finds it and the column is usable.
    veldox_sim::SetBoards(1);
    QTest::mouseClick(form->HotPlugButton, Qt::LeftButton);
    // The second argument is the index of the first line to return, so 1 leaves out "No devices
    // found." and 2, further down, leaves out this line as well.
    EXPECT_EQ(LogLines(*form->LogList, 1), std::vector<std::string>{"Closing all devices..."});
    // Equal counts mean that no direct child of the panel stayed disabled.
    EXPECT_EQ(EnabledControls(*form).size(), form->Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
    QTest::mouseClick(form->Drop1FButton, Qt::LeftButton);
    EXPECT_EQ(LogLines(*form->LogList, 2), (std::vector<std::string>{"Writing 00 to 1F...", "Wrote."}));

    // Pulled out again: the next re-enumeration, by the button or by the
    // start sequence, disables the column again.
    for (QPushButton* reenumerate : {form->HotPlugButton, form->StartButton}) {
        veldox_sim::SetBoards(0);
        QTest::mouseClick(reenumerate, Qt::LeftButton);
        EXPECT_EQ(EnabledControls(*form), withoutBoard) << reenumerate->objectName().toStdString();
        // The board comes back at the end of each round, because the next round's button must be
        // enabled for its click to have an effect.
        veldox_sim::SetBoards(1);
        QTest::mouseClick(form->HotPlugButton, Qt::LeftButton);
        EXPECT_TRUE(form->StartButton->isEnabled());
    }

    // Closing makes no call to a board that is not there.
    veldox_sim::SetBoards(0);
    QTest::mouseClick(form->HotPlugButton, Qt::LeftButton);
    // The trace is cleared after the last search, so whatever it holds afterwards can only come
    // from destroying the form.
    veldox_sim::ClearTrace();
    form.reset();
    EXPECT_TRUE(veldox_sim::Trace().empty());
}

TEST_F(MainFormTest, EveryControlExistsWithItsName)
{
    TMainForm form;
    const char* names[] = {"Panel1", "EndButton", "LogList", "MainPaint", "Splitter1", "BlockLabel",
                           "SetConfigButton", "Drop1FButton", "Raise1FButton", "FirmCalButton", "Cal1TO1Button",
                           "CalULoBHiButton", "WriteFFButton", "CalAUTOButton", "AddrDataTestButton",
                           "AbortClearButton", "GPIFContButton", "GPIFTCEButton", "ClockGoButton", "StartButton",
                           "StopClockButton", "StartClockButton", "LogLabel", "RangeRadios", "ScanCheck", "editRate",
                           "Label1", "cbClearFIFO", "HotPlugButton", "WriteStartStopChannelButton", "WriteCHFirst"};
    // findChild() searches the whole tree by object name, so a control may move to another parent
    // without failing here, but may not be renamed.
    for (const char* name : names)
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form.objectName(), "MainForm");
    // A doubled ampersand is how Qt shows a literal one; a single one would mark a keyboard
    // shortcut instead.
    EXPECT_EQ(form.ClockGoButton->text(), "Go && Clock");
    EXPECT_EQ(form.AbortClearButton->text(), "Abort && Clear");
}

TEST_F(MainFormTest, AddLogSelectsTheNewestLineWhateverTheUserSelected)
{
    TMainForm form;
    form.Log->AddLog("one");
    form.Log->AddLog("two");
    // Moves the selection off the last line, as a user's click would, so that the next AddLog()
    // has something to override.
    form.LogList->setCurrentRow(0);
    form.Log->AddLog("three");
    EXPECT_EQ(LogLines(*form.LogList), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(form.LogList->currentRow(), 2);
    // A count of one shows that the earlier selection was dropped, not extended.
    EXPECT_EQ(form.LogList->selectedItems().size(), 1);
    EXPECT_TRUE(form.LogList->item(2)->isSelected());
}

TEST_F(MainFormTest, ARaisingHandlerIsShownAndThePanelGoesOn)
{
    TMainForm form;
    form.show();
    // The rate is only parsed when a handler needs it, so the bad text causes no message until the
    // click.
    form.editRate->setText("abc");
    QTest::mouseClick(form.StartClockButton, Qt::LeftButton);
    EXPECT_EQ(Shown(), std::vector<std::string>{"'abc' is not a valid floating point value."});
    EXPECT_EQ(form.LogList->count(), 0);
}

TEST_F(MainFormTest, CopyActionsCopyTheSelectedLineOrTheWholeLog)
{
    TMainForm form;
    form.show();
    form.activateWindow();
    // The Ctrl+C below is a shortcut, which Qt delivers only in the active window, so the test
    // stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.LogList->setFocus();
    form.Log->AddLog("first");
    form.Log->AddLog("second");
    form.Log->AddLog("third");
    // Finds an action of the log's context by its text, or gives nullptr; both lookups are
    // asserted before any result is dereferenced.
    const auto action = [&](const QString& text) -> QAction* {
        for (QAction* candidate : form.LogList->actions())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    ASSERT_NE(action("Copy"), nullptr);
    ASSERT_NE(action("Copy all"), nullptr);
    QClipboard* clipboard = QGuiApplication::clipboard();

    form.LogList->setCurrentRow(1);
    // The clipboard is emptied before each copy, so text left by an earlier step cannot satisfy
    // the check.
    clipboard->clear();
    QTest::keyClick(form.LogList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "second");

    form.LogList->setCurrentRow(0);
    clipboard->clear();
    action("Copy")->trigger();
    EXPECT_EQ(clipboard->text(), "first");

    clipboard->clear();
    action("Copy all")->trigger();
    // Copying everything ends each line with a newline, the last one included, whereas copying one
    // line adds none.
    EXPECT_EQ(clipboard->text(), "first\nsecond\nthird\n");

    // Copying changes neither the log nor its selection; the next line is selected again.
    EXPECT_EQ(LogLines(*form.LogList), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(form.LogList->currentRow(), 0);
    form.Log->AddLog("fourth");
    EXPECT_EQ(form.LogList->currentRow(), 3);
    EXPECT_EQ(form.LogList->selectedItems().size(), 1);
}

TEST_F(MainFormTest, TeardownShutsTheBlockGate)
{
    {
        // The inner scope destroys the form, so the checks after it see the state that its
        // destructor leaves behind.
        TMainForm form;
        EXPECT_TRUE(BlockHandOff::Instance().IsOpen());
    }
    EXPECT_FALSE(BlockHandOff::Instance().IsOpen());
    // With the gate shut the callback must return before it uses its arguments, which is why a
    // null buffer can be passed.
    EXPECT_EQ(BlockCallback(nullptr, 0, 0), 0u) << "a late block touches nothing";
    EXPECT_EQ(MainForm, nullptr);
}

TEST(WindowPlacementTest, TheWholeFrameFitsTheAvailableArea)
{
    // Left, top, right and bottom: the frame takes 8 pixels of width and 36 of height. An
    // available height of 690 thus leaves 654 for the window, and an area of 600x400 leaves
    // 592x364.
    const QMargins frame(4, 32, 4, 4);
    const QSize wanted(701, 764);
    struct Case {
        QRect available;
        QSize expectedSize;
    } cases[] = {
        {{0, 0, 1280, 1024}, {701, 764}},
        // 1920x1080 at scale 1.5 and 1600x1200 at scale 2, with a 30-pixel panel on top.
        {{0, 30, 1280, 690}, {701, 654}},
        {{0, 30, 800, 570}, {701, 534}},
        // Narrower than the window as well, off the screen's origin.
        {{100, 0, 600, 400}, {592, 364}},
    };
    for (const Case& c : cases) {
        const QRect placed = platform::PlacedGeometry(wanted, c.available, frame);
        EXPECT_EQ(placed.size(), c.expectedSize) << c.available.height();
        // PlacedGeometry() gives the area inside the frame, so the margins are added back before
        // testing that everything fits.
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame))) << c.available.height();
        // One pixel of slack, since QRect::center() rounds to whole pixels. Only horizontal
        // centring is required.
        EXPECT_LE(std::abs(placed.marginsAdded(frame).center().x() - c.available.center().x()), 1);
    }
}

TEST_F(MainFormTest, AWindowWhoseFrameDoesNotFitIsPlacedAgainOnceTheFrameIsKnown)
{
    TMainForm form;
    const QRect available = form.screen()->availableGeometry();
    // The content alone fills the available area, so a frame of any thickness must stick out of
    // it.
    form.resize(available.size());
    form.move(available.topLeft());
    form.show();
    QCoreApplication::processEvents();
    const QRect frame = form.frameGeometry();
    // Equal rectangles mean there is no frame, so there would be nothing to correct.
    if (frame == form.geometry())
        GTEST_SKIP() << "this platform puts no frame around a window";
    ASSERT_FALSE(available.contains(frame));
    platform::KeepFrameOnScreen(form);
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(form.frameGeometry())) << form.frameGeometry().width() << "x"
                                                          << form.frameGeometry().height();
}

TEST_F(MainFormTest, AShortWindowScrollsTheColumnAndKeepsTheNewestLogLineInView)
{
    TMainForm form;
    form.show();
    for (int line = 0; line < 40; ++line)
        form.Log->AddLog("line " + std::to_string(line));
    auto* column = form.findChild<QScrollArea*>("Panel1Scroll");
    ASSERT_NE(column, nullptr);
    // Layout runs from the event queue; before that the scroll bar's range may be out of date.
    QCoreApplication::processEvents();
    EXPECT_EQ(column->verticalScrollBar()->maximum(), 0) << "no scroll bar at the designed height";

    form.resize(701, 400);
    QCoreApplication::processEvents();
    EXPECT_GT(column->verticalScrollBar()->maximum(), 0);
    form.resize(701, 900);
    QCoreApplication::processEvents();
    // visualItemRect() is in viewport coordinates, so it can be compared with the viewport's own
    // rectangle. Forty lines were added, so index 39 is the newest.
    const QRect newest = form.LogList->visualItemRect(form.LogList->item(39));
    EXPECT_TRUE(form.LogList->viewport()->rect().contains(newest)) << "the newest line is in view";
}

namespace {

// Where each control of the column is, in the scroll area's coordinates,
// and how much of it the column shows.
struct ControlPlace {
    // Object name and class joined by a colon, which still identifies a control in a failure
    // message when it has no name.
    std::string name;
    QRect place;
    // The same rectangle as place, cut at the left and right only; a smaller width means that part
    // of the control is hidden sideways.
    QRect shown;
};

std::vector<ControlPlace> ColumnControls(const TMainForm& form)
{
    std::vector<ControlPlace> places;
    QList<QWidget*> controls = form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The controls inside RangeRadios are its children and not Panel1's, so the direct-children
    // search has to be repeated there.
    controls += form.RangeRadios->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* control : controls) {
        // mapTo() brings positions from different parents into the scroll area's coordinates,
        // where they can be compared with each other and with the scroll bar.
        const QRect place(control->mapTo(form.Panel1Scroll, QPoint(0, 0)), control->size());
        const QRect panel(form.Panel1->mapTo(form.Panel1Scroll, QPoint(0, 0)), form.Panel1->size());
        // Across, that is: the column scrolls the others out of view downwards.
        const QRect viewport = form.Panel1Scroll->viewport()->geometry();
        // Intersects the three horizontal spans: the largest left edge and the smallest right
        // edge. A control from 10 to 109 in a viewport ending at 99 is shown 90 wide instead of
        // 100. QRect edges are inclusive, as this two-point constructor expects.
        const QRect across(QPoint(std::max({place.left(), panel.left(), viewport.left()}), place.top()),
                           QPoint(std::min({place.right(), panel.right(), viewport.right()}), place.bottom()));
        places.push_back({control->objectName().toStdString() + ":" + control->metaObject()->className(), place,
                          across});
    }
    return places;
}

}  // namespace

TEST_F(MainFormTest, TheColumnsScrollBarCoversNoControl)
{
    TMainForm form;
    form.show();
    QCoreApplication::processEvents();
    // Both widths are measured while no scroll bar is visible and serve as the reference for every
    // later size.
    const int designedColumn = form.Splitter1->sizes().at(0);
    const int designedPlot = form.MainPaint->width();
    QScrollBar* bar = form.Panel1Scroll->verticalScrollBar();
    ASSERT_FALSE(bar->isVisible()) << form.width() << "x" << form.height();
    // Short windows, and a narrow one too.
    for (const QSize size : {QSize(701, 500), QSize(701, 300), QSize(400, 264)}) {
        form.resize(size);
        QCoreApplication::processEvents();
        ASSERT_TRUE(bar->isVisible()) << size.height();
        const QRect barPlace(bar->mapTo(form.Panel1Scroll, QPoint(0, 0)), bar->size());
        for (const ControlPlace& control : ColumnControls(form)) {
            EXPECT_FALSE(control.place.intersects(barPlace)) << control.name << " at " << size.height();
            EXPECT_EQ(control.shown.width(), control.place.width()) << control.name << " at " << size.height();
        }
        // The column's own width must not change when the bar appears; the bar's room is not to be
        // taken from the controls.
        EXPECT_EQ(form.ColumnWidth(), designedColumn);
    }
    // Tall again: the room goes back to the plot.
    form.resize(701, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(form.Splitter1->sizes().at(0), designedColumn);
    EXPECT_EQ(form.MainPaint->width(), designedPlot);
}

TEST_F(MainFormTest, AnArmedCaptureLogTakesABlockOfTheStreamTheStartSequenceStarts)
{
    QTemporaryDir folder;
    // The log file is written to the working folder, so the test works in a temporary one. The
    // scope is declared after the folder and is therefore destroyed before it.
    const WorkingFolderScope inFolder(folder.path());
    ASSERT_TRUE(inFolder.Entered());
    TMainForm form;
    form.show();
    veldox_sim::UseVirtualClock(true);
    // Arming comes before the start, and the start sequence must keep it; the end of the test
    // shows that the same sequence does discard a finished capture.
    form.ArmCaptureAction->trigger();
    form.StartButton->click();
    EXPECT_EQ(form.Capture.CaptureState, CaptureLog::Armed) << "armed for the stream the sequence starts";
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    // The block arrives first and its log line follows through the event queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(LogLines(*form.LogList).back(), "Log Ready");
    form.EndButton->click();
    const std::vector<std::string> log = LogLines(*form.LogList);
    EXPECT_NE(std::find(log.begin(), log.end(), "Log Dumped (Your Fault)"), log.end());
    // The exact byte count ties down the file's text layout, so any change to the dump format has
    // to be matched here.
    EXPECT_EQ(QFileInfo(folder.filePath("Log.txt")).size(), 1135957);
    // The simulator can regenerate the words of a block, which lets the captured data be compared
    // by value and not only by size.
    const std::vector<uint16_t> first = veldox_sim::SynthesizeBlock(0, 0, 3);
    EXPECT_EQ(std::vector<uint16_t>(form.Capture.Entries.begin(), form.Capture.Entries.begin() + 3), first);

    // A captured block is forgotten by the next start sequence.
    form.StartButton->click();
    EXPECT_EQ(form.Capture.CaptureState, CaptureLog::Idle);
}

TEST(TerminationSignalsTest, ASignalArrivesAsAQtSignal)
{
    // Must exist before the first raise(): the default action of these signals would end the test
    // process.
    platform::TerminationSignals termination;
    std::vector<int> received;
    QObject::connect(&termination, &platform::TerminationSignals::Received,
                     [&received](int signalNumber) { received.push_back(signalNumber); });
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        ASSERT_EQ(::raise(signalNumber), 0);
        // The signal is only noted when raised and reaches the slot from the event loop. Running
        // the loop after each one keeps the order of arrival certain.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP, SIGINT}));
}
