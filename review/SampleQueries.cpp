// Queries that read a channel's samples themselves: the samples of a span,
// exact statistics, the value at a time.
#include "review/Recording.h"

#include <algorithm>
#include <cmath>

namespace review {

namespace {

// A run of one channel's words into its bucket, the sums kept in locals:
// the loop is loads and adds.
void AddRun(device::Bucket& bucket, const uint16_t* words, uint64_t count, uint64_t stride)
{
    // Starting from the bucket's own extremes lets several runs add up in one bucket.
    uint32_t low = bucket.min;
    uint32_t high = bucket.max;
    uint64_t sum = 0;
    uint64_t squares = 0;
    for (uint64_t k = 0; k < count; ++k) {
        // The channels' words are interleaved: with a stride of 4, three samples are words 0, 4
        // and 8.
        const uint32_t code = words[k * stride];
        low = std::min(low, code);
        high = std::max(high, code);
        sum += code;
        // The product fits 32 bits even for the largest code: 65535 squared is 4294836225, just
        // below 2^32. Only the sum needs 64.
        squares += uint64_t(code * code);
    }
    bucket.count += uint32_t(count);
    bucket.min = uint16_t(low);
    bucket.max = uint16_t(high);
    bucket.sum += sum;
    bucket.sumSquares += squares;
}

}  // namespace

// Appends time and value pairs piece by piece, at most `limit` of them. Both vectors are emptied
// first, even when the arguments are refused; after a failed read they keep what was gathered
// before it.
void Recording::Samples(int channel, double fromSeconds, double toSeconds, size_t limit, std::vector<double>& seconds,
                        std::vector<double>& values)
{
    lastError_.clear();
    seconds.clear();
    values.clear();
    // Written as a negation so that a NaN bound is refused too.
    if (channel < 0 || channel >= device::ChannelCount || !(toSeconds > fromSeconds))
        return;
    for (const Piece& piece : timeLine_.Pieces()) {
        const Segment& segment = timeLine_.Segments()[piece.segment];
        // Spans are half open: a segment that ends at 5.0 has nothing for a query from 5.0.
        if (segment.endSeconds <= fromSeconds || segment.startSeconds >= toSeconds)
            continue;
        const StreamTime& stream = timeLine_.Streams()[piece.stream];
        const TickRange ticks = TicksOf(piece, channel, fromSeconds, toSeconds);
        const bool read = EachWord(piece, channel, ticks, [&](uint64_t tick, uint16_t code) {
            if (seconds.size() >= limit)
                return false;
            seconds.push_back(stream.TimeOf(tick));
            values.push_back(stream.Value(channel, code));
            return true;
        });
        // The size is tested as well, since a piece whose last word just fills the limit never has
        // a word refused.
        if (!read || seconds.size() >= limit)
            return;
    }
}

// Goes over the pieces twice, first to count the words, then to sum them. No value means refused
// arguments, too many words or a failed read; a span without samples gives empty statistics
// instead.
std::optional<device::Statistics> Recording::StatisticsOver(int channel, double fromSeconds, double toSeconds,
                                                              uint64_t limit)
{
    lastError_.clear();
    if (channel < 0 || channel >= device::ChannelCount || !(toSeconds > fromSeconds))
        return std::nullopt;
    // What would be read first: refused past `limit` words.
    uint64_t words = 0;
    for (const Piece& piece : timeLine_.Pieces()) {
        const Segment& segment = timeLine_.Segments()[piece.segment];
        if (segment.endSeconds <= fromSeconds || segment.startSeconds >= toSeconds)
            continue;
        const TickRange ticks = TicksOf(piece, channel, fromSeconds, toSeconds);
        // Counts the words of all channels in those ticks, not just the one asked for: 1000 ticks
        // of 4 channels are 4000 words.
        words += (ticks.end - ticks.first) * timeLine_.Streams()[piece.stream].channelsPerTick;
    }
    if (words > limit)
        return std::nullopt;
    // Codes of one conversion are summed exactly; streams of different
    // ranges meet in volts.
    struct Group {
        device::Bucket bucket;
        // Leaves codes as they are, for streams whose configuration is not known.
        device::VoltScale scale{1, 0};
        bool inVolts = false;
    };
    std::vector<Group> groups;
    double last = 0;
    for (const Piece& piece : timeLine_.Pieces()) {
        const Segment& segment = timeLine_.Segments()[piece.segment];
        if (segment.endSeconds <= fromSeconds || segment.startSeconds >= toSeconds)
            continue;
        const StreamTime& stream = timeLine_.Streams()[piece.stream];
        Group group;
        group.inVolts = stream.stream.configKnown;
        if (group.inVolts) {
            const uint8_t range = stream.stream.ranges[size_t(channel)];
            // The conversion is taken as a straight line through codes 0 and 1: if they gave -10
            // and -9.5 V, the scale would be 0.5 and the offset -10.
            group.scale = {device::Volts(1, range) - device::Volts(0, range), device::Volts(0, range)};
        }
        const TickRange ticks = TicksOf(piece, channel, fromSeconds, toSeconds);
        if (ticks.first >= ticks.end)
            continue;
        uint16_t lastCode = 0;
        if (!EachRun(piece, channel, ticks, [&](const uint16_t* words, uint64_t count, uint64_t stride) {
                AddRun(group.bucket, words, count, stride);
                // Relies on a run having at least one word; with none, count - 1 would wrap round.
                lastCode = words[(count - 1) * stride];
                return true;
            }))
            return std::nullopt;
        // Each piece overwrites it, so the last one with samples in the span decides.
        last = stream.Value(channel, lastCode);
        auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            // Comparing doubles exactly works here: equal ranges go through the same calculation
            // and give the same bits.
            return g.inVolts == group.inVolts && g.scale.scale == group.scale.scale && g.scale.offset == group.scale.offset;
        });
        if (same != groups.end())
            same->bucket.Merge(group.bucket);
        else
            groups.push_back(group);
    }
    if (groups.empty())
        return device::Statistics{};
    if (groups.size() == 1) {
        device::Statistics stats = device::StatisticsOf(groups[0].bucket, 0, groups[0].scale, groups[0].inVolts);
        stats.last = last;
        return stats;
    }
    // Mixed conversions: moments in volts from each group's exact sums.
    device::Statistics stats;
    stats.inVolts = std::all_of(groups.begin(), groups.end(), [](const Group& g) { return g.inVolts; });
    double n = 0, sum = 0, sumSquares = 0;
    stats.min = INFINITY;
    stats.max = -INFINITY;
    for (const Group& g : groups) {
        const double a = g.scale.scale, b = g.scale.offset, count = g.bucket.count;
        n += count;
        sum += a * double(g.bucket.sum) + b * count;
        // Expands the sum of (a * code + b) squared, so no sample is read again. Codes 1 and 3
        // with a = 2, b = 1 are 3 and 7 V: the sum is 2 * 4 + 2 = 10, the squares 40 + 16 + 2 =
        // 58.
        sumSquares += a * a * double(g.bucket.sumSquares) + 2 * a * b * double(g.bucket.sum) + b * b * count;
        // Both ends are converted because a negative scale would swap them.
        stats.min = std::min(stats.min, std::min(a * g.bucket.min + b, a * g.bucket.max + b));
        stats.max = std::max(stats.max, std::max(a * g.bucket.min + b, a * g.bucket.max + b));
    }
    stats.count = uint64_t(n);
    stats.last = last;
    stats.mean = sum / n;
    stats.peakToPeak = stats.max - stats.min;
    stats.rms = std::sqrt(std::max(0.0, sumSquares / n));
    // Rounding can leave a tiny negative variance, whose root would be NaN. For 3 and 7 V it is 58
    // / 2 - 25 = 4, a deviation of 2.
    stats.deviation = std::sqrt(std::max(0.0, sumSquares / n - stats.mean * stats.mean));
    stats.noiseLsb = stats.deviation / std::abs(groups.back().scale.scale);
    return stats;
}

