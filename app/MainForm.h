// The main window: the control column, the live plot and the operation log,
// with each control wired to the command it runs.
#pragma once

#include "app/Board.h"
#include "app/ConfigCommands.h"
#include "app/DiagnosticCommands.h"
#include "app/OperationLog.h"
#include "app/StartSequence.h"
#include "app/StreamWatch.h"
#include "app/StreamingCommands.h"
#include "blocks/CaptureLog.h"
#include "blocks/LivePlot.h"
#include "app/ChannelsView.h"
#include "blocks/PanelRecording.h"
#include "platform/DigitLabel.h"

#include <QWidget>

#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;

class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The controls, by the names the panel's users and tests know them by.
    QFrame* Panel1;
    QPushButton* EndButton;
    QListWidget* LogList;
    LivePlot* MainPaint;
    QSplitter* Splitter1;
    // A QLabel that paints its count without laying the text out each time.
    platform::DigitLabel* BlockLabel;
    QPushButton* SetConfigButton;
    QPushButton* Drop1FButton;
    QPushButton* Raise1FButton;
    QPushButton* FirmCalButton;
    QPushButton* Cal1TO1Button;
    QPushButton* CalULoBHiButton;
    QPushButton* WriteFFButton;
    QPushButton* CalAUTOButton;
    QPushButton* AddrDataTestButton;
    QPushButton* AbortClearButton;
    QPushButton* GPIFContButton;
    QPushButton* GPIFTCEButton;
    QPushButton* ClockGoButton;
    QPushButton* StartButton;
    QPushButton* StopClockButton;
    QPushButton* StartClockButton;
    QLabel* LogLabel;
    QGroupBox* RangeRadios;
    QCheckBox* ScanCheck;
    QLineEdit* editRate;
    QLabel* Label1;
    QCheckBox* cbClearFIFO;
    QPushButton* HotPlugButton;
    QPushButton* WriteStartStopChannelButton;
    QCheckBox* WriteCHFirst;
    // RangeRadios' items, by index (-1: none checked).
    QButtonGroup* RangeButtons;
    // The column's scroll area, for windows shorter than the column.
    QScrollArea* Panel1Scroll;
    // The plot's context menu, also opened from the keyboard (Shift+F10, the
    // Menu key) wherever the focused control has no menu of its own.
    QMenu* PlotMenu;
    QAction* ArmCaptureAction;
    QAction* RecordAction;
    QAction* StopRecordingAction;
    QAction* ChannelsAction;

    // What the form owns: the capture log, the operation log, the watch over
    // a started stream, the board, and the commands by family.
    CaptureLog Capture;
    std::unique_ptr<OperationLog> Log;
    StreamWatch* Watch;
    std::unique_ptr<PanelRecording> Recording;
    // The panel's one owner of the board and its device calls.
    std::unique_ptr<Board> TheBoard;
    // The Channels window and the feed of every block it draws from.
    std::unique_ptr<ChannelsView> Channels;
    std::unique_ptr<ConfigCommands> Config;
    std::unique_ptr<StreamingCommands> Streaming;
    std::unique_ptr<DiagnosticCommands> Diagnostics;
    std::unique_ptr<StartSequence> Start;

    void FormCreate();
    void FormDestroy();

    // What the start sequence reads from the controls.
    StartSettings Settings() const;

    // The control column's width as laid out, without the room added for its
    // scroll bar (what the next run restores), and setting it.
    int ColumnWidth() const;
    void SetColumnWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    QScrollArea* CreateControlColumn();
    QWidget* CreatePlotArea();
    void CreateColumnControls();
    void SetTabOrder();
    void SetToolTips();
    void SetAccessibleNames();
    void ConnectCommands();
    void CreateContextMenus();
    void CreateKeyboardMenu();
    void UpdateTitle();
    // With no board found, only HotPlugButton and the log stay usable.
    void ShowBoardFound();
    // "Record to file..." while not recording, "Stop recording" while recording.
    void UpdateRecordingActions();
    // The column widens by its scroll bar's width while the bar shows, so
    // that the bar covers no control.
    void FitColumnToScrollBar();

    // The stream watch's part of the window title.
    QString streamStatus_;
    // The width the column was widened by for its scroll bar (0: none).
    int scrollBarRoom_ = 0;
};

// The one form of the program while it exists.
extern TMainForm* MainForm;
