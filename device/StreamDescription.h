// What a stream of the board is: its rate, the configuration block it runs
// with and what follows from that block (each channel's range, the channel
// of each word position), and the conversion of codes to volts. The panel,
// the recorder's /streams rows and korvane-record all take it from here.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace device {

inline constexpr size_t ConfigBlockLength = 21;
// One count of channels for every layer; an int, so that it compares with
// a channel number or a size alike.
inline constexpr int ChannelCount = 16;
using ConfigBlock = std::array<uint8_t, ConfigBlockLength>;

// A channel's range byte (bytes 0 to 15 of the configuration block): bit 0
// set is bipolar, -10 to +10 V; clear is unipolar, 0 to 10 V.
inline constexpr uint8_t UnipolarRange = 0;
inline constexpr uint8_t BipolarRange = 1;

constexpr double UnipolarVolts(uint16_t code) { return code / 6553.6; }
constexpr double BipolarVolts(uint16_t code) { return code / 3276.8 - 10.0; }
constexpr double Volts(uint16_t code, uint8_t range)
{
    return (range & 1) != 0 ? BipolarVolts(code) : UnipolarVolts(code);
}

struct StreamDescription {
    // Byte 16 selects the calibration tables, 17 holds the scan bit, 18 the
    // first channel (low nibble) and the last (high nibble).
    static constexpr size_t ScanByte = 17;
    static constexpr uint8_t ScanBit = 0x04;
    static constexpr size_t ChannelsByte = 18;

    double rateHz = 0;              // as the library wrote it back at the start (0: not known)
    ConfigBlock config{};           // the configuration block last sent
    std::array<uint8_t, ChannelCount> ranges{};  // per channel: UnipolarRange or BipolarRange
    // The board runs with `config` and `ranges`. False after a re-enumeration
    // put it back to its power-on configuration and nothing was sent since.
    bool configKnown = true;
    std::string calibration;        // the calibration last loaded ("unknown" when it cannot be told)

    // The description of a stream set up with `config`; its rate is not
    // known before the start call returns.
    static StreamDescription Of(const ConfigBlock& config, bool configKnown, std::string calibration)
    {
        StreamDescription stream;
        stream.config = config;
        for (size_t channel = 0; channel < ChannelCount; ++channel)
            stream.ranges[channel] = config[channel];
        stream.configKnown = configKnown;
        stream.calibration = std::move(calibration);
        return stream;
    }

    bool Scan() const { return (config[ScanByte] & ScanBit) != 0; }
    uint32_t FirstChannel() const { return config[ChannelsByte] & 0x0F; }
    uint32_t LastChannel() const { return config[ChannelsByte] >> 4; }
    // Channels converted per clock tick: the first to the last with the
    // scan bit, else the first alone.
    uint32_t ChannelsPerTick() const
    {
        return Scan() && LastChannel() >= FirstChannel() ? LastChannel() - FirstChannel() + 1 : 1;
    }
    // The channel of the word at `position` in the stream (or in a block,
    // whose words are a whole number of ticks).
    uint32_t ChannelAt(uint64_t position) const { return FirstChannel() + uint32_t(position % ChannelsPerTick()); }
    // The time the board takes to fill a block of `words` at this rate.
    std::chrono::duration<double> BlockPeriod(uint32_t words) const
    {
        return std::chrono::duration<double>(words / (rateHz * ChannelsPerTick()));
    }
};

}  // namespace device
