/*
 * Presses the main form's streaming buttons against a simulated board and checks three records:
 * the lines logged, the library calls with their arguments and results, and whether the simulated
 * stream runs. Most tests arm a failure or a setting first, click, then compare whole logs, so the
 * order of the steps is checked as well as their presence. The last test runs blocks from a second
 * thread while the window draws and compares the counts at both ends. Forced results stay in force
 * until they are cleared, which matters where one test presses several buttons.
 */
#include "support/FormFixture.h"

#include <atomic>

namespace {

using Lines = std::vector<std::string>;

// The traced start call up to its last argument, the rate, which each test appends together with
// the result.
const std::string StartCall = "ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, callback, ";

class StreamingCommandsTest : public FormFixture {};

}  // namespace

TEST_F(StreamingCommandsTest, GoAndClockClearsTheFifoTwiceThenStarts)
{
    Form->ClockGoButton->click();
    EXPECT_EQ(Log(), (Lines{"Starting...", "Clearing FIFO(and aborting stream)...", "Cleared using VELDOX_ClearFIFO.",
                            "Cleared using GVW$38.", "OK!", "Clock 10000Hz."}));
    // Both clears come before the start, first the library's own call and then the vendor write of
    // 0x38, and the second is sent although the first succeeded.
    EXPECT_EQ(Calls(), (Lines{"VELDOX_ClearFIFO(0, 5) = 0", "GenericVendorWrite(0, 0x38, 0x0, 0x0, 0, []) = 0",
                              StartCall + "10000) = 0"}));
    EXPECT_TRUE(veldox_sim::StreamRunning(0));
}

TEST_F(StreamingCommandsTest, GoAndClockWithoutClearingLogsTheRateTheBoardMade)
{
    Form->cbClearFIFO->setChecked(false);
    // Spaces around the number are accepted; a space inside it is not, as the test with "10 000"
    // shows.
    Form->editRate->setText(" 3000 ");
    Form->ClockGoButton->click();
    // The call carries the 3000 that was asked for, the log the rate the board can make:
    // 10,000,000 / 3333 = 3000.300030003.
    EXPECT_EQ(Log(), (Lines{"Starting...", "OK!", "Clock 3000.300030003Hz."}));
    EXPECT_EQ(Calls(), (Lines{StartCall + "3000) = 0"}));
}

TEST_F(StreamingCommandsTest, ARateTypoDuringAStreamMakesNoCallAndKeepsItRunning)
{
    Form->ClockGoButton->click();
    // Forgets the first start's calls, so that an empty trace at the end speaks for the mistyped
    // rate alone.
    veldox_sim::ClearTrace();
    const size_t lines = Log().size();
    Form->editRate->setText("10 000");
    // Called directly, the handler lets the conversion error out; pressed through the button, the
    // same error ends up as a message to the user. The text is converted before anything is logged
    // or cleared, which is why the running stream is untouched even with clearing switched on.
    EXPECT_THROW(Form->Streaming->ClockGoButtonClick("10 000", true), platform::ConversionError);
    Form->ClockGoButton->click();
    EXPECT_EQ(Shown(), Lines{"'10 000' is not a valid floating point value."});
    EXPECT_EQ(Log().size(), lines);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(veldox_sim::StreamRunning(0));
}

TEST_F(StreamingCommandsTest, FailingStartsAreLoggedWithTheirCode)
{
    Form->cbClearFIFO->setChecked(false);
    // The largest 32-bit value must be logged as 4294967295, not as -1.
    veldox_sim::ForceResult("ADC_BulkContinuousCallbackStartClocked", 4294967295u);
    Form->ClockGoButton->click();
    // Without this the second press would get the forced code again. The 87 has to come from the
    // simulated library itself, which refuses a rate of 2000000.
    veldox_sim::ClearForcedResults();
    Form->editRate->setText("2000000");
    Form->ClockGoButton->click();
    EXPECT_EQ(Log(), (Lines{"Starting...", "Error 4294967295 from ADC_BulkContinuousCallbackStartClocked.",
                            "Starting...", "Error 87 from ADC_BulkContinuousCallbackStartClocked."}));
}

TEST_F(StreamingCommandsTest, SecondGoWithoutEndSendsASecondStart)
{
    // Clearing also aborts the stream, as its log line says, so it is switched off to let the
    // second start meet the first stream still running.
    Form->cbClearFIFO->setChecked(false);
    Form->ClockGoButton->click();
    Form->ClockGoButton->click();
    EXPECT_EQ(Log(), (Lines{"Starting...", "OK!", "Clock 10000Hz.", "Starting...",
                            "Error 170 from ADC_BulkContinuousCallbackStartClocked."}));
}

