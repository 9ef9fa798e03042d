// The main window, its handlers and the program's module-level state.
#pragma once

#include "app/StreamWatch.h"
#include "graphics/ScanBitmaps.h"
#include "platform/Application.h"
#include "platform/Controls.h"

#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QSplitter;

// A window message as the form's handlers receive it.
struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    uintptr_t LParam = 0;
    intptr_t Result = 0;
};

// Posted by BlockCallback after each block; carries no data.
constexpr uint32_t WM_BLOCKREADY = platform::WM_USER + 0x99;

class TMainForm : public QWidget {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QFrame* Panel1;
    platform::TButton* EndButton;
    QListWidget* LogList;
    platform::TPaintBox* MainPaint;
    QSplitter* Splitter1;
    platform::TLabel* BlockLabel;
    platform::TButton* SetConfigButton;
    platform::TButton* Drop1FButton;
    platform::TButton* Raise1FButton;
    platform::TButton* FirmCalButton;
    platform::TButton* Cal1TO1Button;
    platform::TButton* CalULoBHiButton;
    platform::TButton* WriteFFButton;
    platform::TButton* CalAUTOButton;
    platform::TButton* AddrDataTestButton;
    platform::TButton* AbortClearButton;
    platform::TButton* GPIFContButton;
    platform::TButton* GPIFTCEButton;
    platform::TButton* ClockGoButton;
    platform::TButton* StartButton;
    platform::TButton* StopClockButton;
    platform::TButton* StartClockButton;
    platform::TLabel* LogLabel;
    platform::TRadioGroup* RangeRadios;
    QCheckBox* ScanCheck;
    QLineEdit* editRate;
    QLabel* Label1;
    QCheckBox* cbClearFIFO;
    platform::TButton* HotPlugButton;
    platform::TButton* WriteStartStopChannelButton;
    QCheckBox* WriteCHFirst;

    void FormCreate(QObject* sender);
    void FormDestroy(QObject* sender);
    void FormResize(QObject* sender);

    // Appends one line to the operation log and selects it.
    void AddLog(const std::string& text);
    // Logs "Error <result> <failedStep>." for a non-zero result; true for 0.
    bool LogResult(uint32_t result, const std::string& failedStep);
    // A line that reports a failure; counted for the start sequence's summary.
    void LogError(const std::string& text);

    // Watches a started stream for blocks that stop coming.
    StreamWatch* Watch;
    // The start sequence's pause before writing the channel register
    // (tests replace the wait).
    std::function<void(std::chrono::milliseconds)> StartPause;

    void WMBlockReady(TMessage& message);

    // Streaming commands.
    void ClockGoButtonClick(QObject* sender);
    void EndButtonClick(QObject* sender);
    void AbortClearButtonClick(QObject* sender);
    void StartClockButtonClick(QObject* sender);
    void StopClockButtonClick(QObject* sender);
    void HotPlugButtonClick(QObject* sender);
    // Configuration and calibration.
    void SetConfigButtonClick(QObject* sender);
    void WriteStartStopChannelButtonClick(QObject* sender);
    void Cal1TO1ButtonClick(QObject* sender);
    void CalAUTOButtonClick(QObject* sender);
    void CalULoBHiButtonClick(QObject* sender);
    void FirmCalButtonClick(QObject* sender);
    // Register diagnostics.
    void Drop1FButtonClick(QObject* sender);
    void Raise1FButtonClick(QObject* sender);
    void WriteFFButtonClick(QObject* sender);
    void GPIFContButtonClick(QObject* sender);
    void GPIFTCEButtonClick(QObject* sender);
    void AddrDataTestButtonClick(QObject* sender);
    // Standard start sequence.
    void StartButtonClick(QObject* sender);

    // Context menus: arming the capture log, copying log lines.
    void ArmCaptureLogClick(QObject* sender);
    void CopyLogLineClick(QObject* sender);
    void CopyAllLogClick(QObject* sender);

protected:
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();

    // GetDevices found a board (at start or at the last re-enumeration).
    bool BoardFound = false;
    // Error lines logged so far.
    uint32_t ErrorLines = 0;
};

extern TMainForm* MainForm;

// ---- Block state shared with the device library's thread --------------------------
// BufferLock guards SampleBuffer, SampleCount, BlockCount, ShownBlockCount,
// AcceptingBlocks and, on the library's side, MainForm. It lives as long as
// the process: a library may call back after the form is gone.
extern platform::TMutex* const BufferLock;
// Open from FormCreate to FormDestroy; a callback finding it shut returns 0
// and touches nothing else.
extern bool AcceptingBlocks;
// The latest block's words in elements 0 .. SampleCount-1; only ever grows.
extern std::vector<uint16_t> SampleBuffer;
extern int32_t SampleCount;
// Blocks delivered since start; wraps.
extern uint32_t BlockCount;
// The BlockCount that the live plot consumed last.
extern uint32_t ShownBlockCount;

// Registered with the device library; runs on its acquisition thread.
extern "C" uint32_t BlockCallback(void* block, uint32_t bytes, uint32_t context);

// ---- Window-thread state ------------------------------------------------------------
extern std::unique_ptr<TScanBitmap> PlotBitmap;
extern float PlotScale;
extern bool ResizePending;
// Pixel words; sample i is drawn with entry 15 - (i AND 15).
extern const std::array<uint32_t, 16> ChannelColors;

extern std::vector<uint8_t> ConfigBlock;
extern uint32_t ConfigSize;

// The capture log: armed from the paint area's context menu, filled with the
// next drawn block, written to "Log.txt" by "End Sequence".
constexpr size_t CaptureLogLength = 65536;
extern std::array<uint16_t, CaptureLogLength> CaptureLog;
extern int32_t CaptureIndex;
// 0 idle, 1 armed, 2 ready.
extern int32_t CaptureState;

// Binary digits of `value`, most significant first, at least `minDigits`.
std::string ToBinaryText(uint32_t value, int minDigits);
// The capture log as text: three entries a line.
std::string CaptureLogText();
// Creates or truncates `fileName` and writes `text` to it; raises
// EFCreateError "Cannot create file <name>" when it cannot be created.
void SaveTextFile(const std::string& text, const std::string& fileName);
