/*
 * Carries out the stream and clock commands by calling the board and logging what it reports. The
 * watch is stopped ahead of the calls that clear, end or close a stream, so an intended end is not
 * reported as a stall, and it is started only after StartStream succeeds. The board's bool results
 * decide whether a success line is logged.
 */
#include "app/StreamingCommands.h"

#include "app/Board.h"
#include "app/OperationLog.h"
#include "app/StreamWatch.h"
#include "blocks/CaptureLog.h"
#include "platform/Conversions.h"

#include <exception>

using platform::FloatToStr;
using platform::UIntToStr;

double RateFromText(const std::string& text) { return platform::StrToFloat(text); }

bool StreamingCommands::FindBoards() { return board_.Find(); }

void StreamingCommands::CloseStream()
{
    watch_.Stop();
    board_.EndStreamQuietly();
}

void StreamingCommands::ClockGoButtonClick(const std::string& rateText, bool clearFifoFirst)
{
    // Converted before any call: a typo must not abort a running stream.
    ClockGo(RateFromText(rateText), clearFifoFirst);
}

void StreamingCommands::ClockGo(double rate, bool clearFifoFirst)
{
    log_.AddLog("Starting...");
    if (clearFifoFirst) {
        log_.AddLog("Clearing FIFO(and aborting stream)...");
        watch_.Stop();
        if (board_.ClearFifo())
            log_.AddLog("Cleared using VELDOX_ClearFIFO.");
        // Tried whatever the first clear returned, so the log can show both lines, one or neither.
        if (board_.ClearFifoByRequest())
            log_.AddLog("Cleared using GVW$38.");
    }
    // A failed start leaves the watch as it was: idle after a clear, untouched without one.
    if (!board_.StartStream(rate))
        return;
    log_.AddLog("OK!");
    log_.AddLog("Clock " + FloatToStr(board_.Stream().rateHz) + "Hz.");
    // Uses the rate held by the board's stream, so the silence limit follows the same figure as
    // the log line above.
    watch_.Start(board_.Stream().BlockPeriod(BlockBytes / 2));
}

void StreamingCommands::EndButtonClick()
{
    log_.AddLog("Ending...");
    watch_.Stop();
    uint32_t status = 0;
    // A true result can still carry an I/O error in status, which is logged as an error; a false
    // one logs neither line here.
    if (board_.EndStream(status)) {
        if (status == 0)
            log_.AddLog("Ended.");
        else
            log_.LogError("Ended with I/O error " + UIntToStr(status) + ".");
    }
    // The clock is stopped whatever happens to the file; its error is
    // reported after that.
    std::exception_ptr fileError;
    if (capture_.CaptureState == CaptureLog::Ready) {
        try {
            capture_.Save("Log.txt");
            log_.AddLog("Log Dumped (Your Fault)");
        } catch (...) {
            fileError = std::current_exception();
        }
    }
    StopClockButtonClick();
    // Null unless Save threw. Rethrowing any earlier would skip the clock stop.
    if (fileError)
        std::rethrow_exception(fileError);
}

void StreamingCommands::AbortClearButtonClick()
{
    log_.AddLog("Clearing FIFO(and aborting stream)...");
    watch_.Stop();
    if (board_.ClearFifo())
        log_.AddLog("Cleared.");
}

void StreamingCommands::StartClockButtonClick(const std::string& rateText)
{
    const double rate = RateFromText(rateText);
    log_.AddLog("Clock " + FloatToStr(rate) + "Hz...");
    if (board_.SetClock(rate))
        log_.AddLog("Clock set.");
}

void StreamingCommands::StopClockButtonClick()
{
    log_.AddLog("Clock 0...");
    // Stopping is the same board call as starting, with a rate of 0.
    if (board_.SetClock(0.0))
        log_.AddLog("Clock set.");
}

void StreamingCommands::HotPlugButtonClick()
{
    log_.AddLog("Closing all devices...");
    watch_.Stop();
    // Enumeration puts the board back to its power-on configuration.
    board_.CloseAll();
    FindBoards();
}
