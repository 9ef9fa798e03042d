// What a view of the channels needs to know of a stream: the clock rate,
// whether the board scans all 16 channels, and each channel's input range.
// Pure value type and functions, below every view (the live window and a
// recording's review alike); any thread.
#pragma once

#include "device/StreamDescription.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace device {

enum class Range : uint8_t {
    Unipolar = 0,  // 0 to 10 V
    Bipolar = 1,   // -10 to +10 V
};

// Configuration block bytes that the layout reads.
constexpr size_t ScanSettingByte = 17;
constexpr uint8_t ScanAllChannels = 0x15;
constexpr uint8_t ChannelZeroOnly = 0x11;

struct StreamLayout {
    double rateHz = 0;       // clock ticks per second; each tick converts one scan
    bool scan = true;        // true: words cycle through channels 0..15; false: every word is channel 0
    std::array<Range, ChannelCount> ranges{};
    bool rangesKnown = false;  // false: values are shown as codes

    // From a configuration block as sent to the board (ranges in bytes
    // 0..15, scan setting in byte 17). A block not known to be the board's
    // (none sent since power-on or a re-enumeration), or shorter than 18
    // bytes, leaves the ranges unknown and the scan on: the board's power-on
    // configuration scans every channel.
    static StreamLayout FromConfig(const uint8_t* config, size_t size, double rateHz, bool configKnown);

    int Channels() const { return scan ? ChannelCount : 1; }
    // Samples of one channel per second.
    double ChannelRateHz() const { return rateHz; }
};

// The channel of the word at `position` in a block (positions restart at 0
// with every block).
constexpr int ChannelOfWord(bool scan, uint32_t position)
{
    return scan ? int(position % uint32_t(ChannelCount)) : 0;
}

// How many of a block's `count` words belong to `channel`.
constexpr uint32_t WordsOfChannel(bool scan, uint32_t count, int channel)
{
    if (!scan)
        return channel == 0 ? count : 0;
    return count / uint32_t(ChannelCount) + (uint32_t(channel) < count % uint32_t(ChannelCount) ? 1 : 0);
}

// Volts per code and the volts of code 0: volts = code * scale + offset.
struct VoltScale {
    double scale;
    double offset;
};

// Taken from the stream description's conversion, the one place that says
// what a code is in volts.
constexpr VoltScale ScaleOf(Range range)
{
    const uint8_t byte = range == Range::Bipolar ? BipolarRange : UnipolarRange;
    return {Volts(1, byte) - Volts(0, byte), Volts(0, byte)};
}

constexpr double CodeToVolts(Range range, uint16_t code)
{
    return Volts(code, range == Range::Bipolar ? BipolarRange : UnipolarRange);
}

}  // namespace device
