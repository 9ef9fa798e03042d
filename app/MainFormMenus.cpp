// The form's context menus and their keyboard access: the plot's menu
// (capture, recording) and the log's (copy).
#include "app/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>

void TMainForm::CreateContextMenus()
{
    PlotMenu = new QMenu(this);
    PlotMenu->setObjectName(QStringLiteral("PlotMenu"));
    ArmCaptureAction = PlotMenu->addAction(QStringLiteral("Arm capture log"));
    connect(ArmCaptureAction, &QAction::triggered, this, [this] { Capture.ArmCaptureLogClick(); });
    RecordAction = PlotMenu->addAction(QStringLiteral("Record to file..."));
    connect(RecordAction, &QAction::triggered, this, [this] { Recording->RecordToFileClick(this); });
    StopRecordingAction = PlotMenu->addAction(QStringLiteral("Stop recording"));
    connect(StopRecordingAction, &QAction::triggered, this, [this] { Recording->StopRecordingClick(); });
    ChannelsAction = PlotMenu->addAction(QStringLiteral("Channels..."));
    connect(ChannelsAction, &QAction::triggered, this, [this] { Channels->Open(); });
    // The signal comes at each start and stop, a write error's included.
    connect(Recording.get(), &PanelRecording::TitleStatusChanged, this, &TMainForm::UpdateRecordingActions);
    UpdateRecordingActions();
    connect(MainPaint, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { PlotMenu->popup(MainPaint->mapToGlobal(position)); });

    LogList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyLine = new QAction(QStringLiteral("Copy"), LogList);
    copyLine->setShortcut(QKeySequence::Copy);
    copyLine->setShortcutContext(Qt::WidgetShortcut);
    connect(copyLine, &QAction::triggered, this, [this] {
        if (QListWidgetItem* item = LogList->currentItem())
            QGuiApplication::clipboard()->setText(item->text());
    });
    auto* copyAll = new QAction(QStringLiteral("Copy all"), LogList);
    connect(copyAll, &QAction::triggered, this, [this] {
        QStringList lines;
        for (int row = 0; row < LogList->count(); ++row)
            lines << LogList->item(row)->text();
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    });
    LogList->addAction(copyLine);
    LogList->addAction(copyAll);
    CreateKeyboardMenu();
}

void TMainForm::CreateKeyboardMenu()
{
    // Shift+F10 and the Menu key ask the focused control for its context
    // menu, as a right click does; a control without one passes the request
    // on to its parents, and the form answers with the plot's menu.
    for (const QKeySequence& keys : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused->window() != this)
                focused = this;
            const QPoint position = focused->rect().center();
            QContextMenuEvent request(QContextMenuEvent::Keyboard, position, focused->mapToGlobal(position));
            QApplication::sendEvent(focused, &request);
        });
    }
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click elsewhere than on the plot opens nothing.
    if (event->reason() != QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    PlotMenu->popup(event->globalPos());
    event->accept();
}

void TMainForm::UpdateRecordingActions()
{
    const bool recording = Recording->Recording();
    RecordAction->setEnabled(!recording);
    StopRecordingAction->setEnabled(recording);
}
