#include "channels/Envelope.h"
#include "channels/ScanReduction.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace channels {

Traces::Traces(const StreamLayout& layout, uint64_t historySamples, double samplesPerColumn, size_t columns)
    : layout_(layout),
      historyMask_(historySamples ? std::bit_ceil(historySamples) - 1 : 0),
      keepHistory_(historySamples != 0),
      grid_(samplesPerColumn),
      columnCount_(std::max<size_t>(columns, 1))
{
    for (Channel& channel : channels_) {
        if (keepHistory_) {
            channel.history = std::make_unique<uint16_t[]>(historyMask_ + 1);  // zeroed: every page touched
            channel.gaps = std::make_unique<Gap[]>(GapCapacity);
        }
        channel.ring.assign(columnCount_, Bucket{});
    }
}

uint64_t Traces::NewestColumn(int channel) const
{
    const Channel& c = channels_[size_t(channel)];
    // The newest sample's column is open: no division a call.
    return c.end == 0 ? 0 : c.newestColumn;
}

uint64_t Traces::NewestColumnOfAll() const
{
    uint64_t newest = 0;
    for (int c = layout_.firstChannel; c < layout_.EndChannel(); ++c)
        newest = std::max(newest, NewestColumn(c));
    return newest;
}

const Bucket& Traces::Column(int channel, uint64_t column) const
{
    static const Bucket empty;
    const Channel& c = channels_[size_t(channel)];
    if (c.columnEnd == 0)
        return empty;
    const uint64_t newest = c.newestColumn;
    if (column > newest || newest - column >= columnCount_)
        return empty;
    return c.ring[size_t(column % columnCount_)];
}

Bucket Traces::Combine(int channel, uint64_t firstColumn, uint64_t lastColumn) const
{
    // Only the columns the ring still holds, walked slot by slot: one
    // division for the span, not one a column.
    Bucket total;
    const Channel& c = channels_[size_t(channel)];
    if (c.columnEnd == 0 || firstColumn > lastColumn || firstColumn > c.newestColumn)
        return total;
    const uint64_t oldest = c.newestColumn + 1 >= columnCount_ ? c.newestColumn + 1 - columnCount_ : 0;
    firstColumn = std::max(firstColumn, oldest);
    lastColumn = std::min(lastColumn, c.newestColumn);
    size_t slot = size_t(firstColumn % columnCount_);
    for (uint64_t column = firstColumn; column <= lastColumn; ++column) {
        total.Merge(c.ring[slot]);
        slot = slot + 1 == columnCount_ ? 0 : slot + 1;
    }
    return total;
}

uint64_t Traces::HistoryBegin(int channel) const
{
    const Channel& c = channels_[size_t(channel)];
    if (!keepHistory_)
        return c.end;
    const uint64_t capacity = historyMask_ + 1;
    return std::max(c.historyBegin, c.end > capacity ? c.end - capacity : 0);
}

Statistics Traces::SpanStatistics(int channel) const
{
    const uint64_t newest = NewestColumn(channel);
    const uint64_t first = newest + 1 >= columnCount_ ? newest + 1 - columnCount_ : 0;
    const bool inVolts = layout_.rangesKnown;
    const VoltScale scale = inVolts ? ScaleOf(layout_.ranges[size_t(channel)]) : VoltScale{1.0, 0.0};
    return StatisticsOf(Combine(channel, first, newest), LastCode(channel), scale, inVolts);
}

void Traces::OpenColumnOf(Channel& channel, uint64_t sample)
{
    // Streaming opens the column after the newest: its bounds are two
    // multiplications, no division (a column may be a single sample).
    if (channel.columnEnd != 0 && sample >= channel.columnEnd && sample < grid_.Start(channel.newestColumn + 2)) {
        channel.slot = channel.slot + 1 == columnCount_ ? 0 : channel.slot + 1;
        channel.ring[channel.slot] = Bucket{};
        ++channel.newestColumn;
        channel.columnEnd = grid_.Start(channel.newestColumn + 1);
        return;
    }
    const uint64_t column = grid_.ColumnOf(sample);
    const uint64_t firstNew = grid_.ColumnOf(channel.columnEnd);
    // Columns passed over (a gap, or a ring's worth) start empty.
    const uint64_t clearFrom = std::max(firstNew, column + 1 > columnCount_ ? column + 1 - columnCount_ : 0);
    size_t slot = size_t(clearFrom % columnCount_);
    for (uint64_t k = clearFrom; k <= column; ++k) {
        channel.slot = slot;
        channel.ring[slot] = Bucket{};
        slot = slot + 1 == columnCount_ ? 0 : slot + 1;
    }
    channel.columnEnd = grid_.Start(column + 1);
    channel.newestColumn = column;
}

void Traces::AppendScalar(Channel& channel, uint16_t code)
{
    if (channel.end >= channel.columnEnd)
        OpenColumnOf(channel, channel.end);
    Newest(channel).Add(code);
    if (keepHistory_)
        channel.history[channel.end & historyMask_] = code;
    channel.lastCode = code;
    ++channel.end;
}

