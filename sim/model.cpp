#include "model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <numbers>

namespace veldox_sim::model {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Noise and errors come from a counter-based hash, so any sample of any
// stream can be computed on its own: a block is the same whether it is
// delivered in real time, stepped on the virtual clock or synthesized.
uint64_t Mix(uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

enum Domain : uint64_t { kAdcNoise = 1, kSourceNoise = 2, kFrontEnd = 3 };

uint64_t Key(uint64_t seed, uint32_t board, Domain domain, uint32_t channel)
{
    return Mix(Mix(seed) ^ (uint64_t{board} << 16 | uint64_t{domain} << 8 | channel));
}

// Sum of four uniform variables in [-0.5, 0.5): mean 0, standard deviation
// sqrt(1/3) = 0.577, bounded by +-2. Close enough to Gaussian for a scope.
constexpr double kIrwinHallSigma = 0.5773502691896258;
double IrwinHall4(uint64_t h)
{
    // The four 16-bit fields summed as integers: the same double as summing
    // each over 65536, as every partial sum is exact.
    const uint64_t sum = (h & 0xFFFF) + ((h >> 16) & 0xFFFF) + ((h >> 32) & 0xFFFF) + (h >> 48);
    return static_cast<double>(sum) / 65536.0 - 2.0;
}

// Fraction of a period elapsed at `tick` for a source of `hz` (whole hertz),
// computed exactly in integers so the phase never loses precision, however
// long the stream runs.
double Phase(uint32_t hz, uint64_t tick, uint32_t divider)
{
    const unsigned __int128 cycles10M = static_cast<unsigned __int128>(hz) * tick * divider;
    return static_cast<double>(static_cast<uint64_t>(cycles10M % kBaseClockHzInt)) / kBaseClockHz;
}

double Sine(uint32_t hz, uint64_t tick, uint32_t divider)
{
    return std::sin(kTwoPi * Phase(hz, tick, divider));
}

// A 100 Hz, +-6 V square wave seen through an RC low-pass of 1 ms, in its
// periodic steady state: each half period charges from -A towards +6 V (or
// from +A towards -6 V), A = 6 tanh(T / 4 tau).
double RcResponse(uint64_t tick, uint32_t divider)
{
    constexpr double kAmplitude = 6.0, kTau = 1e-3, kHalf = 5e-3;
    const double a = kAmplitude * std::tanh(kHalf / (2.0 * kTau));
    const double x = Phase(100, tick, divider);
    const bool high = x < 0.5;
    const double t = (high ? x : x - 0.5) * 2.0 * kHalf;
    const double decay = (kAmplitude + a) * std::exp(-t / kTau);
    return high ? kAmplitude - decay : -kAmplitude + decay;
}

uint16_t ClampCode(double code)
{
    if (!(code > 0.0)) return 0;
    if (code >= 65535.0) return 65535;
    // std::lround for 0 < code < 65535 without its library call: the whole
    // part and the fraction are exact, halves round up (away from zero).
    const auto whole = static_cast<uint32_t>(code);
    return static_cast<uint16_t>(whole + (code - whole >= 0.5 ? 1 : 0));
}

// Ticks after which Phase(hz, tick, divider) repeats: hz * divider * period
// is the first multiple of the 10 MHz base clock.
uint64_t PhasePeriod(uint32_t hz, uint32_t divider)
{
    return kBaseClockHzInt / std::gcd(kBaseClockHzInt, uint64_t{hz} * divider);
}

}  // namespace

Config DefaultConfig()
{
    Config c{};
    for (uint32_t ch = 0; ch < kChannels; ++ch) c[ch] = 1;
    c[kCalSelectorByte] = 0x00;
    c[kScanByte] = 0x15;
    c[kChannelsByte] = 0xF0;
    return c;
}

bool ValidConfig(const uint8_t* block)
{
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (block[ch] > 1) return false;
    }
    return (block[kChannelsByte] >> 4) >= (block[kChannelsByte] & 0x0F);
}

ScanLayout Layout(const Config& config)
{
    const uint32_t first = config[kChannelsByte] & 0x0F;
    const uint32_t last = config[kChannelsByte] >> 4;
    if (!(config[kScanByte] & kScanBit) || last < first) return {first, 1};
    return {first, last - first + 1};
}

Clock ClockOf(uint32_t divider) { return {divider, kBaseClockHz / divider}; }

