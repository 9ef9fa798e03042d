/*
 * Checks how converter codes become volts and how a configuration block becomes the description of
 * a stream. The volts test sends the lowest, middle and highest code of both ranges through the
 * range's own function and through Volts, which picks by the range byte. The stream tests fill a
 * ConfigBlock by hand, pass it to StreamDescription::Of and read back ranges, channel order and
 * block period, so no form or board takes part.
 */
#include "device/StreamDescription.h"

#include <gtest/gtest.h>

#include <vector>

using device::StreamDescription;

TEST(Volts, CodesToVoltsForBothRanges)
{
    struct Row {
        uint16_t code;
        uint8_t range;
        double volts;
    };
    // A code step is 10/65536 V unipolar and 20/65536 V bipolar, so the top code stays one step
    // below 10 V: 65535 * 20 / 65536 - 10 = 9.99969482421875.
    const Row rows[] = {
        {0, device::UnipolarRange, 0.0},     {32768, device::UnipolarRange, 5.0},
        {65535, device::UnipolarRange, 9.999847412109375},
        {0, device::BipolarRange, -10.0},    {32768, device::BipolarRange, 0.0},
        {65535, device::BipolarRange, 9.99969482421875},
    };
    for (const Row& row : rows) {
        const double byRange =
            row.range == device::BipolarRange ? device::BipolarVolts(row.code) : device::UnipolarVolts(row.code);
        EXPECT_DOUBLE_EQ(byRange, row.volts) << "code " << row.code << ", range " << int(row.range);
        EXPECT_DOUBLE_EQ(device::Volts(row.code, row.range), row.volts)
            << "code " << row.code << ", range " << int(row.range);
    }
}

TEST(StreamDescription, RangesAndChannelsFollowTheConfigurationBlock)
{
    struct Row {
        const char* name;
        uint8_t scanByte;
        uint8_t channelsByte;
        uint32_t perTick;
        // The channel of word positions 0, 1, 2, 15 and 16.
        std::vector<uint32_t> channels;
    };
    // The low half of the channels byte is the first channel, the high half the last. 0x52 scans 2
    // to 5, so position 15 is channel 2 + 15 % 4 = 5 and position 16 is 2 again. Scan byte 0x11
    // leaves one channel a tick despite the same 0xF0.
    const Row rows[] = {
        {"ScanAllChannels", 0x15, 0xF0, 16, {0, 1, 2, 15, 0}},
        {"NoScan", 0x11, 0xF0, 1, {0, 0, 0, 0, 0}},
        {"ScanTwoToFive", 0x15, 0x52, 4, {2, 3, 4, 5, 2}},
        {"PowerOnZeros", 0x00, 0x00, 1, {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        device::ConfigBlock config{};
        // Alternating ranges make channels 0 and 15 differ, so the checks below notice ranges that
        // are all filled alike.
        for (size_t channel = 0; channel < 16; ++channel)
            config[channel] = channel % 2 == 0 ? device::BipolarRange : device::UnipolarRange;
        config[17] = row.scanByte;
        config[18] = row.channelsByte;
        const StreamDescription stream = StreamDescription::Of(config, false, ":AUTO:");
        EXPECT_EQ(stream.ChannelsPerTick(), row.perTick) << row.name;
        std::vector<uint32_t> channels;
        for (uint64_t position : {0, 1, 2, 15, 16})
            channels.push_back(stream.ChannelAt(position));
        EXPECT_EQ(channels, row.channels) << row.name;
        EXPECT_EQ(stream.ranges[0], device::BipolarRange) << row.name;
        EXPECT_EQ(stream.ranges[15], device::UnipolarRange) << row.name;
        EXPECT_FALSE(stream.configKnown) << row.name;
        EXPECT_EQ(stream.calibration, ":AUTO:") << row.name;
        EXPECT_EQ(stream.rateHz, 0.0) << row.name << ": not known before the start call";
    }
}

TEST(StreamDescription, BlockPeriodCountsTheChannelsOfATick)
{
    device::ConfigBlock config{};
    config[17] = 0x15;
    config[18] = 0xF0;
    StreamDescription stream = StreamDescription::Of(config, true, ":1TO1:");
    stream.rateHz = 1000;
    // 5120 words over 16 channels are 320 ticks, which take 0.32 s at 1000 Hz.
    EXPECT_DOUBLE_EQ(stream.BlockPeriod(5120).count(), 0.32);
    config[17] = 0x11;
    stream = StreamDescription::Of(config, true, ":1TO1:");
    // Of hands back a description with rate 0, so the rate must be set again. With one channel a
    // tick, 5120 words are 5120 ticks, or 5.12 s.
    stream.rateHz = 1000;
    EXPECT_DOUBLE_EQ(stream.BlockPeriod(5120).count(), 5.12);
}