bool Traces::ScansAligned() const
{
    for (const Channel& channel : channels_)
        if (channel.end != channels_[0].end)
            return false;
    return true;
}

void Traces::AppendBlock(std::span<const uint16_t> first, std::span<const uint16_t> second)
{
    AppendWords(first, 0);
    AppendWords(second, uint32_t(first.size()));
}

void Traces::AppendWords(std::span<const uint16_t> words, uint32_t position)
{
    size_t index = 0;
    if (layout_.channelsPerTick == 1) {
        for (Channel& channel = channels_[size_t(layout_.firstChannel)]; index < words.size(); ++index)
            AppendScalar(channel, words[index]);
        return;
    }
    if (layout_.channelsPerTick != ChannelCount) {
        // Some of the channels: a word at a time.
        for (; index < words.size(); ++index)
            AppendScalar(channels_[size_t(layout_.ChannelOfWord(position + uint32_t(index)))], words[index]);
        return;
    }
    // Up to the next whole scan one word at a time; whole scans together
    // while every channel has the same count; the rest one at a time.
    for (; index < words.size() && (position + index) % ChannelCount != 0; ++index)
        AppendScalar(channels_[size_t((position + index) % ChannelCount)], words[index]);
    const uint64_t scans = (words.size() - index) / ChannelCount;
    if (scans > 0 && ScansAligned()) {
        AppendScans(words.data() + index, scans);
        index += scans * ChannelCount;
    }
    for (; index < words.size(); ++index)
        AppendScalar(channels_[size_t((position + index) % ChannelCount)], words[index]);
}

void Traces::AppendScans(const uint16_t* words, uint64_t scans)
{
    // Every channel is at the same sample, so the columns of all channels
    // end at the same scan: each run of scans within one column is reduced
    // a lane per channel (ReduceScans).
    if (grid_.OnePerColumn() && ColumnsAtEnd()) {
        AppendScanColumns(words, scans);
        return;
    }
    while (scans > 0) {
        const uint64_t start = channels_[0].end;
        if (start >= channels_[0].columnEnd) {
            // Aligned channels share their column and its place in the ring:
            // it is found once.
            OpenColumnOf(channels_[0], start);
            const uint64_t columnStart = grid_.Start(channels_[0].newestColumn);
            for (size_t c = 1; c < channels_.size(); ++c) {
                Channel& channel = channels_[c];
                if (channel.columnEnd == columnStart) {
                    channel.slot = channels_[0].slot;
                    channel.ring[channel.slot] = Bucket{};
                    channel.columnEnd = channels_[0].columnEnd;
                    channel.newestColumn = channels_[0].newestColumn;
                } else {
                    OpenColumnOf(channel, start);
                }
            }
        }
        // ReduceScans keeps its sums in 32 bits: at most 32,768 scans a run.
        const uint64_t run = std::min<uint64_t>({scans, channels_[0].columnEnd - start, 32768});

        if (run < 8) {
            // A column of a few samples (short spans): sample by sample is
            // cheaper than setting up the lanes.
            for (int c = 0; c < ChannelCount; ++c) {
                Channel& channel = channels_[size_t(c)];
                Bucket& bucket = Newest(channel);
                for (uint64_t s = 0; s < run; ++s) {
                    const uint16_t code = words[s * ChannelCount + size_t(c)];
                    bucket.Add(code);
                    if (keepHistory_)
                        channel.history[(start + s) & historyMask_] = code;
                }
                channel.lastCode = words[(run - 1) * ChannelCount + size_t(c)];
                channel.end = start + run;
            }
            words += run * ChannelCount;
            scans -= run;
            continue;
        }
        ScanTotals totals;
        ReduceScans(words, run, totals);
        if (keepHistory_) {
            for (int c = 0; c < ChannelCount; ++c) {
                uint16_t* history = channels_[size_t(c)].history.get();
                const uint16_t* source = words + c;
                for (uint64_t s = 0; s < run; ++s)
                    history[(start + s) & historyMask_] = source[s * ChannelCount];
            }
        }
        const uint16_t* lastScan = words + (run - 1) * ChannelCount;
        for (int c = 0; c < ChannelCount; ++c) {
            Channel& channel = channels_[size_t(c)];
            Bucket& bucket = Newest(channel);
            bucket.count += uint32_t(run);
            bucket.min = std::min(bucket.min, totals.low[c]);
            bucket.max = std::max(bucket.max, totals.high[c]);
            bucket.sum += totals.sum[c];
            bucket.sumSquares += totals.squares[c];
            channel.lastCode = lastScan[c];
            channel.end = start + run;
        }
        words += run * ChannelCount;
        scans -= run;
    }
}

bool Traces::ColumnsAtEnd() const
{
    for (const Channel& channel : channels_)
        if (channel.columnEnd == 0 || channel.columnEnd != channel.end || channel.end != channels_[0].end)
            return false;
    return true;
}

