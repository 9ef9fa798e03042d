// Per-channel traces of a stream: the min-max envelope and statistics of
// each pixel column, kept in a roll-mode ring of column buckets for the span
// shown, and a bounded history of raw codes from which another zoom is
// bucketed again. Window thread (or one worker) only.
//
// Column k of a channel holds its samples from ceil(k * samplesPerColumn)
// up to the next column's first, counted from the stream's first sample
// (skipped samples included), so appending only changes the newest column
// and adds new ones. A column need not hold a whole number of samples (a
// span's samples over the plot's pixels seldom divide): the columns stand
// where the stream puts them, so the picture of any span scrolls.
//
// A gap (samples skipped, or passed over while paused) moves time on and is
// remembered as such: the history keeps what came before it, and no query
// counts or returns a sample of the gap, whose places in the history hold
// older codes.
#pragma once

#include "channels/Stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace channels {

// Where the columns of a channel's samples stand: column k starts at
// sample ceil(k * samplesPerColumn), with samplesPerColumn (at least 1) in
// 1/65,536 of a sample, so that every place is exact integer arithmetic.
class ColumnGrid {
public:
    static constexpr uint64_t One = uint64_t(1) << 16;

    explicit ColumnGrid(double samplesPerColumn = 1)
        : perColumn_(uint64_t(std::llround(std::clamp(samplesPerColumn, 1.0, 1e12) * double(One))))
    {
    }
    double SamplesPerColumn() const { return double(perColumn_) / double(One); }
    bool OnePerColumn() const { return perColumn_ == One; }
    // The first sample of `column`.
    uint64_t Start(uint64_t column) const
    {
        return uint64_t((static_cast<unsigned __int128>(column) * perColumn_ + (One - 1)) >> 16);
    }
    // The column that holds `sample`.
    uint64_t ColumnOf(uint64_t sample) const
    {
        return uint64_t((static_cast<unsigned __int128>(sample) << 16) / perColumn_);
    }
    bool operator==(const ColumnGrid&) const = default;

private:
    uint64_t perColumn_;
};

class Traces {
public:
    // historySamples: raw codes kept per channel (rounded up to a power of
    // two; 0 keeps none, and SetZoom then has only the columns it has).
    Traces(const StreamLayout& layout, uint64_t historySamples, double samplesPerColumn, size_t columns);

    const StreamLayout& Layout() const { return layout_; }

    // One block's words in order, as up to two pieces (a FedBlock's).
    void AppendBlock(std::span<const uint16_t> first, std::span<const uint16_t> second = {});
    // Samples the feed skipped: `blocks` blocks of `words` words in all.
    // Time moves on by them, as a gap: what the history held before it
    // stays.
    void Skip(uint64_t words, uint64_t blocks);

    // Another zoom: the columns are bucketed again from the raw history;
    // columns older than the history stay empty.
    void SetZoom(double samplesPerColumn, size_t columns);
    double SamplesPerColumn() const { return grid_.SamplesPerColumn(); }
    const ColumnGrid& Grid() const { return grid_; }
    size_t Columns() const { return columnCount_; }

    // Samples of `channel` so far, skipped ones included.
    uint64_t End(int channel) const { return channels_[size_t(channel)].end; }
    // The column holding the newest sample (0 before any).
    uint64_t NewestColumn(int channel) const;
    // The newest column of any channel: where every channel's columns are
    // placed from (a channel a few samples behind, in a block that ended
    // within a scan, ends a column short of it).
    uint64_t NewestColumnOfAll() const;
    // Column `column` of `channel`: empty when it is not in the ring.
    const Bucket& Column(int channel, uint64_t column) const;
    // The columns firstColumn..lastColumn merged.
    Bucket Combine(int channel, uint64_t firstColumn, uint64_t lastColumn) const;
    uint16_t LastCode(int channel) const { return channels_[size_t(channel)].lastCode; }

    // Raw history: the samples [HistoryBegin, End) of a channel but its
    // gaps' (ForEachHeldRun, Held).
    uint64_t HistoryBegin(int channel) const;
    uint16_t HistoryAt(int channel, uint64_t sample) const
    {
        return channels_[size_t(channel)].history[sample & historyMask_];
    }
    // Calls use(first, end) for each run of samples of [first, end) that the
    // history holds, oldest first, the gaps left out.
    template <typename Use>
    void ForEachHeldRun(int channel, uint64_t first, uint64_t end, Use&& use) const;
    // Whether the history holds `sample` (it is not in a gap).
    bool Held(int channel, uint64_t sample) const;
    // Gaps remembered per channel: more within the history (a window that
    // falls behind 27 times a second for over two minutes) let the history
    // before the oldest go.
    static constexpr size_t GapCapacity = 4096;

