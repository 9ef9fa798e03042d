/*
 * Runs the device steps in a fixed order on the calling thread; a logged error does not stop the
 * later ones, and the summary comes from the growth of the log's error count.
 */
#include "app/StartSequence.h"

#include "app/ConfigCommands.h"
#include "app/OperationLog.h"
#include "app/StreamingCommands.h"
#include "blocks/CaptureLog.h"
#include "platform/Conversions.h"

#include <thread>

StartSequence::StartSequence(OperationLog& log, StreamingCommands& streaming, ConfigCommands& config,
                             CaptureLog& capture)
    : StartPause([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }),
      log_(log),
      streaming_(streaming),
      config_(config),
      capture_(capture)
{
}

void StartSequence::StartButtonClick(const StartSettings& settings)
{
    // A rate that does not convert stops the sequence before its first call.
    const double rate = RateFromText(settings.rateText);
    log_.AddLog("Start sequence...");
    // The count is never reset, so only the difference belongs to this run: 2 before and 3 after
    // gives "Started with 1 error."
    const uint32_t errorsBefore = log_.ErrorLines();
    capture_.ForgetCaptured();
    streaming_.HotPlugButtonClick();
    config_.Cal1TO1ButtonClick();
    config_.SetConfigButtonClick(settings.rangeItem, settings.scan);
    if (settings.writeChannelsFirst) {
        // Blocks the calling thread for one second unless StartPause has been replaced.
        StartPause(std::chrono::seconds(1));
        config_.WriteStartStopChannelButtonClick();
    }
    streaming_.ClockGo(rate, settings.clearFifoFirst);
    const uint32_t errors = log_.ErrorLines() - errorsBefore;
    if (errors == 0)
        log_.AddLog("Started.");
    else
        log_.AddLog("Started with " + platform::UIntToStr(errors) + (errors == 1 ? " error." : " errors."));
}
