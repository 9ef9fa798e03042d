// ADC_SetConfig: validation, what the board keeps, the coding of both input
// ranges and the channel selection of byte 17 and 18.
#include "SimTest.h"

#include <algorithm>
#include <array>

namespace simtest {
namespace {

TEST_F(SimTest, PowerOnConfigurationIsThePanelDefault)
{
    const auto expected = PanelConfig();
    // The board returns exactly 21 bytes, so its length bounds the comparison.
    const auto config = veldox_sim::Config(0);
    EXPECT_TRUE(std::equal(config.begin(), config.end(), expected.begin()));
}

struct BadConfigCase {
    const char* name;
    bool nullBlock;
    bool nullSize;
    uint32_t size;
    // The overwrite is applied after the block has been built, so one row can break one byte of an
    // otherwise valid block.
    int badByte;  // index to overwrite, or -1
    uint8_t badValue;
    uint32_t result;
    uint32_t sizeAfter;
};

// Result 87 covers bad arguments and 13 bad contents. A size below 21 is raised to 21 to tell the
// caller what is needed, even when the block is null. In the last row 0x3A means last channel 3
// and first channel 10, which is out of order.
const BadConfigCase kBadConfigs[] = {
    {"SizeZeroAsksFor21", false, false, 0, -1, 0, 87, 21},
    {"Size20AsksFor21", false, false, 20, -1, 0, 87, 21},
    {"NullSize", false, true, 21, -1, 0, 87, 0},
    {"NullBlock", true, false, 21, -1, 0, 87, 21},
    {"NullBlockSmallSizeStillAsksFor21", true, false, 3, -1, 0, 87, 21},
    {"RangeByte2", false, false, 21, 0, 2, 13, 21},
    {"RangeByteFF", false, false, 21, 15, 0xFF, 13, 21},
    {"LastChannelBelowFirst", false, false, 21, 18, 0x3A, 13, 21},
};

class BadConfig : public SimTest, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(BadConfig, FailsAndKeepsTheBoardConfiguration)
{
    const BadConfigCase& c = GetParam();
    auto block = PanelConfig();
    // Byte 0 is 1 at power-on, so a rejected block that was stored anyway would show in the final
    // check.
    block[0] = 0;  // differs from the power-on block
    if (c.badByte >= 0) block[c.badByte] = c.badValue;
    uint32_t size = c.size;
    EXPECT_EQ(ADC_SetConfig(0, c.nullBlock ? nullptr : block.data(), c.nullSize ? nullptr : &size), c.result);
    // With a null size there is nothing to read back, so sizeAfter is not used for that row.
    if (!c.nullSize) {
        EXPECT_EQ(size, c.sizeAfter);
    }
    EXPECT_EQ(veldox_sim::Config(0)[0], 1) << "the board still holds its power-on configuration";
}

INSTANTIATE_TEST_SUITE_P(Rows, BadConfig, ::testing::ValuesIn(kBadConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

struct GoodConfigCase {
    const char* name;
    std::array<uint8_t, 21> block;
};

// Byte 18 holds the last channel in its high four bits and the first in its low four: 0xF0 scans 0
// to 15 and 0x77 only channel 7. The all-zero block is valid too, since its last channel equals
// its first.
const GoodConfigCase kGoodConfigs[] = {
    {"AllUni", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xF0, 0, 0}},
    {"AllBi", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x15, 0xF0, 0, 0}},
    {"EvenBiOddUni", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0x15, 0xF0, 0, 0}},
    {"ScanOffSelector5", {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0x11, 0xF0, 0, 0}},
    {"OneChannelScan", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x15, 0x77, 0, 0}},
    {"AllZeroAsBeforeTheFirstSetConfig", {}},
};

class GoodConfig : public SimTest, public ::testing::WithParamInterface<GoodConfigCase> {};