    // Statistics over the newest Columns() columns.
    Statistics SpanStatistics(int channel) const;

    // From the raw history (History.cpp): the samples [first, end) that it
    // still holds, merged into one bucket.
    Bucket HistoryBucket(int channel, uint64_t first, uint64_t end) const;
    // Statistics of the samples [first, end) that the history holds; `last`
    // is the newest of them.
    Statistics HistoryStatistics(int channel, uint64_t first, uint64_t end) const;
    // Columns of any window: column k of `out` holds the samples from
    // floor(firstSample + k * samplesPerColumn) up to the next column's
    // first, as far as the history holds them (the rest stay empty).
    void WindowColumns(int channel, double firstSample, double samplesPerColumn, std::span<Bucket> out) const;
    // The value of the sample nearest `sample`, in volts (codes when the
    // ranges are unknown); none when the history does not hold it.
    std::optional<double> ValueAt(int channel, double sample) const;
    VoltScale ScaleOfChannel(int channel) const;

private:
    // Samples [begin, end) of a channel that time passed over.
    struct Gap {
        uint64_t begin = 0;
        uint64_t end = 0;
    };
    struct Channel {
        std::unique_ptr<uint16_t[]> history;
        uint64_t end = 0;
        uint64_t historyBegin = 0;
        // The gaps within the history, oldest first: a ring of GapCapacity
        // from gapFirst, allocated with the channel (a skip allocates
        // nothing).
        std::unique_ptr<Gap[]> gaps;
        size_t gapFirst = 0;
        size_t gapCount = 0;
        uint64_t columnEnd = 0;  // first sample after the newest column
        uint64_t newestColumn = 0;  // the newest column (once columnEnd is not 0)
        size_t slot = 0;         // the newest column's place in the ring
        std::vector<Bucket> ring;
        uint16_t lastCode = 0;
    };

    void AppendWords(std::span<const uint16_t> words, uint32_t position);
    void AppendScans(const uint16_t* words, uint64_t scans);
    void AppendScalar(Channel& channel, uint16_t code);
    // Every channel's newest column ends at its newest sample, all at the
    // same one: the next scan opens a column in each.
    bool ColumnsAtEnd() const;
    void AppendScanColumns(const uint16_t* words, uint64_t scans);
    // Moves `channel` to the column of sample `sample`, clearing the
    // columns it passes.
    void OpenColumnOf(Channel& channel, uint64_t sample);
    Bucket& Newest(Channel& channel) { return channel.ring[channel.slot]; }
    bool ScansAligned() const;
    const Gap& GapAt(const Channel& channel, size_t index) const
    {
        return channel.gaps[(channel.gapFirst + index) % GapCapacity];
    }
    // The first of the channel's gaps that ends after `sample`.
    size_t FirstGapAfter(const Channel& channel, uint64_t sample) const;
    void AddGap(int channel, uint64_t begin, uint64_t end);

    StreamLayout layout_;
    uint64_t historyMask_ = 0;
    bool keepHistory_ = false;
    ColumnGrid grid_;
    size_t columnCount_;
    std::array<Channel, ChannelCount> channels_;
};

template <typename Use>
void Traces::ForEachHeldRun(int channel, uint64_t first, uint64_t end, Use&& use) const
{
    const Channel& c = channels_[size_t(channel)];
    first = std::max(first, HistoryBegin(channel));
    end = std::min(end, c.end);
    for (size_t k = FirstGapAfter(c, first); first < end && k < c.gapCount; ++k) {
        const Gap& gap = GapAt(c, k);
        if (gap.begin >= end)
            break;
        if (gap.begin > first)
            use(first, gap.begin);
        first = std::max(first, gap.end);
    }
    if (first < end)
        use(first, end);
}

// The zoom of a roll-mode span (clamped to 1 ms .. 60 s) over `pixels`
// columns at the layout's rate: samples per column, at least 1.
double SamplesPerColumnFor(double spanSeconds, double channelRateHz, int pixels);

}  // namespace channels
