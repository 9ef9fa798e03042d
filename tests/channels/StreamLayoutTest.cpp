#include "channels/Stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using channels::ChannelOfWord;
using channels::CodeToVolts;
using channels::Range;
using channels::StreamLayout;

TEST(StreamLayout, CodesToVoltsAtBothRanges)
{
    struct Row {
        Range range;
        uint16_t code;
        double volts;
    };
    const Row rows[] = {
        {Range::Unipolar, 0, 0.0},
        {Range::Unipolar, 32768, 5.0},
        {Range::Unipolar, 65535, 65535 / 6553.6},  // 9.99985 V: one LSB short of 10 V
        {Range::Bipolar, 0, -10.0},
        {Range::Bipolar, 32768, 0.0},
        {Range::Bipolar, 65535, 65535 / 3276.8 - 10},  // 9.99969 V
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "range " << int(row.range) << " code " << row.code);
        EXPECT_NEAR(CodeToVolts(row.range, row.code), row.volts, 1e-12);
    }
    EXPECT_NEAR(CodeToVolts(Range::Unipolar, 65535), 9.99985, 1e-5);
    EXPECT_NEAR(CodeToVolts(Range::Bipolar, 65535), 9.99969, 1e-5);
}

// Words of a block handed out by channel, as a reader would.
std::vector<std::vector<uint32_t>> Deinterleave(bool scan, uint32_t count)
{
    std::vector<std::vector<uint32_t>> perChannel(16);
    for (uint32_t position = 0; position < count; ++position)
        perChannel[size_t(ChannelOfWord(scan, position))].push_back(position);
    return perChannel;
}

TEST(StreamLayout, DeinterleavesBlocksOfAnyLength)
{
    // Scan: channel = position mod 16 within the block, whatever its length.
    for (uint32_t count : {16u, 5120u, 37u, 5u}) {
        SCOPED_TRACE(testing::Message() << "scan, " << count << " words");
        const auto perChannel = Deinterleave(true, count);
        for (int channel = 0; channel < 16; ++channel) {
            const auto& positions = perChannel[size_t(channel)];
            EXPECT_EQ(positions.size(), channels::WordsOfChannel(true, count, channel));
            for (size_t k = 0; k < positions.size(); ++k)
                EXPECT_EQ(positions[k], uint32_t(channel + 16 * k));
        }
    }
    // 37 words: channels 0..4 have 3, the others 2.
    EXPECT_EQ(channels::WordsOfChannel(true, 37, 4), 3u);
    EXPECT_EQ(channels::WordsOfChannel(true, 37, 5), 2u);
    // Without scan every word is channel 0.
    const auto single = Deinterleave(false, 37);
    EXPECT_EQ(single[0].size(), 37u);
    EXPECT_EQ(channels::WordsOfChannel(false, 37, 0), 37u);
    EXPECT_EQ(channels::WordsOfChannel(false, 37, 1), 0u);
}

TEST(StreamLayout, ReadsRangesAndScanFromTheConfigurationBlock)
{
    uint8_t config[21] = {};
    for (int channel = 0; channel < 16; ++channel)
        config[channel] = channel % 2;  // even unipolar, odd bipolar
    config[17] = 0x15;
    StreamLayout layout = StreamLayout::FromConfig(config, sizeof config, 10000, true);
    EXPECT_TRUE(layout.scan);
    EXPECT_EQ(layout.Channels(), 16);
    EXPECT_TRUE(layout.rangesKnown);
    EXPECT_EQ(layout.ranges[0], Range::Unipolar);
    EXPECT_EQ(layout.ranges[1], Range::Bipolar);
    EXPECT_EQ(layout.rateHz, 10000);

    config[17] = 0x11;
    layout = StreamLayout::FromConfig(config, sizeof config, 10000, true);
    EXPECT_FALSE(layout.scan);
    EXPECT_EQ(layout.Channels(), 1);

    // Not known to be what the board runs with (nothing sent since power-on
    // or a re-enumeration): no volts, and the board's power-on scan of all
    // 16 channels, whatever block was sent before.
    layout = StreamLayout::FromConfig(config, sizeof config, 10000, false);
    EXPECT_FALSE(layout.rangesKnown);
    EXPECT_TRUE(layout.scan);
    const uint8_t nothingSent[21] = {};
    EXPECT_TRUE(StreamLayout::FromConfig(nothingSent, sizeof nothingSent, 10000, false).scan);
    // A range byte that is neither, or a block too short: no volts.
    config[3] = 7;
    EXPECT_FALSE(StreamLayout::FromConfig(config, sizeof config, 10000, true).rangesKnown);
    EXPECT_FALSE(StreamLayout::FromConfig(config, 10, 10000, true).rangesKnown);
}

}  // namespace