TEST_P(GoodConfig, IsKeptByTheBoard)
{
    auto block = GetParam().block;
    uint32_t size = 21;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    EXPECT_EQ(size, 21u) << "left alone by default";
    EXPECT_EQ(veldox_sim::Config(0), GetParam().block);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoodConfig, ::testing::ValuesIn(kGoodConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, ALongerSizeIsAcceptedAndOnly21BytesAreUsed)
{
    std::vector<uint8_t> block = PanelConfig();
    // The 19 added bytes hold 0xEE, a value that would be refused as a range byte, so acceptance
    // shows they are not checked as such.
    block.resize(40, 0xEE);
    uint32_t size = 40;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    EXPECT_EQ(size, 40u);
    const auto config = veldox_sim::Config(0);
    EXPECT_TRUE(std::equal(config.begin(), config.end(), block.begin()));
}

TEST_F(SimTest, ConfigSizeWriteBackIsWrittenOnSuccessOnly)
{
    // 30 differs from the 21 passed in, so a write-back can't be mistaken for an untouched size.
    veldox_sim::SetConfigSizeWriteBack(30);
    auto block = PanelConfig();
    uint32_t size = 21;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    EXPECT_EQ(size, 30u);
    block[0] = 7;
    // The successful call left 30 here. Setting it back to 21 lets the last check see whether the
    // failing call wrote to it.
    size = 21;
    EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 13u);
    EXPECT_EQ(size, 21u);
}

// The coding of both ranges, read on DC channels after the errors are
// calibrated away: unipolar 0..10 V -> 0..65535, bipolar with 0 V at 0x8000.
struct CodingCase {
    const char* name;
    uint8_t range;  // 0 unipolar, 1 bipolar
    uint32_t channel;
    double volts;
    double code;
};

// The same +5 V reads differently by range: unipolar 5 * 6553.6 = 32768 = 0x8000, bipolar 32768 +
// 5 * 3276.8 = 49152 = 0xC000. A negative input has no unipolar code and stops at 0.
const CodingCase kCoding[] = {
    {"BipolarPlus5V", 1, 4, 5.0, 0xC000},
    {"BipolarZero", 1, 5, 0.0, 0x8000},
    {"BipolarMinus2V5", 1, 6, -2.5, 0x6000},
    {"UnipolarPlus5V", 0, 4, 5.0, 0x8000},
    {"UnipolarMinus2V5ClipsAtZero", 0, 6, -2.5, 0x0000},
};

class Coding : public SimTest, public ::testing::WithParamInterface<CodingCase> {};

TEST_P(Coding, DcChannelsReadTheirCode)
{
    const CodingCase& c = GetParam();
    // Filling all 21 bytes with the range is a shortcut for the first 16; bytes 16 to 20 are not
    // ranges and are set right after.
    std::vector<uint8_t> block(21, c.range);
    block[16] = 0;
    block[17] = 0x15;
    block[18] = 0xF0;
    block[19] = block[20] = 0;
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    // The uncalibrated offset and gain errors would exceed the tolerance of one code used below.
    ASSERT_EQ(ADC_SetCal(0, ":AUTO:"), 0u);
    const auto samples = Channel(veldox_sim::SynthesizeBlock(0, 0, 16 * 4000), c.channel);
    EXPECT_NEAR(Mean(samples), c.code, 1.0) << c.volts << " V";
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_LE(*hi - *lo, 12) << "a few LSB of noise";
}

INSTANTIATE_TEST_SUITE_P(Rows, Coding, ::testing::ValuesIn(kCoding),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, TheNearFullScaleSineClipsAtBothEndsOfTheBipolarRange)
{
    const auto samples = Channel(veldox_sim::SynthesizeBlock(0, 0, 16 * 400), 7);  // 400 ticks: 10 periods
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 0xFFFF);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), 0x0000);
    // More than 20 full-scale samples in 10 periods means over two per period on average, a
    // flattened top and not a peak that just touches the limit.
    EXPECT_GT(std::count(samples.begin(), samples.end(), 0xFFFF), 20);
}