// Gives the sample nearest in time, looked for only in the segment that holds `seconds`; a time in
// a gap has no value, rather than one from across it.
std::optional<double> Recording::ValueAt(int channel, double seconds)
{
    lastError_.clear();
    if (channel < 0 || channel >= device::ChannelCount)
        return std::nullopt;
    const auto& segments = timeLine_.Segments();
    const auto segment = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) {
        return s.startSeconds <= seconds && seconds < s.endSeconds;
    });
    if (segment == segments.end())
        return std::nullopt;
    const size_t index = size_t(segment - segments.begin());
    const Piece* best = nullptr;
    uint64_t bestTick = 0;
    double bestDistance = INFINITY;
    for (const Piece& piece : timeLine_.Pieces()) {
        if (piece.segment != index)
            continue;
        const StreamTime& stream = timeLine_.Streams()[piece.stream];
        const TickRange all = TicksOf(piece, channel, -INFINITY, INFINITY);
        if (all.first >= all.end)
            continue;
        // The first tick at or after the time; the nearest is this one or the one before. At 10 Hz
        // from 0, 0.26 s gives tick 3, which at 0.04 s away beats tick 2 at 0.06. The clamp keeps
        // it within the piece.
        const uint64_t near = std::clamp(stream.FirstTickFrom(seconds), all.first, all.end - 1);
        for (uint64_t tick : {near > all.first ? near - 1 : near, near}) {
            const double distance = std::abs(stream.TimeOf(tick) - seconds);
            // On a tie the earlier tick stays, as it is tried first.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = &piece;
                bestTick = tick;
            }
        }
    }
    if (!best)
        return std::nullopt;
    std::optional<double> value;
    // Reads a single tick and stops at its first word; if the read fails, `value` stays empty.
    EachWord(*best, channel, {bestTick, bestTick + 1}, [&](uint64_t, uint16_t code) {
        value = timeLine_.Streams()[best->stream].Value(channel, code);
        return false;
    });
    return value;
}

}  // namespace review
