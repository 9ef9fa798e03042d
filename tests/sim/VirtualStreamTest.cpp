// Streams on the virtual clock: exact blocks in order, phase continuity,
// odd block sizes, the end status, overflow and unplugging, stepped block by
// block without waiting on wall time.
#include "SimTest.h"

#include <algorithm>
#include <cstdlib>

namespace simtest {
namespace {

class VirtualStream : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Comes after the base SetUp, whose Reset() returns the library to its power-on state.
        veldox_sim::UseVirtualClock(true);
    }
};

TEST_F(VirtualStream, DeliversExactBlocksInOrder)
{
    double hz = 10000.0;
    // A block of 10240 bytes is 5120 words, or 320 ticks of 16 channels.
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz), 0u);
    EXPECT_TRUE(veldox_sim::StreamRunning(0));
    EXPECT_EQ(SinkFor(0).calls, 0u) << "no block before a step";
    EXPECT_EQ(veldox_sim::StepBlocks(0, 8), 8u);
    const auto blocks = SinkFor(0).Blocks();
    ASSERT_EQ(blocks.size(), 8u);
    for (size_t k = 0; k < blocks.size(); ++k) {
        ASSERT_EQ(blocks[k].size(), 10240u);
        // The expected words are addressed by their position in the whole stream, not in the
        // block: block 2 starts at word 10240.
        EXPECT_EQ(Words(blocks[k]), veldox_sim::SynthesizeBlock(0, k * 5120, 5120)) << "block " << k;
    }
    EXPECT_FALSE(SinkFor(0).overlapped);
}

TEST_F(VirtualStream, BlocksJoinIntoOneContinuousSignal)
{
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 3), 3u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 2), 2u);
    std::vector<uint16_t> joined;
    for (const auto& block : SinkFor(0).Blocks()) {
        const auto words = Words(block);
        joined.insert(joined.end(), words.begin(), words.end());
    }
    // The stream was stepped in two calls, 3 blocks and then 2, yet must equal a single synthesis
    // of all 25600 words.
    EXPECT_EQ(joined, veldox_sim::SynthesizeBlock(0, 0, 5 * 5120));

    // The 350 Hz ramp of channel 3 climbs 18 V * 350 / 10000 = 0.63 V (2064
    // LSB) per tick and falls back by its 18 V span once a period, also across
    // block boundaries (every 320 ticks).
    const auto ramp = Channel(joined, 3);
    int wraps = 0;
    for (size_t t = 1; t < ramp.size(); ++t) {
        // The samples are promoted to int, so the fall at a wrap stays negative instead of
        // wrapping at 16 bits.
        const int step = ramp[t] - ramp[t - 1];
        // An ordinary tick climbs about 2064. Whatever is off by more than 80 has to be a wrap, a
        // step of about 2064 - 58982 = -56918, so a jump at a block boundary fails the check
        // below.
        if (std::abs(step - 2064) <= 80) continue;
        EXPECT_NEAR(step, 2064 - 58982, 300) << "tick " << t;
        ++wraps;
    }
    // Five blocks are 1600 ticks, or 56 ramp periods. The phase at either end can shift the count
    // by one.
    EXPECT_NEAR(wraps, 1600 * 350 / 10000, 1);
}

TEST_F(VirtualStream, StepsCanBeSplitAnyWay)
{
    ASSERT_EQ(StartStream(0, 0, 10000.0, 256), 0u);
    // The steps add up to 9 blocks, and the step of 0 must neither deliver nor move the stream on.
    for (uint32_t n : {1u, 0u, 2u, 5u, 1u}) ASSERT_EQ(veldox_sim::StepBlocks(0, n), n);
    const auto blocks = SinkFor(0).Blocks();
    ASSERT_EQ(blocks.size(), 9u);
    for (size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_EQ(Words(blocks[k]), veldox_sim::SynthesizeBlock(0, k * 128, 128)) << "block " << k;
    }
}

