// The simulated board's physics, as pure functions: the rate divider, the
// input coding, the 16 signal sources of the bench set-up, the front-end
// errors, calibration tables and the synthesis of samples. Nothing here has
// state or takes a lock; the library object (library.h) owns all state and
// hands these functions what they need. See sim/README.md for the numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace veldox_sim::model {

inline constexpr double kBaseClockHz = 10'000'000.0;       // the counter's input clock
inline constexpr uint64_t kBaseClockHzInt = 10'000'000;
inline constexpr uint32_t kMinDivider = 2;                   // fastest clock: 5 MHz
inline constexpr uint32_t kMaxDivider = 0xFFFFFFFFu;         // slowest: about 0.00233 Hz
inline constexpr uint64_t kMaxSamplesPerSecond = 1'000'000;  // aggregate cap of the ADC
inline constexpr uint32_t kChannels = 16;
inline constexpr size_t kConfigBytes = 21;
inline constexpr size_t kTableWords = 65536;
inline constexpr size_t kTableBytes = kTableWords * 2;
inline constexpr uint64_t kDefaultSeed = 0x4B6F7276616E65ull;  // "Korvane" in ASCII

// Byte offsets and bits of the configuration block.
inline constexpr size_t kCalSelectorByte = 16;
inline constexpr size_t kScanByte = 17;
inline constexpr uint8_t kScanBit = 0x04;
inline constexpr size_t kChannelsByte = 18;

using Config = std::array<uint8_t, kConfigBytes>;

// Power-on configuration: what the panel's defaults send ("All Bi", "Scan").
Config DefaultConfig();

// True when bytes 0-15 are each 0 or 1 and byte 18 names a last channel
// (high nibble) not below the first (low nibble).
bool ValidConfig(const uint8_t* block);

// Which channels one clock tick converts.
struct ScanLayout {
    uint32_t firstChannel;
    uint32_t samplesPerTick;
};
ScanLayout Layout(const Config& config);

// The clock: 10 MHz divided by a whole number in [kMinDivider, kMaxDivider].
struct Clock {
    uint32_t divider;
    double hz;  // kBaseClockHz / divider
};
// The makeable rate nearest to hz. Precondition: hz finite and > 0.
Clock RoundRate(double hz);
Clock ClockOf(uint32_t divider);
// True when `samplesPerTick` samples per tick at this divider stay within
// kMaxSamplesPerSecond.
bool WithinAggregateCap(uint32_t divider, uint32_t samplesPerTick);

enum Range : uint32_t { Unipolar = 0, Bipolar = 1 };
inline Range RangeOf(const Config& config, uint32_t channel)
{
    return (config[channel] & 1) ? Bipolar : Unipolar;
}
// Code of an ideal converter for `volts`, unrounded and unclipped:
// unipolar 0..10 V -> volts * 6553.6; bipolar -10..+10 V -> 32768 + volts * 3276.8.
double IdealCode(Range range, double volts);
inline double CenterCode(Range range) { return range == Bipolar ? 32768.0 : 0.0; }

// Offset (in LSB) and gain (1 + error) of one channel's front end in one
// range, applied about the range's centre code (0 unipolar, 0x8000 bipolar).
struct FrontEndError {
    double offsetLsb;
    double gain;
};
using BoardErrors = std::array<std::array<FrontEndError, kChannels>, 2>;  // [range][channel]
BoardErrors MakeErrors(uint64_t seed, uint32_t board);

// A calibration table: 65536 words, raw code -> delivered code. A null
// pointer stands for the identity table.
using CalTable = std::vector<uint16_t>;
using CalTablePtr = std::shared_ptr<const CalTable>;
using CalSet = std::array<CalTablePtr, 2 * kChannels>;  // [range * 16 + channel]
inline size_t CalIndex(Range range, uint32_t channel) { return range * kChannels + channel; }
// The table that removes `error` (what ":AUTO:" loads).
CalTablePtr CorrectionTable(Range range, const FrontEndError& error);

// The voltage at the input of `channel` at clock tick `tick` (time
// tick * divider / 10 MHz), without the converter's noise and errors.
double SignalVolts(uint64_t seed, uint32_t board, uint32_t channel, uint64_t tick, uint32_t divider);

// One period of SignalVolts for each channel whose source repeats after a
// whole number of ticks at a divider: every source is periodic but the noise
// channel, and a lookup costs far less than its sines and exponentials.
// A channel with no entries (noise, or a period over kMaxCachedPeriod
// ticks) is computed sample by sample.
struct SignalPeriods {
    static constexpr uint64_t kMaxCachedPeriod = 8192;
    uint32_t divider = 0;
    std::array<std::vector<double>, kChannels> volts;
};
// The periods at `divider`: computed with SignalVolts, so a lookup returns
// exactly the value it would.
std::shared_ptr<const SignalPeriods> MakeSignalPeriods(uint64_t seed, uint32_t board, uint32_t divider);
// Ticks after which SignalVolts of `channel` repeats at `divider`; 0 for
// the noise channel, which never does.
uint64_t SignalPeriodTicks(uint32_t channel, uint32_t divider);

// Everything the synthesis needs, copied from the board at one moment.
struct SynthInput {
    Config config = DefaultConfig();
    CalSet tables{};
    BoardErrors errors{};
    uint32_t divider = 1000;
    uint64_t seed = kDefaultSeed;
    uint32_t board = 0;
    // The stream's SignalPeriods at `divider`, or none: then every sample's
    // SignalVolts is computed.
    const SignalPeriods* periods = nullptr;
};
// Samples firstSample .. firstSample + words - 1 of a stream of this board:
// sample p is channel first + p % samplesPerTick at tick p / samplesPerTick.
void Synthesize(const SynthInput& in, uint64_t firstSample, uint16_t* out, size_t words);

// Time in nanoseconds from the start of a stream until `samples` samples are
// converted, and the number of samples converted after `ns` nanoseconds.
uint64_t NanosecondsForSamples(uint64_t samples, uint32_t divider, uint32_t samplesPerTick);
uint64_t SamplesAfterNanoseconds(uint64_t ns, uint32_t divider, uint32_t samplesPerTick);

}  // namespace veldox_sim::model
