#include "channels/Stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

// The layout of a configuration block with these scan and channel bytes.
StreamLayout LayoutOf(uint8_t scanByte, uint8_t channelsByte)
{
    uint8_t config[21] = {};
    config[17] = scanByte;
    config[18] = channelsByte;
    return StreamLayout::FromConfig(config, sizeof config, 10000, true);
}

TEST(StreamLayout, DeinterleavesTheChannelsOfEachTick)
{
    // Byte 17's scan bit and byte 18's first (low nibble) and last channel
    // (high nibble), as the board and the recordings read them.
    struct Row {
        const char* name;
        uint8_t scan;
        uint8_t channels;
        int first;
        int perTick;
    };
    const Row rows[] = {
        {"every channel", 0x15, 0xF0, 0, 16},
        {"channels 4 to 6", 0x15, 0x64, 4, 3},
        {"channel 0 alone", 0x11, 0xF0, 0, 1},
        {"channel 5 alone", 0x11, 0xF5, 5, 1},
        {"last before first: the first alone", 0x15, 0x39, 9, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StreamLayout layout = LayoutOf(row.scan, row.channels);
        EXPECT_EQ(layout.firstChannel, row.first);
        EXPECT_EQ(layout.channelsPerTick, row.perTick);
        // Blocks of any length: the channels in turn from each block's start.
        for (uint32_t count : {uint32_t(16 * 3 * 5), 37u, 5u}) {
            std::vector<std::vector<uint32_t>> perChannel(16);
            for (uint32_t position = 0; position < count; ++position)
                perChannel[size_t(layout.ChannelOfWord(position))].push_back(position);
            for (int channel = 0; channel < 16; ++channel) {
                const auto& positions = perChannel[size_t(channel)];
                EXPECT_EQ(positions.size(), layout.WordsOfChannel(count, channel)) << channel;
                EXPECT_EQ(layout.HasChannel(channel), channel >= row.first && channel < row.first + row.perTick);
                for (size_t k = 0; k < positions.size(); ++k)
                    EXPECT_EQ(positions[k], uint32_t(channel - row.first) + uint32_t(row.perTick) * k);
            }
        }
    }
    // 37 words of all 16: channels 0..4 have 3, the others 2.
    const StreamLayout all = LayoutOf(0x15, 0xF0);
    EXPECT_EQ(all.WordsOfChannel(37, 4), 3u);
    EXPECT_EQ(all.WordsOfChannel(37, 5), 2u);
}

TEST(StreamLayout, ReadsRangesAndScanFromTheConfigurationBlock)
{
    uint8_t config[21] = {};
    for (int channel = 0; channel < 16; ++channel)
        config[channel] = channel % 2;  // even unipolar, odd bipolar
    config[17] = 0x15;
    config[18] = 0xF0;
    StreamLayout layout = StreamLayout::FromConfig(config, sizeof config, 10000, true);
    EXPECT_EQ(layout.channelsPerTick, 16);
    EXPECT_TRUE(layout.rangesKnown);
    EXPECT_EQ(layout.ranges[0], Range::Unipolar);
    EXPECT_EQ(layout.ranges[1], Range::Bipolar);
    EXPECT_EQ(layout.rateHz, 10000);

    config[17] = 0x11;
    layout = StreamLayout::FromConfig(config, sizeof config, 10000, true);
    EXPECT_EQ(layout.channelsPerTick, 1);

    // Not known to be what the board runs with (nothing sent since power-on
    // or a re-enumeration): no volts, and the board's power-on scan of all
    // 16 channels, whatever block was sent before.
    layout = StreamLayout::FromConfig(config, sizeof config, 10000, false);
    EXPECT_FALSE(layout.rangesKnown);
    EXPECT_EQ(layout.firstChannel, 0);
    EXPECT_EQ(layout.channelsPerTick, 16);
    const uint8_t nothingSent[21] = {};
    EXPECT_EQ(StreamLayout::FromConfig(nothingSent, sizeof nothingSent, 10000, false).channelsPerTick, 16);
    // A range byte that is neither, or a block too short: no volts.
    config[3] = 7;
    EXPECT_FALSE(StreamLayout::FromConfig(config, sizeof config, 10000, true).rangesKnown);
    EXPECT_FALSE(StreamLayout::FromConfig(config, 10, 10000, true).rangesKnown);
}

}  // namespace