TEST_F(VirtualStream, TheRateSetsTheSignalsTimeBase)
{
    ASSERT_EQ(StartStream(0, 0, 5000.0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    const auto at5000 = Words(SinkFor(0).Blocks()[0]);
    // SynthesizeBlock() takes no rate and goes by the board's current one, so this comparison has
    // to come before the second start, after which the same call gives other words.
    EXPECT_EQ(at5000, veldox_sim::SynthesizeBlock(0, 0, 5120));
    uint32_t status = 0;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    // Context 1 records into a sink of its own, so block 0 there is the new stream's first. At
    // 10000 Hz a 400 Hz period has 25 samples, at 5000 Hz only 12.5.
    ASSERT_EQ(StartStream(0, 1, 10000.0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    EXPECT_NE(Words(SinkFor(1).Blocks()[0]), at5000) << "the 400 Hz sine has half the samples per period";
}

TEST_F(VirtualStream, BlockSizesFromASourceIncludingEmptyAndOdd)
{
    const std::vector<uint32_t> sizes = {0, 1, 7, 20480, 10240, 2};
    // The lambda owns a copy of the sizes, so it does not depend on a local that is gone by the
    // time TearDown resets the library.
    veldox_sim::SetBlockSizeSource([sizes](uint64_t block) { return sizes[block % sizes.size()]; });
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, static_cast<uint32_t>(sizes.size())), sizes.size());
    const auto blocks = SinkFor(0).Blocks();
    ASSERT_EQ(blocks.size(), sizes.size());
    uint64_t position = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        ASSERT_EQ(blocks[k].size(), sizes[k]) << "block " << k;
        const uint32_t words = sizes[k] / 2;
        // One word more than the block holds whole, to know the sample that an odd block cuts in
        // half.
        const auto expected = veldox_sim::SynthesizeBlock(0, position, words + 1);
        const auto got = Words(blocks[k]);
        for (uint32_t i = 0; i < words; ++i) ASSERT_EQ(got[i], expected[i]) << "block " << k << " word " << i;
        if (sizes[k] % 2) {
            EXPECT_EQ(blocks[k].back(), expected[words] & 0xFF) << "the next sample's low byte";
        }
        // A sample cut in half is not used up; the next block sends it again in full. The block of
        // 7 bytes holds words 0 to 2 and the low byte of word 3, and the block after it starts at
        // word 3. The starts are therefore 0, 0, 0, 3, 10243 and 15363.
        position += words;
    }
}

TEST_F(VirtualStream, EndReportsACleanEndOnceAndStopsDelivering)
{
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 2), 2u);
    // Starts at a value the library does not report here, so the 0 expected below must have been
    // written by the call.
    uint32_t status = 77;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
    EXPECT_EQ(veldox_sim::StepBlocks(0, 5), 0u);
    EXPECT_EQ(SinkFor(0).calls, 2u);
    status = 77;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u) << "no stream: a clean end";
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 87u);
}

TEST_F(VirtualStream, OverflowStopsTheStreamWithStatus1117)
{
    veldox_sim::SetOverflowAfter(3);
    ASSERT_EQ(StartStream(0, 0), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 3u);
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
    EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 0u);
    EXPECT_EQ(SinkFor(0).calls, 3u) << "no callback after the overflow";
    uint32_t status = 0;
    // The return value tells whether the call worked, the status how the stream ended. An overflow
    // gives 0 and 1117, while an unplugged board gives 1167 for both.
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 1117u);
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u) << "reported once";

    // The knob was for that stream only.
    ASSERT_EQ(StartStream(0, 1), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 10u);
}

TEST_F(VirtualStream, OverflowAfterZeroDeliversNothing)
{
    veldox_sim::SetOverflowAfter(0);
    ASSERT_EQ(StartStream(0, 0), 0u);
    // The start itself succeeds; the overflow shows only when the first block is stepped, and its
    // status is kept although no callback ever ran.
    EXPECT_EQ(veldox_sim::StepBlocks(0, 1), 0u);
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 1117u);
}

TEST_F(VirtualStream, AClearedFifoKeepsAnOverflowForTheNextEndButANewStartForgetsIt)
{
    veldox_sim::SetOverflowAfter(1);
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 5), 1u);
    // Clearing the FIFO between the overflow and the end must not use up the pending status.
    EXPECT_EQ(VELDOX_ClearFIFO(0, 5), 0u);
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 1117u);

    veldox_sim::SetOverflowAfter(1);
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 5), 1u);
    // Started again without an end in between, so the overflow of the previous stream is still
    // unreported and must be dropped, not blamed on the new stream.
    ASSERT_EQ(StartStream(0, 0), 0u) << "Go && Clock again";
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
}

