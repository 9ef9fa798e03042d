#include "app/StreamingCommands.h"

#include "app/Board.h"
#include "app/ConfigCommands.h"
#include "app/OperationLog.h"
#include "app/StreamWatch.h"
#include "blocks/BlockHandOff.h"
#include "blocks/CaptureLog.h"
#include "blocks/PanelRecording.h"
#include "device/VELDOX.h"
#include "platform/BusyCursor.h"
#include "platform/Conversions.h"

#include <exception>

using platform::FloatToStr;
using platform::UIntToStr;

double RateFromText(const std::string& text) { return platform::StrToFloat(text); }

bool StreamingCommands::FindBoards()
{
    BoardFound = GetDevices() != 0;
    if (!BoardFound)
        log_.LogError("No devices found.");
    return BoardFound;
}

void StreamingCommands::CloseStream()
{
    watch_.Stop();
    if (!BoardFound)
        return;
    // Nobody is left to read a failure here; the hand-off's gate covers a
    // stream that survives all three.
    uint32_t status = 0;
    if (ADC_BulkContinuousEnd(Board, &status) != 0 && VELDOX_ClearFIFO(Board, 5) != 0)
        GenericVendorWrite(Board, 0x38, 0, 0, 0, nullptr);
}

void StreamingCommands::ClockGoButtonClick(const std::string& rateText, bool clearFifoFirst)
{
    // Converted before any call: a typo must not abort a running stream.
    double rate = RateFromText(rateText);
    log_.AddLog("Starting...");
    if (clearFifoFirst) {
        log_.AddLog("Clearing FIFO(and aborting stream)...");
        watch_.Stop();
        if (log_.LogResult(VELDOX_ClearFIFO(Board, 5), "from VELDOX_ClearFIFO"))
            log_.AddLog("Cleared using VELDOX_ClearFIFO.");
        if (log_.LogResult(GenericVendorWrite(Board, 0x38, 0, 0, 0, nullptr), "from GVW$38"))
            log_.AddLog("Cleared using GVW$38.");
    }
    // A recording, running or started later, gets the stream's settings,
    // for a start that succeeds.
    recording_.BeginStream(config_.ConfigBlock, config_.ConfigKnown, config_.Calibration);
    uint32_t result;
    {
        platform::BusyCursor busy;
        result = ADC_BulkContinuousCallbackStartClocked(Board, BlockBytes, 128, 0, BlockCallback, &rate);
    }
    if (!log_.LogResult(result, "from ADC_BulkContinuousCallbackStartClocked")) {
        recording_.StreamNotStarted();
        return;
    }
    recording_.StreamStarted(rate);
    log_.AddLog("OK!");
    log_.AddLog("Clock " + FloatToStr(rate) + "Hz.");
    const double blockPeriod = BlockBytes / 2 / (rate * config_.ChannelsPerTick());
    watch_.Start(std::chrono::duration<double>(blockPeriod));
}

void StreamingCommands::EndButtonClick()
{
    log_.AddLog("Ending...");
    watch_.Stop();
    uint32_t status = 0;
    if (log_.LogResult(ADC_BulkContinuousEnd(Board, &status), "from ADC_BulkContinuousEnd")) {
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
    if (fileError)
        std::rethrow_exception(fileError);
}

void StreamingCommands::AbortClearButtonClick()
{
    log_.AddLog("Clearing FIFO(and aborting stream)...");
    watch_.Stop();
    if (log_.LogResult(VELDOX_ClearFIFO(Board, 5), "from VELDOX_ClearFIFO"))
        log_.AddLog("Cleared.");
}

void StreamingCommands::StartClockButtonClick(const std::string& rateText)
{
    double rate = RateFromText(rateText);
    log_.AddLog("Clock " + FloatToStr(rate) + "Hz...");
    if (log_.LogResult(CTR_StartOutputFreq(Board, 0, &rate), "setting clock"))
        log_.AddLog("Clock set.");
}

void StreamingCommands::StopClockButtonClick()
{
    double rate = 0.0;
    log_.AddLog("Clock 0...");
    if (log_.LogResult(CTR_StartOutputFreq(Board, 0, &rate), "setting clock"))
        log_.AddLog("Clock set.");
}

void StreamingCommands::HotPlugButtonClick()
{
    log_.AddLog("Closing all devices...");
    watch_.Stop();
    // Boards that are not attached answer with an error; that is expected.
    for (uint32_t device = 0; device <= 15; ++device)
        VELDOX_CloseDevice(device);
    // Enumeration puts the board back to its power-on configuration.
    config_.BoardReset();
    FindBoards();
}
