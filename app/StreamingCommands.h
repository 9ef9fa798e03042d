// Streaming: finding the boards, starting and ending the clocked stream,
// the counter clock, and aborting by FIFO clear.
#pragma once

#include <string>

class Board;
class CaptureLog;
class OperationLog;
class StreamWatch;

class StreamingCommands {
public:
    StreamingCommands(OperationLog& log, StreamWatch& watch, Board& board, CaptureLog& capture)
        : log_(log), watch_(watch), board_(board), capture_(capture)
    {
    }

    // At start: looks for boards; false (and "No devices found.") when none.
    bool FindBoards();
    // At close: ends a running stream, or aborts it when the end call fails.
    void CloseStream();

    void ClockGoButtonClick(const std::string& rateText, bool clearFifoFirst);
    // Go & Clock with a rate already read from its text.
    void ClockGo(double rate, bool clearFifoFirst);
    void EndButtonClick();
    void AbortClearButtonClick();
    void StartClockButtonClick(const std::string& rateText);
    void StopClockButtonClick();
    void HotPlugButtonClick();

private:
    OperationLog& log_;
    StreamWatch& watch_;
    Board& board_;
    CaptureLog& capture_;
};

// The rate text as a number; raises ConversionError before any device call.
double RateFromText(const std::string& text);