TEST_F(VirtualStream, UnplugEndsTheStreamAndEveryCallFailsUntilFoundAgain)
{
    // Register 0x1F and configuration byte 0 are moved off their power-on values, 0 and 1, so the
    // checks at the end can tell a fresh board from one that kept its settings.
    uint8_t byte = 0x02;
    ASSERT_EQ(GenericVendorWrite(0, 0xD4, 0, 0x1F, 1, &byte), 0u);
    auto uni = PanelConfig();
    uni[0] = 0;
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, uni.data(), &size), 0u);
    veldox_sim::SetUnplugAfter(2);
    ASSERT_EQ(StartStream(0, 0), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 2u);
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
    EXPECT_TRUE(veldox_sim::Unplugged(0));

    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 1167u);
    EXPECT_EQ(status, 1167u);
    EXPECT_EQ(ADC_SetConfig(0, uni.data(), &size), 1167u);
    EXPECT_EQ(ADC_SetCal(0, ":1TO1:"), 1167u);
    EXPECT_EQ(StartStream(0, 0), 1167u);
    EXPECT_EQ(VELDOX_ClearFIFO(0, 5), 1167u);
    EXPECT_EQ(VELDOX_CloseDevice(0), 1167u);
    uint32_t length = 1;
    uint8_t result = 0xFF;
    EXPECT_EQ(GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result), 1167u);

    // "HotPlugButton": close 0..15, then look for boards.
    for (uint32_t device = 0; device < 16; ++device) VELDOX_CloseDevice(device);
    EXPECT_EQ(GetDevices(), 1u);
    EXPECT_FALSE(veldox_sim::Unplugged(0));
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(veldox_sim::Config(0)[0], 1) << "plugged in again: power-on configuration";
    EXPECT_EQ(veldox_sim::Register(0, 0, 0x1F), 0) << "and power-on registers";
    EXPECT_EQ(StartStream(0, 0), 0u);
    // Three blocks arrive although the knob was set to 2, so the knob was spent on the first
    // stream.
    EXPECT_EQ(veldox_sim::StepBlocks(0, 3), 3u);
}

TEST_F(VirtualStream, EndFromInsideTheCallbackStopsAfterThatBlock)
{
    uint32_t endResult = 99, endStatus = 99;
    SinkFor(0).onBlock = [&](uint64_t block) {
        // Blocks count from 0, so this ends the stream during the third. The end is called from
        // within a delivery and must not wait for that delivery to finish, or it would never
        // return.
        if (block == 2) endResult = ADC_BulkContinuousEnd(0, &endStatus);
    };
    ASSERT_EQ(StartStream(0, 0), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 10), 3u);
    EXPECT_EQ(endResult, 0u);
    EXPECT_EQ(endStatus, 0u);
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
}

TEST_F(VirtualStream, StepBlocksNeedsAVirtualStream)
{
    EXPECT_EQ(veldox_sim::StepBlocks(0, 1), 0u) << "no stream";
    EXPECT_EQ(veldox_sim::StepBlocks(16, 1), 0u) << "no such board";
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 1s), 0u);
    veldox_sim::UseVirtualClock(false);
    SinkFor(0).keepBlocks = false;
    // At 1 Hz a block of 320 ticks takes 320 seconds, so the real-time stream delivers nothing by
    // itself while the test runs.
    ASSERT_EQ(StartStream(0, 0, 1.0), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 1), 0u) << "a real-time stream runs on its own";
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 1h), 0u);
    uint32_t status = 0;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
}

// Pacing and overflow on the virtual clock run the real-time stream's code.
// The panel's stream: 5120 words at 16 x 10000 samples/s, a block per 32 ms.
TEST_F(VirtualStream, ABlockIsDueWhenItsLastSampleIsConverted)
{
    ASSERT_EQ(StartStream(0, 0), 0u);
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 31'999'999ns), 0u);
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 1ns), 1u);
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 31ms), 0u);
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 1ms), 1u);
    // The clock stands at 64 ms and the step takes it to 96 ms. Another 31 ms reaches 127 ms, just
    // short of the next block at 128 ms.
    EXPECT_EQ(veldox_sim::StepBlocks(0, 1), 1u) << "stepping moves on to the next block's due";
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 31ms), 0u) << "and no further";
}