TEST_F(StreamingCommandsTest, EndSequenceEndsTheStreamAndStopsTheClock)
{
    Form->ClockGoButton->click();
    veldox_sim::ClearTrace();
    const size_t before = Log().size();
    Form->EndButton->click();
    const Lines log = Log();
    // Only the lines added by this press are compared. Stopping the clock is a start of the
    // counter output with rate 0, sent after the stream has ended.
    EXPECT_EQ(Lines(log.begin() + long(before), log.end()), (Lines{"Ending...", "Ended.", "Clock 0...", "Clock set."}));
    EXPECT_EQ(Calls(), (Lines{"ADC_BulkContinuousEnd(0, &) = 0", "CTR_StartOutputFreq(0, 0, 0) = 0"}));
    EXPECT_FALSE(veldox_sim::StreamRunning(0));

    // Pressed again with no stream and a failing clock: still both clock lines.
    veldox_sim::ForceResult("CTR_StartOutputFreq", 31);
    Form->EndButton->click();
    EXPECT_EQ(Log().back(), "Error 31 setting clock.");
}

TEST_F(StreamingCommandsTest, EndSequenceReportsTheStreamsIoErrorOrTheEndCallsOwn)
{
    veldox_sim::UseVirtualClock(true);
    // The stream fails within the five steps below, before End Sequence is pressed. The end call
    // itself then succeeds, and the error it reports is the stream's, which gives "Ended with I/O
    // error".
    veldox_sim::SetOverflowAfter(2);
    Form->ClockGoButton->click();
    veldox_sim::StepBlocks(0, 5);
    Form->EndButton->click();
    Lines log = Log();
    // The last four lines are those of End Sequence; the lines of the start come before them.
    EXPECT_EQ(Lines(log.end() - 4, log.end()),
              (Lines{"Ending...", "Ended with I/O error 1117.", "Clock 0...", "Clock set."}));

    // An unplugged board refuses the end call itself: no "Ended." line.
    veldox_sim::SetUnplugAfter(2);
    Form->ClockGoButton->click();
    veldox_sim::StepBlocks(0, 5);
    Form->EndButton->click();
    log = Log();
    // The clock is still told to stop after the end call has failed, and its own error gets its
    // own line.
    EXPECT_EQ(Lines(log.end() - 4, log.end()), (Lines{"Ending...", "Error 1167 from ADC_BulkContinuousEnd.",
                                                      "Clock 0...", "Error 1167 setting clock."}));
}

TEST_F(StreamingCommandsTest, AFailingEndCallIsLoggedAndTheStreamGoesOn)
{
    veldox_sim::UseVirtualClock(true);
    Form->ClockGoButton->click();
    // The forced result replaces the real end, so the stream stays up and can be stepped
    // afterwards.
    veldox_sim::ForceResult("ADC_BulkContinuousEnd", 31);
    const size_t before = Log().size();
    Form->EndButton->click();
    const Lines log = Log();
    EXPECT_EQ(Lines(log.begin() + long(before), log.end()),
              (Lines{"Ending...", "Error 31 from ADC_BulkContinuousEnd.", "Clock 0...", "Clock set."}));
    // Blocks still arrive after a failed end, so whatever the callback uses must stay valid until
    // an end call succeeds.
    EXPECT_EQ(veldox_sim::StepBlocks(0, 3), 3u);
}

TEST_F(StreamingCommandsTest, AbortAndClearLogsClearedOnlyWhenTheClearWorked)
{
    Form->AbortClearButton->click();
    veldox_sim::ForceResult("VELDOX_ClearFIFO", 4294967295u);
    Form->AbortClearButton->click();
    // The first line is written before the call and so appears for both presses; only the line
    // after it depends on the result.
    EXPECT_EQ(Log(), (Lines{"Clearing FIFO(and aborting stream)...", "Cleared.",
                            "Clearing FIFO(and aborting stream)...", "Error 4294967295 from VELDOX_ClearFIFO."}));
    // One call a press: unlike the clearing before a start, this button sends no vendor write.
    EXPECT_EQ(Calls(), (Lines{"VELDOX_ClearFIFO(0, 5) = 0", "VELDOX_ClearFIFO(0, 5) = 4294967295"}));
}

