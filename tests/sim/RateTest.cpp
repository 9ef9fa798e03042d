// The clock: 10 MHz divided by a whole number, the rate written back, the
// aggregate cap of 1,000,000 samples per second, and the counter output.
#include "SimTest.h"

#include <cmath>
#include <limits>

namespace simtest {
namespace {

// Has its own tests rather than table rows, because NaN never equals itself and the EXPECT_EQ on
// the rate written back would fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct StartRateCase {
    const char* name;
    double hz;
    bool scan;           // default scan of 16 channels per tick, or one sample per tick
    uint32_t result;     // of the start call
    double writtenBack;  // *hz after the call (the input when the call fails)
};

// The divider is 10 MHz / hz rounded to the nearest whole number, and the cap is applied to the
// rounded rate. 62600 Hz gives 159.7, so 160 and 62500 Hz; times 16 channels that is exactly
// 1,000,000 and passes. 63000 Hz gives 158.7, so 159 and about 62893 Hz; times 16 that is above
// the cap and returns 87.
const StartRateCase kStartRates[] = {
    {"PanelDefault10000StaysExact", 10000.0, true, 0, 10000.0},
    {"Rate3000BecomesDivider3333", 3000.0, true, 0, 1e7 / 3333},
    {"Rate1000", 1000.0, true, 0, 1000.0},
    {"Rate2500Point5ToNearestDivider", 2500.5, true, 0, 1e7 / 3999},
    {"OneHertz", 1.0, true, 0, 1.0},
    {"TinyRateClampsToSlowestDivider", 1e-6, true, 0, 1e7 / 4294967295.0},
    {"ScanAt62500IsExactlyTheCap", 62500.0, true, 0, 62500.0},
    {"ScanAt62600RoundsDownToTheCap", 62600.0, true, 0, 62500.0},
    {"ScanAt63000RoundsAboveTheCap", 63000.0, true, 87, 63000.0},
    {"ScanAt100kAboveTheCap", 100000.0, true, 87, 100000.0},
    {"SingleChannelAt1MHzIsTheCap", 1e6, false, 0, 1e6},
    {"SingleChannelAt1050kHzRoundsToTheCap", 1.05e6, false, 0, 1e6},
    {"SingleChannelAt1060kHzRoundsAboveTheCap", 1.06e6, false, 87, 1.06e6},
    {"SingleChannelAt10MHz", 1e7, false, 87, 1e7},
    {"Zero", 0.0, true, 87, 0.0},
    {"Negative", -10000.0, true, 87, -10000.0},
    {"Infinite", kInf, true, 87, kInf},
};

class StartRate : public SimTest, public ::testing::WithParamInterface<StartRateCase> {};

TEST_P(StartRate, RoundsToTheDividerAndWritesBack)
{
    const StartRateCase& c = GetParam();
    veldox_sim::UseVirtualClock(true);
    auto config = PanelConfig();
    // Changes byte 17 from 0x15 to 0x11, which turns the scan off. One tick then counts as one
    // sample, so the cap allows up to 1 MHz instead of 62500 Hz.
    if (!c.scan) config[17] = 0x11;
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &size), 0u);

    double hz = c.hz;
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz), c.result);
    // Exact comparison is intended: the table computes the expected rate with the same division,
    // and a rejected call must leave the input untouched.
    EXPECT_EQ(hz, c.writtenBack);
    EXPECT_EQ(veldox_sim::StreamRunning(0), c.result == 0);
    if (c.result == 0) {
        // A clocked start also sets the board's counter, to the rounded rate and not the requested
        // one.
        EXPECT_EQ(veldox_sim::CounterRate(0), c.writtenBack);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StartRate, ::testing::ValuesIn(kStartRates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, StartRejectsANaNRate)
{
    double hz = kNaN;
    // StartStream covers the return value; the direct call below is needed to see that the
    // caller's variable still holds NaN.
    EXPECT_EQ(StartStream(0, 0, kNaN), 87u);
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz), 87u);
    EXPECT_TRUE(std::isnan(hz));
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
}

struct StartArgsCase {
    const char* name;
    uint32_t blockBytes;
    uint32_t ringBlocks;
    // False passes a null callback.
    bool callback;
    // False passes a null pointer for the rate, as opposed to a bad rate value.
    bool hz;
    uint32_t result;
};

// Samples are 16 bits wide, so 2 bytes is the smallest block and an odd count would split a
// sample. A ring of a single block is accepted.
const StartArgsCase kStartArgs[] = {
    {"PanelArguments", 10240, 128, true, true, 0},
    {"SmallestBlock", 2, 1, true, true, 0},
    {"ZeroBlockBytes", 0, 128, true, true, 87},
    {"OddBlockBytes", 10241, 128, true, true, 87},
    {"ZeroRingBlocks", 10240, 0, true, true, 87},
    {"NullCallback", 10240, 128, false, true, 87},
    {"NullRate", 10240, 128, true, false, 87},
};