TEST_F(VirtualStream, ALateConsumerGetsTheDueBlocksAtOnceWithoutDrift)
{
    ASSERT_EQ(StartStream(0, 0), 0u);
    // This is 180 ms, past the blocks due at 32, 64, 96, 128 and 160 ms. The next is due at 192
    // ms, so 12 ms more must bring it; counted from the late delivery it would come only at 212
    // ms.
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 5 * 32ms + 20ms), 5u);
    EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, 12ms), 1u) << "block 5 due at 192 ms, as if on time";
    const auto blocks = SinkFor(0).Blocks();
    ASSERT_EQ(blocks.size(), 6u);
    for (size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_EQ(Words(blocks[k]), veldox_sim::SynthesizeBlock(0, k * 5120, 5120)) << "block " << k;
    }
}

// A consumer away for a while: more than the ring's blocks waiting overflow it.
struct RingCase {
    const char* name;
    uint32_t ringBlocks;
    uint32_t blocksAway;  // how many block periods pass without a delivery
    bool overflows;
};

// Each depth is tried exactly full and one block over, so a limit that is off by one in either
// direction fails a row.
const RingCase kRings[] = {
    {"RingOfOneOneBlockWaits", 1, 1, false},
    {"RingOfOneTwoBlocksWait", 1, 2, true},
    {"RingOfTwoTwoBlocksWait", 2, 2, false},
    {"RingOfTwoThreeBlocksWait", 2, 3, true},
    {"PanelsRingFull", 128, 128, false},
    {"PanelsRingOneBlockOver", 128, 129, true},
};

class Ring : public VirtualStream, public ::testing::WithParamInterface<RingCase> {};

TEST_P(Ring, OverflowsWhenMoreThanItsBlocksWait)
{
    const RingCase& c = GetParam();
    SinkFor(0).keepBlocks = false;
    ASSERT_EQ(StartStream(0, 0, 10000.0, 10240, c.ringBlocks), 0u);
    // These blocks are consumed on time and leave the ring empty, so only the blocks that fall due
    // during the absence count against it.
    ASSERT_EQ(veldox_sim::StepBlocks(0, 3), 3u);
    const uint32_t delivered = veldox_sim::AdvanceVirtualTime(0, c.blocksAway * 32ms);
    // On overflow the blocks still waiting are lost too: with 129 due in a ring of 128, none is
    // delivered, not 128.
    EXPECT_EQ(delivered, c.overflows ? 0u : c.blocksAway);
    EXPECT_EQ(veldox_sim::StreamRunning(0), !c.overflows);
    uint32_t status = 99;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, c.overflows ? 1117u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, Ring, ::testing::ValuesIn(kRings),
                         [](const auto& info) { return std::string(info.param.name); });

// The top rate in blocks of 1000 samples (a block per millisecond) and a ring
// of 2 blocks: a callback that takes `stall` once, on block 0.
struct StallCase {
    const char* name;
    std::chrono::microseconds stall;
    uint32_t delivered;  // of 10 stepped
    uint32_t status;
};

// Block 0 is delivered at 1 ms. A stall of 2900 us ends at 3.9 ms with blocks 1 and 2 waiting,
// which just fit. A stall of 3000 us ends at 4 ms, when block 3 falls due as well, and three
// waiting blocks overflow the ring of two.
const StallCase kStalls[] = {
    {"ShorterThanTheRing", 2900us, 10, 0},
    {"AsLongAsTheRing", 3000us, 1, 1117},
    {"FiftyMilliseconds", 50ms, 1, 1117},
};

class SlowCallback : public VirtualStream, public ::testing::WithParamInterface<StallCase> {};