TEST_F(StreamingCommandsTest, ClockCommands)
{
    Form->editRate->setText("2500.5");
    Form->StartClockButton->click();
    // 10,000,000 / 2500.5 is about 3999.2 and the divider is whole, so the counter runs at
    // 10,000,000 / 3999, about 2500.63 Hz, while the log shows the rate as typed.
    EXPECT_EQ(veldox_sim::CounterRate(0), 10e6 / 3999);
    Form->StopClockButton->click();
    EXPECT_EQ(veldox_sim::CounterRate(0), 0.0);
    veldox_sim::ForceResult("CTR_StartOutputFreq", 4294967295u);
    Form->StartClockButton->click();
    EXPECT_EQ(Log(), (Lines{"Clock 2500.5Hz...", "Clock set.", "Clock 0...", "Clock set.", "Clock 2500.5Hz...",
                            "Error 4294967295 setting clock."}));
    EXPECT_EQ(Calls()[0], "CTR_StartOutputFreq(0, 0, 2500.5) = 0");

    // A rate that is no number: nothing logged, nothing sent.
    veldox_sim::ClearTrace();
    const size_t lines = Log().size();
    Form->editRate->setText("");
    Form->StartClockButton->click();
    EXPECT_EQ(Shown(), Lines{"'' is not a valid floating point value."});
    EXPECT_EQ(Log().size(), lines);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(StreamingCommandsTest, HotPlugClosesEveryIndexThenLooksForBoards)
{
    Form->HotPlugButton->click();
    EXPECT_EQ(Log(), Lines{"Closing all devices..."});
    Lines expected;
    // Only index 0 has a board. The 1167 from the other fifteen neither stops the loop nor reaches
    // the log, and the search for boards comes after the last close.
    for (int device = 0; device < 16; ++device)
        expected.push_back("VELDOX_CloseDevice(" + std::to_string(device) + ") = " + (device == 0 ? "0" : "1167"));
    expected.push_back("GetDevices() = 1");
    EXPECT_EQ(Calls(), expected);
}

// Small blocks at the board's top rate, delivered from another thread while
// the window thread draws: every block is counted, and the last one is drawn.
TEST_F(StreamingCommandsTest, StreamAtTheTopRateWhileTheWindowDraws)
{
    // Static: the library may still ask for a size after this test has
    // returned early, until the fixture ends the stream.
    static std::atomic<uint64_t> produced;
    // A static keeps its value if the test is repeated in the same process, so it is set back
    // here, before the source that counts on it is installed.
    produced = 0;
    veldox_sim::SetBlockSizeSource([](uint64_t) {
        // Relaxed order is enough, as the counter guards no other data.
        produced.fetch_add(1, std::memory_order_relaxed);
        return 64u;
    });
    veldox_sim::UseVirtualClock(true);
    Form->editRate->setText("62500");  // 16 channels a tick: 1,000,000 samples per second
    // The hand-off is one instance for the whole process and still holds the counts of earlier
    // tests, so this test works with the difference.
    const uint32_t before = BlockHandOff::Instance().Snapshot().blockCount;
    Form->ClockGoButton->click();
    ASSERT_EQ(Log().back(), "Clock 62500Hz.");
    const uint32_t stepped = StepBlocksWhileDrawing(5000);
    EXPECT_EQ(stepped, 5000u);
    Form->EndButton->click();
    // End Sequence logs four lines, "Ending...", "Ended.", "Clock 0..." and "Clock set.", which
    // puts "Ended." third from the end.
    EXPECT_EQ(Log()[Log().size() - 3], "Ended.");
    // Lets pending events and block messages through, so that the last block has been drawn before
    // the counts are compared.
    QCoreApplication::processEvents();
    DeliverMessages();

    const BlockHandOff::State handOff = BlockHandOff::Instance().Snapshot();
    const uint32_t delivered = handOff.blockCount - before;
    EXPECT_EQ(delivered, stepped);
    // The board may have made one more block than the end let it deliver.
    EXPECT_GE(produced.load(), uint64_t(delivered));
    EXPECT_LE(produced.load(), uint64_t(delivered) + 1);
    // Drawing may pass over blocks in between, but the newest one must be on screen once the
    // stream has ended.
    EXPECT_EQ(handOff.shownBlockCount, handOff.blockCount);
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(handOff.blockCount));
    // The source gives 64 for each block and 32 samples arrive, so it counts bytes, two to a
    // sample.
    EXPECT_EQ(handOff.latest.size(), 32u);
}
