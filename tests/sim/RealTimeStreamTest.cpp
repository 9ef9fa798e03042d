// Streams in real time, on the library's own thread: every way of stopping
// one leaves no callback running, from outside and from inside the callback;
// the steady clock drives the pace and a slow consumer overflows the ring.
// Run these under ThreadSanitizer too (KORVANE_TSAN). Timing asserts are only
// generous sanity bounds: the pacing and overflow code is the same on the
// virtual clock, where its exact behaviour is tested without waiting.
#include "SimTest.h"

#include <algorithm>
#include <thread>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// How a stream is stopped.
struct StopperCase {
    const char* name;
    // Must work from the test's thread and from within the callback, because both suites below run
    // the same table.
    void (*stop)();
};

// The 99 is a marker that End must overwrite. Status 0 means the stream was stopped on request and
// not by an overflow or an unplug.
void ByEnd()
{
    uint32_t status = 99;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
}
void ByClearFifo() { EXPECT_EQ(VELDOX_ClearFIFO(0, 5), 0u); }
void ByVendorRequest38() { EXPECT_EQ(GenericVendorWrite(0, 0x38, 0, 0, 0, nullptr), 0u); }
void ByCloseDevice() { EXPECT_EQ(VELDOX_CloseDevice(0), 0u); }
// Takes the board away altogether, so a test that goes on must attach it again.
void ByDetachingTheBoard() { veldox_sim::SetBoards(0); }
void ByReset() { veldox_sim::Reset(); }

const StopperCase kStoppers[] = {
    {"End", ByEnd},
    {"ClearFifo", ByClearFifo},
    {"VendorRequest38", ByVendorRequest38},
    {"CloseDevice", ByCloseDevice},
    {"DetachingTheBoard", ByDetachingTheBoard},
    {"Reset", ByReset},
};

class StopFromOutside : public SimTest, public ::testing::WithParamInterface<StopperCase> {};

TEST_P(StopFromOutside, ReturnsOnlyWhenNoCallbackRunsOrWill)
{
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    // Keeps the callback busy for about a third of each block period, so a stop has a fair chance
    // of arriving in the middle of one, while the consumer still keeps up.
    sink.onBlock = [](uint64_t) { std::this_thread::sleep_for(std::chrono::microseconds(300)); };
    // 160 words a block at 16 x 10 kHz: a block every millisecond.
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 20; })) << "the stream delivers";

    GetParam().stop();
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
    // Read at once after the stop: a stop that only asks the thread to finish, without waiting for
    // it, could leave a callback counted here.
    EXPECT_EQ(sink.inside, 0) << "no callback running after the stop returned";
    const uint64_t calls = sink.calls;
    // About 40 block periods, enough for a stray callback to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(sink.calls, calls) << "and none later";
    EXPECT_FALSE(sink.overlapped);
}

INSTANTIATE_TEST_SUITE_P(Rows, StopFromOutside, ::testing::ValuesIn(kStoppers),
                         [](const auto& info) { return std::string(info.param.name); });

class StopFromInside : public SimTest, public ::testing::WithParamInterface<StopperCase> {};

TEST_P(StopFromInside, DoesNotDeadlockAndEndsAfterThatBlock)
{
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    const auto stop = GetParam().stop;
    // Blocks count from 0, so the stop comes in the fifth callback, which is why 5 calls are
    // expected below. A stop that waited here for its own thread to finish would never return.
    sink.onBlock = [stop](uint64_t block) {
        if (block == 4) stop();
    };
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    // Both conditions are needed: the fifth call may be counted while the stop inside it is still
    // at work.
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 5 && !veldox_sim::StreamRunning(0); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sink.calls, 5u) << "no callback after the one that stopped the stream";
    EXPECT_EQ(sink.inside, 0);

    // The board works on: the stopped thread is joined by later calls.
    veldox_sim::SetBoards(1);  // attached again after "DetachingTheBoard"
    ASSERT_EQ(GetDevices(), 1u);
    // Changed only while no stream runs, because the library's thread reads it during a callback.
    sink.onBlock = nullptr;
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    // The sink keeps counting across streams, Reset included: 5 calls from the first one plus at
    // least 3 from the second.
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 8; }));
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, StopFromInside, ::testing::ValuesIn(kStoppers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, TheCallbackRunsOnTheLibrarysThreadOneBlockAtATime)
{
    // Static, so the lambda can reach it without a capture. It is written in block 0 and read
    // after End has returned, so the two accesses cannot overlap.
    static std::thread::id callbackThread;
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    sink.onBlock = [](uint64_t block) {
        if (block == 0) callbackThread = std::this_thread::get_id();
    };
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 3; }));
    uint32_t status = 0;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    EXPECT_FALSE(sink.overlapped);
}

TEST_F(SimTest, RealTimeBlocksArePacedByTheSteadyClock)
{
    // The panel's stream: 5120 words at 16 x 10000 samples/s, one block per 32 ms.
    Sink& sink = SinkFor(0);
    // Taken before the start, and the end time after End returns, so the measured span covers the
    // whole stream. That makes it a valid upper bound for the block count.
    const auto t0 = Clock::now();
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 4; }));
    uint32_t status = 99;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    EXPECT_EQ(status, 0u) << "a prompt consumer never overflows";

    const auto blocks = sink.Blocks();
    // Rounds down: 130 ms allows at most 4 blocks of 32 ms. There is no lower bound, since a
    // loaded machine may deliver late.
    EXPECT_LE(blocks.size(), static_cast<size_t>(elapsedMs / 32.0)) << "never ahead of the clock";
    for (size_t k = 0; k < blocks.size(); ++k) {
        // Block k must begin at word k * 5120, so a lost, repeated or reordered block would show
        // up here.
        EXPECT_EQ(Words(blocks[k]), veldox_sim::SynthesizeBlock(0, k * 5120, 5120)) << "block " << k;
    }
}