Clock RoundRate(double hz)
{
    const double exact = kBaseClockHz / hz;
    if (!(exact < static_cast<double>(kMaxDivider))) return ClockOf(kMaxDivider);
    const uint64_t below = static_cast<uint64_t>(std::floor(exact));
    if (below < kMinDivider) return ClockOf(kMinDivider);
    const uint64_t above = below + 1;
    if (above > kMaxDivider) return ClockOf(static_cast<uint32_t>(below));
    const double errBelow = std::fabs(kBaseClockHz / static_cast<double>(below) - hz);
    const double errAbove = std::fabs(kBaseClockHz / static_cast<double>(above) - hz);
    return ClockOf(static_cast<uint32_t>(errBelow <= errAbove ? below : above));
}

bool WithinAggregateCap(uint32_t divider, uint32_t samplesPerTick)
{
    // 10 MHz / divider * samplesPerTick <= 1 MHz, in integers.
    return uint64_t{samplesPerTick} * (kBaseClockHzInt / kMaxSamplesPerSecond) <= divider;
}

double IdealCode(Range range, double volts)
{
    return range == Bipolar ? 32768.0 + volts * (65536.0 / 20.0) : volts * (65536.0 / 10.0);
}

BoardErrors MakeErrors(uint64_t seed, uint32_t board)
{
    BoardErrors errors{};
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t ch = 0; ch < kChannels; ++ch) {
            const uint64_t h = Mix(Key(seed, board, kFrontEnd, ch) ^ r);
            const double magnitude = 6.0 + 34.0 * static_cast<double>(h & 0xFFFF) / 65535.0;
            // The unipolar range keeps a small positive offset, as such
            // front ends are trimmed to, so 0 V still reads inside the range.
            const double sign = (r == Bipolar && ((h >> 16) & 1)) ? -1.0 : 1.0;
            const double gainError = (static_cast<double>((h >> 32) & 0xFFFF) / 65535.0 * 2.0 - 1.0) * 0.004;
            errors[r][ch] = {sign * magnitude, 1.0 + gainError};
        }
    }
    return errors;
}

CalTablePtr CorrectionTable(Range range, const FrontEndError& error)
{
    auto table = std::make_shared<CalTable>(kTableWords);
    const double center = CenterCode(range);
    for (size_t raw = 0; raw < kTableWords; ++raw) {
        (*table)[raw] = ClampCode(center + (static_cast<double>(raw) - error.offsetLsb - center) / error.gain);
    }
    return table;
}

double SignalVolts(uint64_t seed, uint32_t board, uint32_t channel, uint64_t tick, uint32_t divider)
{
    switch (channel) {
    case 0: return 8.0 * Sine(400, tick, divider);
    case 1: return Phase(500, tick, divider) < 0.5 ? 4.0 : -4.0;
    case 2: {
        const double x = Phase(300, tick, divider);
        return 7.0 * (x < 0.5 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x);
    }
    case 3: return -9.0 + 18.0 * Phase(350, tick, divider);
    case 4: return 5.0;
    case 5: return 0.0;
    case 6: return -2.5;
    case 7: return 12.5 * Sine(250, tick, divider);
    case 8: return 2.0 / kIrwinHallSigma * IrwinHall4(Mix(Key(seed, board, kSourceNoise, channel) ^ tick));
    case 9: return 6.0 + 2.0 * Sine(1000, tick, divider);
    case 10: return Phase(625, tick, divider) < 0.2 ? 9.0 : 0.0;
    case 11: return 3.0 * Sine(200, tick, divider) + 2.0 * Sine(1700, tick, divider);
    case 12: return RcResponse(tick, divider);
    case 13: return 9.0 * Sine(50, tick, divider);
    case 14: return 7.0 * std::fabs(Sine(150, tick, divider));
    case 15: return -8.8 + 1.1 * std::floor(16.0 * Phase(125, tick, divider));
    default: return 0.0;
    }
}

uint64_t SignalPeriodTicks(uint32_t channel, uint32_t divider)
{
    // The source frequencies of SignalVolts, channel by channel.
    switch (channel) {
    case 0: return PhasePeriod(400, divider);
    case 1: return PhasePeriod(500, divider);
    case 2: return PhasePeriod(300, divider);
    case 3: return PhasePeriod(350, divider);
    case 4: case 5: case 6: return 1;
    case 7: return PhasePeriod(250, divider);
    case 9: return PhasePeriod(1000, divider);
    case 10: return PhasePeriod(625, divider);
    case 11: return std::lcm(PhasePeriod(200, divider), PhasePeriod(1700, divider));
    case 12: return PhasePeriod(100, divider);
    case 13: return PhasePeriod(50, divider);
    case 14: return PhasePeriod(150, divider);
    case 15: return PhasePeriod(125, divider);
    default: return 0;
    }
}