class StartArgs : public SimTest, public ::testing::WithParamInterface<StartArgsCase> {};

TEST_P(StartArgs, AreValidated)
{
    const StartArgsCase& c = GetParam();
    veldox_sim::UseVirtualClock(true);
    double hz = 10000.0;
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, c.blockBytes, c.ringBlocks, 0,
                                                     c.callback ? RecordingCallback : nullptr, c.hz ? &hz : nullptr),
              c.result);
    EXPECT_EQ(veldox_sim::StreamRunning(0), c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartArgs, ::testing::ValuesIn(kStartArgs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, ASecondStartIsBusyUntilTheStreamEnds)
{
    veldox_sim::UseVirtualClock(true);
    ASSERT_EQ(StartStream(0, 0), 0u);
    double hz = 5000.0;
    // These arguments are valid on their own, so 170 can only come from the stream already
    // running. The same call succeeds once End has returned.
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 1, RecordingCallback, &hz), 170u);
    EXPECT_EQ(hz, 5000.0) << "a failed start writes nothing back";
    uint32_t status = 99;
    EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 1, RecordingCallback, &hz), 0u);
}

struct CounterCase {
    const char* name;
    uint32_t counter;
    double hz;
    uint32_t result;
    double writtenBack;
    double counterRate;  // CounterRate(0) afterwards, from a running 1000 Hz counter
};

// The counter alone is not bound by the sample cap, but its divider is at least 2, so 1e9 Hz
// becomes 1e7 / 2 = 5 MHz. Zero is valid here and stops the output, whereas a stream start rejects
// it. Rejected rows keep the earlier 1000 Hz.
const CounterCase kCounter[] = {
    {"StopWithZero", 0, 0.0, 0, 0.0, 0.0},
    {"Exact10000", 0, 10000.0, 0, 10000.0, 10000.0},
    {"Rate3000Rounded", 0, 3000.0, 0, 1e7 / 3333, 1e7 / 3333},
    {"Rate2500Point5Rounded", 0, 2500.5, 0, 1e7 / 3999, 1e7 / 3999},
    {"AboveFastestBecomes5MHz", 0, 1e9, 0, 5e6, 5e6},
    {"NegativeRejected", 0, -1.0, 87, -1.0, 1000.0},
    {"InfiniteRejected", 0, kInf, 87, kInf, 1000.0},
    {"OtherCounterRejected", 1, 1000.0, 87, 1000.0, 1000.0},
};

class Counter : public SimTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(Counter, SetsTheClockOutput)
{
    const CounterCase& c = GetParam();
    // Starting from a running counter lets the test tell "left alone" (1000) from "stopped" (0).
    double running = 1000.0;
    ASSERT_EQ(CTR_StartOutputFreq(0, 0, &running), 0u);
    double hz = c.hz;
    EXPECT_EQ(CTR_StartOutputFreq(0, c.counter, &hz), c.result);
    EXPECT_EQ(hz, c.writtenBack);
    EXPECT_EQ(veldox_sim::CounterRate(0), c.counterRate);
}

INSTANTIATE_TEST_SUITE_P(Rows, Counter, ::testing::ValuesIn(kCounter),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, CounterRejectsNullAndNaN)
{
    EXPECT_EQ(CTR_StartOutputFreq(0, 0, nullptr), 87u);
    double hz = kNaN;
    EXPECT_EQ(CTR_StartOutputFreq(0, 0, &hz), 87u);
    // No counter was started in this test, so 0 means neither rejected call started one.
    EXPECT_EQ(veldox_sim::CounterRate(0), 0.0);
}

TEST_F(SimTest, TheClockedStartRunsTheCounterAndEndLeavesItRunning)
{
    veldox_sim::UseVirtualClock(true);
    ASSERT_EQ(StartStream(0, 0, 3000.0), 0u);
    EXPECT_DOUBLE_EQ(veldox_sim::CounterRate(0), 1e7 / 3333);
    uint32_t status = 0;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
    EXPECT_DOUBLE_EQ(veldox_sim::CounterRate(0), 1e7 / 3333) << "the panel stops the clock itself";
    // A rate of zero is how the output is stopped, since ending the stream does not do it.
    double zero = 0.0;
    ASSERT_EQ(CTR_StartOutputFreq(0, 0, &zero), 0u);
    EXPECT_EQ(veldox_sim::CounterRate(0), 0.0);
}

}  // namespace
}  // namespace simtest
