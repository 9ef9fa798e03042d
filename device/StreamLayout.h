// What a view of the channels needs to know of a stream: the clock rate,
// the channels each tick converts, and each channel's input range.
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

struct StreamLayout {
    double rateHz = 0;       // clock ticks per second; each tick converts one word of each channel
    // The channels a tick converts: firstChannel, firstChannel + 1, ...,
    // one word each in that order (configuration bytes 17 and 18, read as
    // device::StreamDescription reads them).
    int firstChannel = 0;
    int channelsPerTick = ChannelCount;
    std::array<Range, ChannelCount> ranges{};
    bool rangesKnown = false;  // false: values are shown as codes

    // From a configuration block as sent to the board (ranges in bytes
    // 0..15, the scan bit in byte 17, the first and last channel in byte
    // 18). A block not known to be the board's (none sent since power-on or
    // a re-enumeration), or shorter than 19 bytes, leaves the ranges unknown
    // and every channel scanned: the board's power-on configuration.
    static StreamLayout FromConfig(const uint8_t* config, size_t size, double rateHz, bool configKnown);

    // The channels past the last one of a tick.
    constexpr int EndChannel() const { return firstChannel + channelsPerTick; }
    constexpr bool HasChannel(int channel) const { return channel >= firstChannel && channel < EndChannel(); }
    // Samples of one channel per second.
    double ChannelRateHz() const { return rateHz; }

    // The channel of the word at `position` in a block (positions restart
    // at 0 with every block: a block is a whole number of ticks).
    constexpr int ChannelOfWord(uint32_t position) const
    {
        return firstChannel + int(position % uint32_t(channelsPerTick));
    }
    // How many of a block's `count` words belong to `channel`.
    constexpr uint64_t WordsOfChannel(uint64_t count, int channel) const
    {
        if (!HasChannel(channel))
            return 0;
        const uint64_t place = uint64_t(channel - firstChannel);
        const uint64_t perTick = uint64_t(channelsPerTick);
        return count / perTick + (place < count % perTick ? 1 : 0);
    }
    bool operator==(const StreamLayout&) const = default;
};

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