std::shared_ptr<const SignalPeriods> MakeSignalPeriods(uint64_t seed, uint32_t board, uint32_t divider)
{
    auto periods = std::make_shared<SignalPeriods>();
    periods->divider = divider;
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        const uint64_t ticks = SignalPeriodTicks(ch, divider);
        if (ticks == 0 || ticks > SignalPeriods::kMaxCachedPeriod) continue;
        std::vector<double>& volts = periods->volts[ch];
        volts.resize(ticks);
        for (uint64_t tick = 0; tick < ticks; ++tick) volts[tick] = SignalVolts(seed, board, ch, tick, divider);
    }
    return periods;
}

void Synthesize(const SynthInput& in, uint64_t firstSample, uint16_t* out, size_t words)
{
    constexpr double kAdcNoiseLsb = 1.5;  // standard deviation of the converter's noise
    const ScanLayout layout = Layout(in.config);
    const uint32_t slots = layout.samplesPerTick;
    // The stream's source periods, when they were made at this divider.
    const SignalPeriods* periods = in.periods && in.periods->divider == in.divider ? in.periods : nullptr;
    const uint32_t firstSlot = static_cast<uint32_t>(firstSample % slots);
    const uint64_t firstTick = firstSample / slots;

    // Slot by slot, each through every tick of the block: what a slot needs
    // is looked up once per call, and its loop keeps it in registers.
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const size_t firstWord = (slot + slots - firstSlot) % slots;
        if (firstWord >= words) continue;
        uint64_t tick = firstTick + (slot < firstSlot ? 1 : 0);
        const uint32_t channel = layout.firstChannel + slot;
        const Range range = RangeOf(in.config, channel);
        const double center = CenterCode(range);
        const FrontEndError error = in.errors[range][channel];
        const uint64_t noiseKey = Key(in.seed, in.board, kAdcNoise, channel);
        const CalTable* table = in.tables[CalIndex(range, channel)].get();
        const uint16_t* correction = table ? table->data() : nullptr;
        const std::vector<double>* period = periods && !periods->volts[channel].empty() ? &periods->volts[channel] : nullptr;
        size_t periodIndex = period ? static_cast<size_t>(tick % period->size()) : 0;

        // One loop per kind of slot, so that none tests per sample what
        // holds for the whole block.
        const auto run = [&](auto sourceVolts, auto corrected) {
            for (size_t i = firstWord; i < words; i += slots, ++tick) {
                const double ideal = IdealCode(range, sourceVolts());
                const double noise = kAdcNoiseLsb / kIrwinHallSigma * IrwinHall4(Mix(noiseKey ^ tick));
                const uint16_t raw = ClampCode(center + (ideal - center) * error.gain + error.offsetLsb + noise);
                out[i] = corrected(raw);
            }
        };
        const auto fromPeriod = [&] {
            const double volts = (*period)[periodIndex];
            if (++periodIndex == period->size()) periodIndex = 0;
            return volts;
        };
        const auto computed = [&] { return SignalVolts(in.seed, in.board, channel, tick, in.divider); };
        const auto throughTable = [correction](uint16_t raw) { return correction[raw]; };
        const auto asRead = [](uint16_t raw) { return raw; };
        if (period && correction) run(fromPeriod, throughTable);
        else if (period) run(fromPeriod, asRead);
        else if (correction) run(computed, throughTable);
        else run(computed, asRead);
    }
}

uint64_t NanosecondsForSamples(uint64_t samples, uint32_t divider, uint32_t samplesPerTick)
{
    const unsigned __int128 ns = static_cast<unsigned __int128>(samples) * divider * 100u / samplesPerTick;
    return ns > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                     : static_cast<uint64_t>(ns);
}

uint64_t SamplesAfterNanoseconds(uint64_t ns, uint32_t divider, uint32_t samplesPerTick)
{
    const unsigned __int128 samples =
        static_cast<unsigned __int128>(ns) * samplesPerTick / (static_cast<unsigned __int128>(divider) * 100u);
    return samples > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                          : static_cast<uint64_t>(samples);
}

}  // namespace veldox_sim::model