TEST_F(SimTest, UnipolarChannelsClipNegativeInputsAtZero)
{
    std::vector<uint8_t> block = PanelConfig();
    std::fill(block.begin(), block.begin() + 16, 0);
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    const auto square = Channel(veldox_sim::SynthesizeBlock(0, 0, 16 * 400), 1);  // +-4 V square
    EXPECT_EQ(*std::min_element(square.begin(), square.end()), 0);
    // The ideal top is 4 * 6553.6 = 26214.4. No ":AUTO:" load has been done here, so the tolerance
    // of 160 codes, about 0.6 percent, leaves room for the errors.
    EXPECT_NEAR(*std::max_element(square.begin(), square.end()), 4.0 * 6553.6, 160) << "offset and gain error";
}

struct LayoutCase {
    const char* name;
    uint8_t scanByte;
    uint8_t channels;
    std::vector<uint32_t> order;  // channels of the first samples
};

// The first two orders run past one tick to show the wrap back to the first channel. With bit 2 of
// the scan byte clear, each tick converts only the first channel and the last channel is ignored.
const LayoutCase kLayouts[] = {
    {"ScanAll", 0x15, 0xF0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1}},
    {"Scan4To6", 0x15, 0x64, {4, 5, 6, 4, 5, 6, 4}},
    {"ScanOffFirstChannel0", 0x11, 0xF0, {0, 0, 0, 0}},
    {"ScanOffFirstChannel5", 0x11, 0xF5, {5, 5, 5}},
};

class Layout : public SimTest, public ::testing::WithParamInterface<LayoutCase> {};

// Each channel's DC level identifies it: compare with the all-channel scan.
TEST_P(Layout, TicksConvertTheSelectedChannels)
{
    const LayoutCase& c = GetParam();
    const size_t n = c.order.size();
    auto block = PanelConfig();
    block[17] = c.scanByte;
    block[18] = c.channels;
    uint32_t size = 21;
    ASSERT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
    // Has to be read before the all-channel configuration below replaces the one under test.
    const auto scanned = veldox_sim::SynthesizeBlock(0, 0, static_cast<uint32_t>(n));

    // Channels converted per tick. For 0x64 that is 6 - 4 + 1 = 3, so sample 3 belongs to tick 1
    // and channel 4.
    const uint32_t perTick = (c.scanByte & 4) ? (c.channels >> 4) - (c.channels & 15) + 1 : 1;
    auto all = PanelConfig();
    ASSERT_EQ(ADC_SetConfig(0, all.data(), &size), 0u);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t tick = i / perTick;
        // In the all-channel scan, channel c of tick t is sample 16 * t + c, so sample 3 of the
        // 4-to-6 scan is compared with sample 20. Exact equality requires the value to depend on
        // tick and channel, noise included, and not on the position in the selected scan.
        EXPECT_EQ(scanned[i], veldox_sim::SynthesizeBlock(0, 16 * tick + c.order[i], 1)[0]) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Layout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, SixteenDistinctDeterministicChannels)
{
    const auto a = veldox_sim::SynthesizeBlock(0, 0, 5120);
    EXPECT_EQ(a, veldox_sim::SynthesizeBlock(0, 0, 5120)) << "deterministic";
    for (uint32_t x = 0; x < 16; ++x) {
        // Starting at x + 1 compares each pair once: 16 * 15 / 2 = 120 pairs of 320 samples per
        // channel.
        for (uint32_t y = x + 1; y < 16; ++y) {
            EXPECT_NE(Channel(a, x), Channel(a, y)) << "channels " << x << " and " << y;
        }
    }
}

TEST_F(SimTest, BlocksStartAnywhereInTheStream)
{
    const auto whole = veldox_sim::SynthesizeBlock(0, 1000, 3000);
    // 2777 is not a multiple of 16, so this block begins in the middle of a tick. It starts 2777 -
    // 1000 = 1777 samples into the first one and ends with it, since 1777 + 1223 = 3000.
    const auto tail = veldox_sim::SynthesizeBlock(0, 2777, 1223);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 1777));
}

}  // namespace
}  // namespace simtest