TEST_F(SimTest, ASlowCallbackOverflowsTheRing)
{
    // 1,000,000 samples/s in blocks of 1000 samples and a ring of 2 blocks; the
    // first callback takes 50 ms, while 50 blocks finish.
    auto config = PanelConfig();
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &size), 0u);
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    sink.onBlock = [](uint64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    double hz = 62500.0;
    // 2000 bytes are 1000 samples, or 1 ms at 62500 Hz times 16 channels. The ring of 2 is
    // therefore full long before the 50 ms callback returns.
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 2000, 2, 0, RecordingCallback, &hz), 0u);
    EXPECT_EQ(hz, 62500.0);
    // Waits for the stream to stop and not for a number of calls, since the overflow may leave
    // just one.
    ASSERT_TRUE(WaitUntil([] { return !veldox_sim::StreamRunning(0); })) << "the stream stops by itself";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(sink.calls, 1u) << "no callback after the overflow";
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    // End is still needed after the stream has stopped itself: it returns 0 and hands over the
    // reason in the status.
    EXPECT_EQ(status, 1117u);
}

TEST_F(SimTest, InjectedOverflowAndUnplugAlsoStopARealTimeStream)
{
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    veldox_sim::SetOverflowAfter(4);
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    ASSERT_TRUE(WaitUntil([] { return !veldox_sim::StreamRunning(0); }));
    // The limit counts delivered blocks, so exactly four callbacks run before the overflow.
    EXPECT_EQ(sink.calls, 4u);
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 1117u);

    veldox_sim::SetUnplugAfter(3);
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    ASSERT_TRUE(WaitUntil([] { return !veldox_sim::StreamRunning(0); }));
    // The four calls of the first stream plus three of this one. An overflow limit still in force
    // would not show here, as the unplug comes first.
    EXPECT_EQ(sink.calls, 7u);
    // Unlike an overflow, an unplug is also the return value of End, because the board itself is
    // gone.
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 1167u);
    EXPECT_EQ(status, 1167u);
    EXPECT_EQ(GetDevices(), 1u);
}

// Every function from several threads while a stream runs: ThreadSanitizer's test.
TEST_F(SimTest, EveryFunctionIsSafeFromAnyThreadDuringAStream)
{
    // Board 0 streams for the whole test while the threads start and stop short streams on board
    // 1.
    veldox_sim::SetBoards(2);
    SinkFor(0).keepBlocks = false;
    SinkFor(1).keepBlocks = false;
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    std::atomic<bool> done{false};
    // Each thread walks through the ten cases in turn. The seeds 0 and 5 start them half a round
    // apart, so that different functions tend to meet.
    auto hammer = [&](uint32_t seed) {
        uint32_t n = seed;
        while (!done) {
            auto config = PanelConfig();
            uint32_t size = 21;
            double hz = 1000.0 + n;
            uint8_t byte = static_cast<uint8_t>(n);
            uint32_t length = 1, status = 0;
            // n is already one higher inside the cases. In case 2 it ends in 3, so n % 20 == 3
            // holds on every other visit and the two calibrations alternate.
            switch (n++ % 10) {
            case 0: GetDevices(); break;
            case 1: ADC_SetConfig(0, config.data(), &size); break;
            case 2: ADC_SetCal(0, n % 20 == 3 ? ":AUTO:" : ":1TO1:"); break;
            case 3: CTR_StartOutputFreq(0, 0, &hz); break;
            case 4: GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &byte); break;
            case 5: GenericVendorRead(0, 0x91, 0, 0, &length, &byte); break;
            case 6: ADC_BulkMode(0, n % 2); break;
            case 7:
                // Both threads may try board 1 at once. Only the one whose start returned 0 goes
                // on to end the stream; the other moves on to its next case.
                if (StartStream(1, 1, 10000.0, 320, kDeepRing) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    ADC_BulkContinuousEnd(1, &status);
                }
                break;
            case 8: (void)veldox_sim::Trace(); (void)veldox_sim::Config(0); break;
            case 9: (void)veldox_sim::SynthesizeBlock(0, n, 64); (void)veldox_sim::StreamRunning(0); break;
            }
        }
    };
    std::thread a(hammer, 0), b(hammer, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The threads are joined before board 0 is ended, so the checks below run with no other caller
    // left.
    done = true;
    a.join();
    b.join();
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_GT(SinkFor(0).calls, 0u);
    EXPECT_FALSE(SinkFor(0).overlapped);
}

TEST_F(SimTest, TwoThreadsEndingTheSameStreamBothWait)
{
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    // Each callback takes longer than the 1 ms block period, so the thread has a backlog and the
    // two End calls very likely arrive while a callback is running.
    sink.onBlock = [](uint64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 3; }));
    // Atomic because both threads add to it.
    std::atomic<int> insideAfterReturn{0};
    auto end = [&] {
        uint32_t status = 0;
        ADC_BulkContinuousEnd(0, &status);
        // Sampled by each thread as soon as its own End returns. If the second caller came back
        // early because the first was already stopping the stream, a running callback would be
        // counted here.
        insideAfterReturn += sink.inside.load();
    };
    std::thread a(end), b(end);
    a.join();
    b.join();
    EXPECT_EQ(insideAfterReturn, 0);
}

}  // namespace
}  // namespace simtest