TEST_P(SlowCallback, OverflowsTheRingWhenItTakesLongerThanTheRingLasts)
{
    auto config = PanelConfig();
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &size), 0u);
    const auto stall = GetParam().stall;
    SinkFor(0).onBlock = [stall](uint64_t block) {
        if (block == 0) {
            // Inside a callback this only moves the clock. Blocks that fall due meanwhile wait
            // until the callback returns, so callbacks never nest.
            EXPECT_EQ(veldox_sim::AdvanceVirtualTime(0, stall), 0u) << "no block from inside";
        }
    };
    double hz = 62500.0;
    ASSERT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 2000, 2, 0, RecordingCallback, &hz), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 10), GetParam().delivered);
    uint32_t status = 99;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, GetParam().status);
    const auto blocks = SinkFor(0).Blocks();
    for (size_t k = 0; k < blocks.size(); ++k) {
        // Also after the stall the blocks follow on without a gap or a repeat.
        EXPECT_EQ(Words(blocks[k]), veldox_sim::SynthesizeBlock(0, k * 1000, 1000)) << "block " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SlowCallback, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

// The stream looks each source's value up in one period computed when it
// starts (sources with a period too long for that are computed per sample);
// SynthesizeBlock computes every sample. Blocks of 501 words start on every
// tick and channel of the scan in turn.
struct SynthesisCase {
    const char* name;
    double hz;
    uint8_t scanByte;
    // The rows read it as the last channel in the high half and the first in the low half: 0x93
    // scans channels 3 to 9, 0x77 channel 7 alone.
    uint8_t channelsByte;
};

// The rate decides how soon a source repeats. At 10000 Hz the 350 Hz ramp is back at the same
// phase after 200 ticks, but at 1e7 / 1001, about 9990.01 Hz, only after 200000.
const SynthesisCase kSyntheses[] = {
    {"TopRateSixteenChannels", 62500.0, 0x15, 0xF0},
    {"TenKilohertz", 10000.0, 0x15, 0xF0},
    {"DividerWithPeriodsTooLongToKeep", 1e7 / 1001, 0x15, 0xF0},
    {"ChannelsThreeToNine", 100000.0, 0x15, 0x93},
    {"ChannelSevenAloneAtOneMegahertz", 1e6, 0x11, 0x77},
};

class StreamedSynthesis : public VirtualStream, public ::testing::WithParamInterface<SynthesisCase> {};

TEST_P(StreamedSynthesis, EqualsTheSamplesComputedOneByOne)
{
    std::array<uint8_t, 21> config{};
    // Channels 0, 3, 6, 9, 12 and 15 get 0 and the others 1, so the scans of several channels mix
    // both settings.
    for (size_t ch = 0; ch < 16; ++ch) config[ch] = uint8_t(ch % 3 != 0);
    config[17] = GetParam().scanByte;
    config[18] = GetParam().channelsByte;
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &size), 0u);
    // 501 is 31 * 16 + 5, so with 16 channels each block starts five channels further on, and 16
    // blocks pass before a start channel repeats.
    constexpr uint32_t kWords = 501;
    ASSERT_EQ(StartStream(0, 0, GetParam().hz, kWords * 2), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 60), 60u);
    const auto blocks = SinkFor(0).Blocks();
    ASSERT_EQ(blocks.size(), 60u);
    for (size_t k = 0; k < blocks.size(); ++k)
        ASSERT_EQ(Words(blocks[k]), veldox_sim::SynthesizeBlock(0, k * kWords, kWords)) << "block " << k;
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamedSynthesis, ::testing::ValuesIn(kSyntheses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualStream, BoardsStreamIndependently)
{
    veldox_sim::SetBoards(2);
    // Each board gets its own context and so its own sink, which keeps the two recordings apart.
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(StartStream(1, 1), 0u);
    EXPECT_EQ(veldox_sim::StepBlocks(1, 2), 2u);
    EXPECT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    EXPECT_EQ(SinkFor(0).calls, 1u);
    EXPECT_EQ(SinkFor(1).calls, 2u);
    EXPECT_NE(SinkFor(0).Blocks()[0], SinkFor(1).Blocks()[0]) << "each board has its own noise and errors";
    // Board 1 is one block ahead of board 0, and its second block still starts at its own word
    // 5120: stepping one board does not move the other.
    EXPECT_EQ(Words(SinkFor(1).Blocks()[1]), veldox_sim::SynthesizeBlock(1, 5120, 5120));
}

}  // namespace
}  // namespace simtest
