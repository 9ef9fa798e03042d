// Queries of the raw history: any window's columns, statistics between two
// samples and the value at a time, for a view that is not the roll-mode
// ring's (zoomed or panned while paused, or between cursors). Each reads
// the runs the history holds between its gaps.
#include "channels/Envelope.h"

#include <algorithm>
#include <cmath>

namespace channels {

namespace {

// One contiguous piece of the history into `bucket`.
void AddRun(const uint16_t* codes, size_t count, Bucket& bucket)
{
    if (count == 0)
        return;
    uint16_t low = bucket.min;
    uint16_t high = bucket.max;
    uint64_t sum = 0;
    uint64_t squares = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint16_t code = codes[k];
        low = std::min(low, code);
        high = std::max(high, code);
        sum += code;
        squares += uint64_t(uint32_t(code) * code);
    }
    bucket.count += uint32_t(count);
    bucket.min = low;
    bucket.max = high;
    bucket.sum += sum;
    bucket.sumSquares += squares;
}

}  // namespace

VoltScale Traces::ScaleOfChannel(int channel) const
{
    return layout_.rangesKnown ? ScaleOf(layout_.ranges[size_t(channel)]) : VoltScale{1.0, 0.0};
}

Bucket Traces::HistoryBucket(int channel, uint64_t first, uint64_t end) const
{
    Bucket bucket;
    const uint16_t* history = channels_[size_t(channel)].history.get();
    const uint64_t capacity = historyMask_ + 1;
    ForEachHeldRun(channel, first, end, [&](uint64_t from, uint64_t to) {
        while (from < to) {
            const size_t slot = size_t(from & historyMask_);
            const uint64_t run = std::min<uint64_t>({to - from, capacity - slot, UINT32_MAX / 2});
            AddRun(history + slot, size_t(run), bucket);
            from += run;
        }
    });
    return bucket;
}

Statistics Traces::HistoryStatistics(int channel, uint64_t first, uint64_t end) const
{
    const Bucket bucket = HistoryBucket(channel, first, end);
    uint64_t newest = 0;  // after the newest sample held
    ForEachHeldRun(channel, first, end, [&newest](uint64_t, uint64_t to) { newest = to; });
    const uint16_t last = bucket.Empty() ? 0 : HistoryAt(channel, newest - 1);
    return StatisticsOf(bucket, last, ScaleOfChannel(channel), layout_.rangesKnown);
}

void Traces::WindowColumns(int channel, double firstSample, double samplesPerColumn, std::span<Bucket> out) const
{
    const uint64_t begin = HistoryBegin(channel);
    const uint64_t end = End(channel);
    auto sampleAt = [&](size_t column) {
        const double at = std::floor(firstSample + double(column) * samplesPerColumn);
        return uint64_t(std::clamp(at, double(begin), double(end)));
    };
    uint64_t from = sampleAt(0);
    for (size_t k = 0; k < out.size(); ++k) {
        const uint64_t to = sampleAt(k + 1);
        out[k] = HistoryBucket(channel, from, to);
        from = to;
    }
}

std::optional<double> Traces::ValueAt(int channel, double sample) const
{
    if (!(sample >= 0))
        return std::nullopt;
    const uint64_t nearest = uint64_t(std::llround(sample));
    if (!Held(channel, nearest))
        return std::nullopt;
    const VoltScale scale = ScaleOfChannel(channel);
    return HistoryAt(channel, nearest) * scale.scale + scale.offset;
}

}  // namespace channels
