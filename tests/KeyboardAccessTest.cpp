// The window from the keyboard and for screen readers: the Tab walk, the
// plot's context menu from Shift+F10 and the Menu key, the names read for
// each control, and what the plot's menu offers while recording or not.
#include "support/FormFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class KeyboardAccessTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // The entries of the menu that `key` opens in the window (none: no
    // menu), which is closed again; "plot:" before them when it is the plot's.
    std::vector<std::string> MenuAfter(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A popup closed gives the activation back to the window.
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        std::vector<std::string> entries;
        const auto readAndClose = [this, &entries] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup)
                return;
            if (popup == Form->PlotMenu)
                entries.push_back("plot:");
            for (const QAction* action : popup->actions())
                if (!action->isSeparator())
                    entries.push_back(action->text().toStdString());
            popup->close();
        };
        // The log's menu and the Rate box's run an event loop of their own
        // until closed; the plot's returns at once.
        QTimer::singleShot(0, readAndClose);
        QTest::keyClick(Form->windowHandle(), Qt::Key(key), modifiers);
        readAndClose();
        QApplication::processEvents();
        return entries;
    }
};

TEST_F(KeyboardAccessTest, TabVisitsThePanelsOrderAndNothingElse)
{
    const std::vector<QWidget*> panelOrder = {
        Form->EndButton, Form->LogList, Form->SetConfigButton, Form->Drop1FButton, Form->Raise1FButton,
        Form->FirmCalButton, Form->Cal1TO1Button, Form->CalULoBHiButton, Form->WriteFFButton, Form->CalAUTOButton,
        Form->AddrDataTestButton, Form->AbortClearButton, Form->GPIFContButton, Form->GPIFTCEButton,
        Form->ClockGoButton, Form->StartButton, Form->StopClockButton, Form->StartClockButton,
        Form->RangeButtons->checkedButton(), Form->ScanCheck, Form->editRate, Form->cbClearFIFO,
        Form->HotPlugButton, Form->WriteStartStopChannelButton, Form->WriteCHFirst};
    ASSERT_EQ(QApplication::focusWidget(), Form->EndButton);
    std::vector<QWidget*> walk = {Form->EndButton};
    for (size_t step = 0; step < 2 * panelOrder.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == Form->EndButton)
            break;
        walk.push_back(QApplication::focusWidget());
    }
    const auto names = [](const std::vector<QWidget*>& widgets) {
        std::vector<std::string> list;
        for (const QWidget* widget : widgets)
            list.push_back(widget ? widget->objectName().toStdString() + ":" + widget->metaObject()->className()
                                  : "none");
        return list;
    };
    EXPECT_EQ(names(walk), names(panelOrder));
}

TEST_F(KeyboardAccessTest, ShiftF10AndTheMenuKeyOpenThePlotsMenuUnlessTheControlHasItsOwn)
{
    const std::vector<std::string> plotMenu = {"plot:", "Arm capture log", "Record to file...", "Stop recording",
                                               "Channels..."};
    for (QWidget* focused : {static_cast<QWidget*>(Form->EndButton), static_cast<QWidget*>(Form->ScanCheck),
                             static_cast<QWidget*>(Form->RangeButtons->checkedButton())}) {
        focused->setFocus();
        EXPECT_EQ(MenuAfter(Qt::Key_Menu), plotMenu) << focused->objectName().toStdString();
        EXPECT_EQ(MenuAfter(Qt::Key_F10, Qt::ShiftModifier), plotMenu) << focused->objectName().toStdString();
    }

    // The log keeps its copy entries; the Rate box its edit menu.
    Form->LogList->setFocus();
    EXPECT_EQ(MenuAfter(Qt::Key_Menu), (std::vector<std::string>{"Copy", "Copy all"}));
    Form->editRate->setFocus();
    const std::vector<std::string> editMenu = MenuAfter(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_FALSE(editMenu.empty());
    EXPECT_NE(editMenu.front(), "plot:");

    // An entry chosen by keys: the capture log is armed.
    Form->EndButton->setFocus();
    QTest::keyClick(Form->windowHandle(), Qt::Key_Menu);
    ASSERT_EQ(QApplication::activePopupWidget(), Form->PlotMenu);
    QTest::keyClick(Form->PlotMenu, Qt::Key_Down);
    QTest::keyClick(Form->PlotMenu, Qt::Key_Return);
    EXPECT_EQ(Form->Capture.CaptureState, CaptureLog::Armed);
    EXPECT_FALSE(Form->PlotMenu->isVisible());
}

TEST_F(KeyboardAccessTest, EveryControlHasANameForScreenReaders)
{
    std::vector<std::string> unnamed;
    QList<QWidget*> widgets = Form->findChildren<QWidget*>();
    widgets << Form.get();
    for (QWidget* widget : widgets) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QGroupBox*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget) || widget->inherits("QLineEdit");
        if (!control && widget->focusPolicy() == Qt::NoFocus)
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(widget->objectName().toStdString() + ":" + widget->metaObject()->className());
    }
    EXPECT_EQ(unnamed, std::vector<std::string>{});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->editRate)->text(QAccessible::Name), "Rate");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->LogList)->text(QAccessible::Name), "Operation log");
}

TEST_F(KeyboardAccessTest, ThePlotsMenuOffersToRecordOrToStopAsTheRecordingIs)
{
    const auto offered = [this] {
        return std::make_pair(Form->RecordAction->isEnabled(), Form->StopRecordingAction->isEnabled());
    };
    EXPECT_EQ(offered(), std::make_pair(true, false));
    QTemporaryDir folder;
    ASSERT_TRUE(Form->Recording->StartRecording(folder.filePath("run.h5")));
    EXPECT_EQ(offered(), std::make_pair(false, true));
    Form->Recording->StopRecordingClick();
    EXPECT_EQ(offered(), std::make_pair(true, false));
    EXPECT_TRUE(Form->ArmCaptureAction->isEnabled());
}

}  // namespace
