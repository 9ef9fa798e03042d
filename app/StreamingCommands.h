// Streaming: finding the boards, starting and ending the clocked stream,
// the counter clock, and aborting by FIFO clear.
#pragma once

#include <string>

class CaptureLog;
class ConfigCommands;
class OperationLog;
class PanelRecording;
class StreamWatch;

class StreamingCommands {
public:
    StreamingCommands(OperationLog& log, StreamWatch& watch, ConfigCommands& config, CaptureLog& capture,
                      PanelRecording& recording)
        : log_(log), watch_(watch), config_(config), capture_(capture), recording_(recording)
    {
    }

    // At start: looks for boards; false (and "No devices found.") when none.
    bool FindBoards();
    // At close: ends a running stream, or aborts it when the end call fails.
    void CloseStream();

    void ClockGoButtonClick(const std::string& rateText, bool clearFifoFirst);
    void EndButtonClick();
    void AbortClearButtonClick();
    void StartClockButtonClick(const std::string& rateText);
    void StopClockButtonClick();
    void HotPlugButtonClick();

    // GetDevices found a board (at start or at the last re-enumeration).
    bool BoardFound = false;

private:
    OperationLog& log_;
    StreamWatch& watch_;
    ConfigCommands& config_;
    CaptureLog& capture_;
    PanelRecording& recording_;
};

// The rate text as a number; raises ConversionError before any device call.
double RateFromText(const std::string& text);
