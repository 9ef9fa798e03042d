#include "app/MainUnit.h"
#include "veldox_sim.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> LogLines(const TMainForm& form)
{
    std::vector<std::string> lines;
    for (int row = 0; row < form.LogList->count(); ++row)
        lines.push_back(form.LogList->item(row)->text().toStdString());
    return lines;
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { veldox_sim::Reset(); }
    void TearDown() override { veldox_sim::Reset(); }
};

}  // namespace

TEST_F(MainFormTest, StartsReadyWithTheInitialValuesWhenABoardIsAttached)
{
    TMainForm form;
    EXPECT_EQ(MainForm, &form);
    EXPECT_EQ(form.windowTitle(), "Korvane");
    EXPECT_EQ(form.LogList->count(), 0);
    EXPECT_TRUE(form.Panel1->isEnabled());
    EXPECT_EQ(form.editRate->text(), "10000");
    EXPECT_EQ(form.RangeRadios->ItemIndex(), 1);
    EXPECT_EQ(form.RangeRadios->Item(1)->text(), "All Bi");
    EXPECT_TRUE(form.ScanCheck->isChecked());
    EXPECT_TRUE(form.cbClearFIFO->isChecked());
    EXPECT_FALSE(form.WriteCHFirst->isChecked());
    EXPECT_EQ(form.BlockLabel->Caption(), "");
    EXPECT_EQ(form.LogLabel->Caption(), "");
    EXPECT_EQ(ConfigSize, 21u);
    EXPECT_EQ(ConfigBlock, std::vector<uint8_t>(21, 0));
    ASSERT_NE(BufferLock, nullptr);
    ASSERT_NE(PlotBitmap, nullptr);
    EXPECT_EQ(PlotBitmap->Width(), 0);
    EXPECT_EQ(PlotBitmap->Canvas().Brush.Color, platform::clBlack);
    EXPECT_TRUE(ResizePending);
}

TEST_F(MainFormTest, WithoutABoardLogsOneLineAndDisablesTheColumn)
{
    veldox_sim::SetBoards(0);
    ConfigSize = 0;
    ConfigBlock.clear();
    TMainForm form;
    EXPECT_EQ(LogLines(form), std::vector<std::string>{"No devices found."});
    EXPECT_EQ(form.LogList->currentRow(), 0);
    EXPECT_TRUE(form.LogList->item(0)->isSelected());
    EXPECT_FALSE(form.Panel1->isEnabled());
    EXPECT_EQ(ConfigSize, 0u);
    EXPECT_TRUE(ConfigBlock.empty());

    // A user's click reaches no handler.
    form.show();
    QTest::mouseClick(form.Drop1FButton, Qt::LeftButton);
    EXPECT_EQ(form.LogList->count(), 1);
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
    for (const char* name : names)
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form.objectName(), "MainForm");
    EXPECT_EQ(form.ClockGoButton->text(), "Go && Clock");
    EXPECT_EQ(form.AbortClearButton->text(), "Abort && Clear");
}

TEST_F(MainFormTest, AddLogSelectsTheNewestLineWhateverTheUserSelected)
{
    TMainForm form;
    form.AddLog("one");
    form.AddLog("two");
    form.LogList->setCurrentRow(0);
    form.AddLog("three");
    EXPECT_EQ(LogLines(form), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(form.LogList->currentRow(), 2);
    EXPECT_EQ(form.LogList->selectedItems().size(), 1);
    EXPECT_TRUE(form.LogList->item(2)->isSelected());
}

TEST_F(MainFormTest, AClickFromCodeRunsTheHandlerOfADisabledButton)
{
    TMainForm form;
    form.Panel1->setEnabled(false);
    form.Drop1FButton->Click();
    EXPECT_EQ(LogLines(form), (std::vector<std::string>{"Writing 00 to 1F...", "Wrote."}));
}

TEST_F(MainFormTest, ARaisingHandlerIsShownAndThePanelGoesOn)
{
    std::vector<std::string> shown;
    platform::SetErrorDisplay([&](const std::string& text) { shown.push_back(text); });
    TMainForm form;
    form.show();
    form.editRate->setText("abc");
    QTest::mouseClick(form.StartClockButton, Qt::LeftButton);
    platform::SetErrorDisplay(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"'abc' is not a valid floating point value."});
    EXPECT_EQ(form.LogList->count(), 0);
}

TEST_F(MainFormTest, CopyActionsCopyTheSelectedLineOrTheWholeLog)
{
    TMainForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.LogList->setFocus();
    form.AddLog("first");
    form.AddLog("second");
    form.AddLog("third");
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
    clipboard->clear();
    QTest::keyClick(form.LogList, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "second");

    form.LogList->setCurrentRow(0);
    clipboard->clear();
    action("Copy")->trigger();
    EXPECT_EQ(clipboard->text(), "first");

    clipboard->clear();
    action("Copy all")->trigger();
    EXPECT_EQ(clipboard->text(), "first\nsecond\nthird\n");

    // Copying changes neither the log nor its selection; the next line is selected again.
    EXPECT_EQ(LogLines(form), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(form.LogList->currentRow(), 0);
    form.AddLog("fourth");
    EXPECT_EQ(form.LogList->currentRow(), 3);
    EXPECT_EQ(form.LogList->selectedItems().size(), 1);
}

TEST_F(MainFormTest, TeardownReleasesTheLockAndTheBitmap)
{
    {
        TMainForm form;
    }
    EXPECT_EQ(BufferLock, nullptr);
    EXPECT_EQ(PlotBitmap, nullptr);
    EXPECT_EQ(MainForm, nullptr);
}