void Traces::AppendScanColumns(const uint16_t* words, uint64_t scans)
{
    // A sample a column (spans shorter than a pixel a sample): each sample
    // is a column of its own, written whole, channel by channel.
    const uint64_t start = channels_[0].end;
    for (int c = 0; c < ChannelCount; ++c) {
        Channel& channel = channels_[size_t(c)];
        size_t slot = channel.slot;
        const uint16_t* source = words + c;
        for (uint64_t s = 0; s < scans; ++s) {
            const uint16_t code = source[s * ChannelCount];
            slot = slot + 1 == columnCount_ ? 0 : slot + 1;
            channel.ring[slot] = Bucket{1, code, code, code, uint64_t(uint32_t(code) * code)};
            if (keepHistory_)
                channel.history[(start + s) & historyMask_] = code;
        }
        channel.slot = slot;
        channel.newestColumn += scans;
        channel.end = start + scans;
        channel.columnEnd = channel.end;
        channel.lastCode = source[(scans - 1) * ChannelCount];
    }
}

void Traces::Skip(uint64_t words, uint64_t blocks)
{
    if (words == 0)
        return;
    // The skipped blocks are taken to be of one length (a stream's blocks
    // are); otherwise the words are shared out as if they were one block.
    const bool sameLength = blocks > 0 && words % blocks == 0 && words / blocks <= UINT32_MAX;
    const uint64_t perBlock = sameLength ? words / blocks : words;
    const uint64_t times = sameLength ? blocks : 1;
    for (int c = layout_.firstChannel; c < layout_.EndChannel(); ++c) {
        Channel& channel = channels_[size_t(c)];
        const uint64_t samples = times * layout_.WordsOfChannel(perBlock, c);
        if (samples == 0)
            continue;
        channel.end += samples;
        AddGap(c, channel.end - samples, channel.end);
        if (channel.end > channel.columnEnd)
            OpenColumnOf(channel, channel.end - 1);
        // The newest column stays open for the samples after the gap; it
        // holds none of the gap.
    }
}

void Traces::AddGap(int index, uint64_t begin, uint64_t end)
{
    Channel& channel = channels_[size_t(index)];
    if (!keepHistory_)
        return;
    // Gaps the history has moved past are of no more use.
    const uint64_t held = HistoryBegin(index);
    while (channel.gapCount > 0 && GapAt(channel, 0).end <= held) {
        channel.gapFirst = (channel.gapFirst + 1) % GapCapacity;
        --channel.gapCount;
    }
    if (channel.gapCount > 0) {
        Gap& last = channel.gaps[(channel.gapFirst + channel.gapCount - 1) % GapCapacity];
        if (last.end == begin) {  // no sample between the two: one gap
            last.end = end;
            return;
        }
    }
    if (channel.gapCount == GapCapacity) {
        // The history up to the oldest gap's end goes with it.
        channel.historyBegin = std::max(channel.historyBegin, GapAt(channel, 0).end);
        channel.gapFirst = (channel.gapFirst + 1) % GapCapacity;
        --channel.gapCount;
    }
    channel.gaps[(channel.gapFirst + channel.gapCount) % GapCapacity] = {begin, end};
    ++channel.gapCount;
}

size_t Traces::FirstGapAfter(const Channel& channel, uint64_t sample) const
{
    size_t low = 0;
    size_t high = channel.gapCount;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (GapAt(channel, middle).end > sample)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

bool Traces::Held(int channel, uint64_t sample) const
{
    const Channel& c = channels_[size_t(channel)];
    if (sample < HistoryBegin(channel) || sample >= c.end)
        return false;
    const size_t gap = FirstGapAfter(c, sample);
    return gap == c.gapCount || GapAt(c, gap).begin > sample;
}

void Traces::SetZoom(double samplesPerColumn, size_t columns)
{
    grid_ = ColumnGrid(samplesPerColumn);
    columnCount_ = std::max<size_t>(columns, 1);
    for (int index = 0; index < ChannelCount; ++index) {
        Channel& channel = channels_[size_t(index)];
        channel.ring.assign(columnCount_, Bucket{});
        channel.columnEnd = 0;
        if (channel.end == 0)
            continue;
        const uint64_t newest = grid_.ColumnOf(channel.end - 1);
        const uint64_t first = newest + 1 >= columnCount_ ? newest + 1 - columnCount_ : 0;
        channel.columnEnd = grid_.Start(newest + 1);
        channel.newestColumn = newest;
        channel.slot = size_t(newest % columnCount_);
        ForEachHeldRun(index, grid_.Start(first), channel.end, [&](uint64_t from, uint64_t to) {
            // Column by column: a division for the run's first sample only.
            uint64_t column = grid_.ColumnOf(from);
            for (uint64_t sample = from; sample < to; ++column) {
                Bucket& bucket = channel.ring[size_t(column % columnCount_)];
                for (const uint64_t end = std::min(to, grid_.Start(column + 1)); sample < end; ++sample)
                    bucket.Add(channel.history[sample & historyMask_]);
            }
        });
    }
}

double SamplesPerColumnFor(double spanSeconds, double channelRateHz, int pixels)
{
    const double span = std::clamp(spanSeconds, 0.001, 60.0);
    return std::max(1.0, span * channelRateHz / std::max(pixels, 1));
}

}  // namespace channels
