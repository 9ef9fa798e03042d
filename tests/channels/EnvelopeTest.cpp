/*
 * Tests the per-channel columns and the sample history kept by Traces against results worked out
 * directly from the words sent. NoisyBlock or a fixed pattern makes the blocks, AppendBlock feeds
 * them in, and SamplesOf or a local list splits the same words by channel; buckets filled one
 * sample at a time from that list are then compared with the answers. Sample and column numbers
 * count from the first sample sent and run on through gaps and zoom changes, so both sides can be
 * indexed alike. The random generators have fixed seeds, so a failure repeats from run to run.
 */
#include "channels/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using channels::Bucket;
using channels::ChannelCount;
using channels::Range;
using channels::StreamLayout;
using channels::Traces;

// Every channel scanned, or `perTick` channels from `first`.
StreamLayout Layout(bool rangesKnown = true, int first = 0, int perTick = ChannelCount)
{
    StreamLayout layout;
    layout.rateHz = 10000;
    layout.firstChannel = first;
    layout.channelsPerTick = perTick;
    layout.rangesKnown = rangesKnown;
    // Ranges alternate so that tests in volts meet both conversions: even channels are unipolar,
    // odd ones bipolar.
    for (int c = 0; c < ChannelCount; ++c)
        layout.ranges[size_t(c)] = c % 2 ? Range::Bipolar : Range::Unipolar;
    return layout;
}

// A block of noisy words around a level per channel.
std::vector<uint16_t> NoisyBlock(std::mt19937& random, uint32_t count)
{
    // The level follows the word's place in its block, not its channel. With all 16 scanned the
    // two agree, from 1,000 on channel 0 to 61,000 on channel 15, and a noise of 40 codes stays
    // far from both ends of the code range. With one channel alone, its samples step through all
    // 16 levels.
    std::normal_distribution<double> noise(0, 40);
    std::vector<uint16_t> words(count);
    for (uint32_t k = 0; k < count; ++k)
        words[k] = uint16_t(std::clamp(1000.0 + 4000.0 * (k % 16) + noise(random), 0.0, 65535.0));
    return words;
}

// Every sample of every channel, in order, from the blocks as sent.
std::vector<std::vector<uint16_t>> SamplesOf(const std::vector<std::vector<uint16_t>>& blocks,
                                             const StreamLayout& layout = Layout())
{
    // The channel is taken from the position within each block, so every block starts again at the
    // layout's first channel. After a full scan's 37-word block, channels 0 to 4 have three more
    // samples and the rest two, which is why channels can end at different sample numbers.
    std::vector<std::vector<uint16_t>> samples(ChannelCount);
    for (const auto& block : blocks)
        for (uint32_t k = 0; k < block.size(); ++k)
            samples[size_t(layout.ChannelOfWord(k))].push_back(block[k]);
    return samples;
}

void ExpectSameBucket(const Bucket& got, const Bucket& want)
{
    EXPECT_EQ(got.count, want.count);
    // An empty bucket has no sample behind its min and max, so those are compared only when
    // something was counted.
    if (want.count == 0)
        return;
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.sum, want.sum);
    EXPECT_EQ(got.sumSquares, want.sumSquares);
}

// Each column of the ring against one computed from the samples alone.
void ExpectColumnsFromScratch(const Traces& traces, const std::vector<std::vector<uint16_t>>& samples)
{
    // Column k from sample ceil(k * perColumn): exact in doubles for the
    // tables' zooms, which are whole or binary fractions.
    const double perColumn = traces.SamplesPerColumn();
    // Sample s belongs to column floor(s / perColumn), so a column starts at the first whole
    // sample at or past its edge. At 3.75 a column, column 1 starts at ceil(3.75) = 4 and column 2
    // at ceil(7.5) = 8: column 1 holds samples 4 to 7.
    const auto start = [perColumn](uint64_t column) { return uint64_t(std::ceil(double(column) * perColumn)); };
    for (int c = 0; c < ChannelCount; ++c) {
        const auto& mine = samples[size_t(c)];
        ASSERT_EQ(traces.End(c), mine.size());
        // Channels outside the scan have no samples, and size() - 1 below would wrap around for
        // them.
        if (mine.empty())
            continue;
        const uint64_t newest = uint64_t(std::floor(double(mine.size() - 1) / perColumn));
        // The ring keeps the newest Columns() columns: with newest at 9 and 5 columns, those are 5
        // to 9. Until the ring has filled, the first is column 0; testing before subtracting keeps
        // the unsigned value from wrapping.
        const uint64_t first = newest + 1 >= traces.Columns() ? newest + 1 - traces.Columns() : 0;
        for (uint64_t column = first; column <= newest; ++column) {
            Bucket want;
            for (uint64_t s = start(column); s < std::min<uint64_t>(mine.size(), start(column + 1)); ++s)
                want.Add(mine[s]);
            SCOPED_TRACE(testing::Message() << "channel " << c << " column " << column);
            ExpectSameBucket(traces.Column(c, column), want);
        }
        // Just outside the kept columns, on either side, the answer must be an empty bucket and
        // not what another column left in the same place of the ring.
        EXPECT_TRUE(traces.Column(c, newest + 1).Empty());
        if (first > 0) {
            EXPECT_TRUE(traces.Column(c, first - 1).Empty());
        }
    }
}

TEST(Envelope, IncrementalColumnsEqualAComputationFromScratch)
{
    struct Row {
        const char* name;
        StreamLayout layout;
        double perColumn;
        size_t columns;
    };
    // With all channels scanned, a 5,120-word block brings 320 samples to each. At 1 a column, a
    // ring of 100 columns is thus passed more than three times within one append, while at 320 a
    // column each such block alone has the samples for one whole column.
    const Row rows[] = {
        {"scan, 7 a column", Layout(), 7, 500},
        {"scan, 3.75 a column (not whole samples)", Layout(), 3.75, 900},
        {"scan, 1.125 a column", Layout(), 1.125, 3000},
        {"scan, 1 a column", Layout(), 1, 2000},
        {"scan, 1 a column, ring shorter than a block", Layout(), 1, 100},
        {"scan, 320 a column (a block's scans)", Layout(), 320, 8},
        {"scan, ring shorter than the data", Layout(), 13, 5},
        {"channel 0 alone, 100 a column", Layout(true, 0, 1), 100, 300},
        {"channel 5 alone, 100 a column", Layout(true, 5, 1), 100, 300},
        {"channels 4 to 6, 9 a column", Layout(true, 4, 3), 9, 400},
    };
    // Whole blocks, blocks that end mid-scan, and single words.
    const uint32_t lengths[] = {5120, 37, 1, 16, 5120, 100, 15, 2048, 3};
    // The history of 65,536 samples outlasts the 21,676 words sent in a row, even when one channel
    // gets them all. The check after SetZoom relies on this, as it expects columns computed from
    // every sample.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 random(7);
        Traces traces(row.layout, 1 << 16, row.perColumn, row.columns);
        std::vector<std::vector<uint16_t>> blocks;
        for (uint32_t length : lengths)
            blocks.push_back(NoisyBlock(random, length));
        // The ends of the code range, where sums of squares are largest.
        blocks.push_back(std::vector<uint16_t>(4096, 0));
        // The square of 65535 is 4,294,836,225, just under 2^32, so a second such sample in a
        // column already takes the sum past 32 bits.
        blocks.push_back(std::vector<uint16_t>(4096, 65535));
        for (size_t k = 0; k < 64; ++k)
            blocks.push_back({0, 65535, 0, 65535, 32768, 32767, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65535});
        for (size_t k = 0; k < blocks.size(); ++k) {
            // Split where a ring would wrap: the block's position carries on.
            const auto& block = blocks[k];
            // A third of 5,120 is 1,706, which is 106 scans and 10 words, so the second part has
            // to go on at channel 10. A one-word block splits at 0 and gives an empty first part.
            const size_t split = block.size() / 3;
            traces.AppendBlock({block.data(), split}, {block.data() + split, block.size() - split});
        }
        ExpectColumnsFromScratch(traces, SamplesOf(blocks, row.layout));

        // The same columns bucketed again from the history at another zoom.
        traces.SetZoom(row.perColumn * 3 + 1, row.columns);
        ExpectColumnsFromScratch(traces, SamplesOf(blocks, row.layout));
    }
}

TEST(Envelope, ASingleSampleSpikeSurvivesEveryZoom)
{
    // Channel 5 has one sample at full scale, channel 9 one at zero, in a
    // flat signal; at every zoom exactly the column holding it shows it.
    constexpr uint64_t Scans = 20000;
    // The spike's column and its place in it change with the zoom: at 97 a column it falls in
    // column 127, which holds samples 12319 to 12415.
    constexpr uint64_t SpikeAt = 12345;
    std::vector<uint16_t> words(Scans * ChannelCount, 30000);
    words[SpikeAt * ChannelCount + 5] = 65535;
    words[SpikeAt * ChannelCount + 9] = 0;

    for (uint64_t perColumn : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(16), uint64_t(97), uint64_t(1000),
                               uint64_t(5120), Scans}) {
        SCOPED_TRACE(testing::Message() << perColumn << " samples a column");
        // Rounded up so that the ring holds the whole signal from column 0: 20,000 samples at 97 a
        // column need 207 columns, the last one partly filled.
        const size_t columns = size_t((Scans + perColumn - 1) / perColumn);
        // Built incrementally at this zoom, block by block.
        Traces incremental(Layout(), 0, perColumn, columns);
        // Steps of 5,120 words are whole scans, so each block starts at channel 0 as the layout
        // expects. The last block is shorter, 2,560 words.
        for (size_t at = 0; at < words.size(); at += 5120)
            incremental.AppendBlock({words.data() + at, std::min<size_t>(5120, words.size() - at)});
        // And bucketed again from the history after a zoom change.
        Traces rezoomed(Layout(), Scans, 50, 10);
        // At 50 a column the ring of 10 columns reaches back only 500 samples, far short of the
        // spike at 12345. After SetZoom the spike can therefore come only from the history.
        rezoomed.AppendBlock(words);
        rezoomed.SetZoom(perColumn, columns);

        for (const Traces* traces : {&incremental, &rezoomed}) {
            const uint64_t spikeColumn = SpikeAt / perColumn;
            EXPECT_EQ(traces->Column(5, spikeColumn).max, 65535);
            EXPECT_EQ(traces->Column(9, spikeColumn).min, 0);
            // The last column is included: at 20,000 samples a column there is one column, and
            // this call is Combine(5, 0, 0).
            EXPECT_EQ(traces->Combine(5, 0, columns - 1).max, 65535);
            // The neighbour must stay flat, so a spike smeared over two columns fails too. In
            // column 0 there is no neighbour before it.
            if (spikeColumn > 0) {
                EXPECT_EQ(traces->Column(5, spikeColumn - 1).max, 30000);
                EXPECT_EQ(traces->Column(9, spikeColumn - 1).min, 30000);
            }
        }
    }
}

TEST(Envelope, StatisticsMatchAnIndependentComputation)
{
    std::mt19937 random(11);
    Traces traces(Layout(), 1 << 14, 10, 100);  // the span: the newest 1,000 samples
    std::vector<std::vector<uint16_t>> blocks;
    // The 1,600 samples a channel fill 160 columns of 10 exactly, so the newest 100 columns are
    // samples 600 to 1599. A partly filled last column would make the span shorter than 1,000.
    for (int k = 0; k < 5; ++k) {
        blocks.push_back(NoisyBlock(random, 5120));
        traces.AppendBlock(blocks.back());
    }
    const auto samples = SamplesOf(blocks);  // 1,600 a channel
    for (int c : {0, 1, 14, 15}) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        const Range range = c % 2 ? Range::Bipolar : Range::Unipolar;
        const auto& mine = samples[size_t(c)];
        std::vector<double> volts;
        for (size_t s = mine.size() - 1000; s < mine.size(); ++s)
            volts.push_back(channels::CodeToVolts(range, mine[s]));
        double sum = 0, squares = 0, low = 1e9, high = -1e9;
        for (double v : volts) {
            sum += v;
            squares += v * v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const double mean = sum / double(volts.size());
        double deviations = 0;
        for (double v : volts)
            deviations += (v - mean) * (v - mean);
        // Divided by the number of samples, not by one less: this is the deviation of the span
        // itself, and the statistics are held to the same definition.
        const double deviation = std::sqrt(deviations / double(volts.size()));
        const double lsb = channels::ScaleOf(range).scale;

        const channels::Statistics stats = traces.SpanStatistics(c);
        EXPECT_TRUE(stats.inVolts);
        EXPECT_EQ(stats.count, 1000u);
        EXPECT_NEAR(stats.last, volts.back(), 1e-9);
        EXPECT_NEAR(stats.mean, mean, 1e-9);
        EXPECT_NEAR(stats.min, low, 1e-9);
        EXPECT_NEAR(stats.max, high, 1e-9);
        EXPECT_NEAR(stats.peakToPeak, high - low, 1e-9);
        EXPECT_NEAR(stats.rms, std::sqrt(squares / double(volts.size())), 1e-9);
        EXPECT_NEAR(stats.deviation, deviation, 1e-9);
        EXPECT_NEAR(stats.noiseLsb, deviation / lsb, 1e-6);
        // The deviation estimated from 1,000 samples strays from 40 by about 0.9, so a tolerance
        // of 6 leaves ample room.
        EXPECT_NEAR(stats.noiseLsb, 40, 6);  // the noise put in
    }

    // Ranges not known: the same statistics in codes.
    Traces codes(Layout(false), 1 << 14, 10, 100);
    for (const auto& block : blocks)
        codes.AppendBlock(block);
    const channels::Statistics inCodes = codes.SpanStatistics(3);
    EXPECT_FALSE(inCodes.inVolts);
    EXPECT_EQ(inCodes.last, samples[3].back());
    // In codes one LSB is 1, so the deviation and the noise in LSB are the same number.
    EXPECT_NEAR(inCodes.deviation, inCodes.noiseLsb, 1e-12);
}

TEST(Envelope, AGapMovesTimeOnAndKeepsTheHistoryBeforeIt)
{
    // A history of 1,024 samples a channel: after the gap its places hold
    // codes older than the history, which no query may count.
    Traces traces(Layout(), 1 << 10, 16, 200);  // columns 0..199: all of it
    // One block is 320 samples for each of the 16 channels.
    const auto block = [](uint16_t code) { return std::vector<uint16_t>(5120, code); };
    for (uint16_t k = 0; k < 4; ++k)
        traces.AppendBlock(block(uint16_t(1000 + k)));  // samples 0..1279
    // The count is in words over all channels: 10,240 words move each channel on by 640 samples.
    traces.Skip(2 * 5120, 2);                           // 1280..1919 skipped
    traces.AppendBlock(block(2000));                    // 1920..2239
    for (int c = 0; c < ChannelCount; ++c) {
        EXPECT_EQ(traces.End(c), 2240u);
        // Skipped samples use up history as well: the 1,024 places are 64 samples from before the
        // gap, 640 skipped and 320 after it.
        EXPECT_EQ(traces.HistoryBegin(c), 2240u - 1024u);
    }
    // Held: 1216..1279 (code 1003) and 1920..2239 (code 2000).
    const Bucket held = traces.HistoryBucket(0, 0, 2240);
    EXPECT_EQ(held.count, 64u + 320u);
    EXPECT_EQ(held.min, 1003);
    EXPECT_EQ(held.max, 2000);
    EXPECT_EQ(traces.HistoryBucket(0, 1280, 1920).count, 0u);
    EXPECT_EQ(traces.ValueAt(0, 1279).has_value(), true);
    EXPECT_EQ(traces.ValueAt(0, 1500), std::nullopt);
    const channels::Statistics beforeGap = traces.HistoryStatistics(0, 1200, 1900);
    // The window is cut to start at 1216, and its end lies inside the gap. The last value is then
    // that of sample 1279, the newest one held before the gap.
    EXPECT_EQ(beforeGap.count, 64u);
    EXPECT_DOUBLE_EQ(beforeGap.last, channels::CodeToVolts(Range::Unipolar, 1003));

    EXPECT_EQ(traces.Column(0, 79).count, 16u);    // 1264..1279
    EXPECT_TRUE(traces.Column(0, 80).Empty());     // 1280..1295: skipped
    EXPECT_TRUE(traces.Column(0, 119).Empty());    // 1904..1919: skipped
    EXPECT_EQ(traces.Column(0, 120).count, 16u);   // 1920..1935
    EXPECT_EQ(traces.SpanStatistics(0).count, 1280u + 320u);  // the columns reach past the history

    // Another zoom (columns 7..22: samples 700..2239) buckets what the
    // history holds on both sides of the gap.
    traces.SetZoom(100, 16);
    EXPECT_EQ(traces.Column(0, 12).count, 64u);    // 1216..1279
    EXPECT_TRUE(traces.Column(0, 13).Empty());
    EXPECT_EQ(traces.Column(0, 19).count, 80u);    // 1920..1999
    EXPECT_EQ(traces.Column(0, 22).count, 40u);    // 2200..2239
    // The count falls from 1,600 to 384 because the new columns are filled from the history, which
    // no longer has samples 0 to 1215.
    EXPECT_EQ(traces.SpanStatistics(0).count, 64u + 320u);
}

TEST(Envelope, TheHistoryAcrossManyGapsEqualsAComputationFromScratch)
{
    struct Row {
        const char* name;
        uint64_t history;
        int steps;
        bool historyLetGo;  // more gaps than GapCapacity within the history
    };
    const Row rows[] = {
        {"gaps pass out of a short history (their ring wraps)", 1 << 9, 12000, false},
        {"more gaps than remembered: the oldest go with what came before them", 1 << 16, 2 * 4096 + 50, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 random(11);
        std::uniform_int_distribution<uint32_t> length(1, 40);
        std::uniform_int_distribution<int> code(0, 65535);
        Traces traces(Layout(), row.history, 5, 64);
        // Each channel's samples, -1 for one in a gap.
        std::vector<std::vector<int>> samples(ChannelCount);
        for (int step = 0; step < row.steps; ++step) {
            std::vector<uint16_t> words(length(random));
            for (uint16_t& word : words)
                word = uint16_t(code(random));
            traces.AppendBlock(words);
            for (size_t k = 0; k < words.size(); ++k)
                samples[k % ChannelCount].push_back(words[k]);
            const uint32_t skipped = length(random);
            traces.Skip(skipped, 1);
            // A gap starts at channel 0 like a block, so a gap of 5 words moves channels 0 to 4 on
            // by one sample and leaves the others where they were.
            for (uint32_t k = 0; k < skipped; ++k)
                samples[k % ChannelCount].push_back(-1);
        }
        for (int c : {0, 9}) {
            SCOPED_TRACE(testing::Message() << "channel " << c);
            const auto& mine = samples[size_t(c)];
            const uint64_t end = mine.size();
            ASSERT_EQ(traces.End(c), end);
            const uint64_t begin = traces.HistoryBegin(c);
            // In the second row a channel moves on by at most 3 sent and 3 skipped samples a step,
            // 49,452 in all, which fits in 65,536. The right side is then 0, and a later begin
            // shows that running out of room for gaps, not length, dropped the oldest samples.
            if (row.historyLetGo)
                EXPECT_GT(begin, end - std::min(end, row.history));
            else
                EXPECT_EQ(begin, end - row.history);
            // Cut to the begin that Traces reports, which was checked just above, and to the
            // newest sample; samples in gaps are left out.
            const auto scratch = [&](uint64_t first, uint64_t last) {
                Bucket bucket;
                for (uint64_t s = std::max(first, begin); s < std::min(last, end); ++s)
                    if (mine[s] >= 0)
                        bucket.Add(uint16_t(mine[s]));
                return bucket;
            };
            ExpectSameBucket(traces.HistoryBucket(c, 0, end), scratch(0, end));
            // Windows may start or end up to 50 samples outside the history, on both sides. The
            // test on begin keeps the unsigned subtraction from wrapping.
            std::uniform_int_distribution<uint64_t> at(begin > 50 ? begin - 50 : 0, end + 50);
            for (int k = 0; k < 200; ++k) {
                uint64_t first = at(random);
                uint64_t last = at(random);
                if (first > last)
                    std::swap(first, last);
                ExpectSameBucket(traces.HistoryBucket(c, first, last), scratch(first, last));
                const bool held = first >= begin && first < end && mine[first] >= 0;
                EXPECT_EQ(traces.ValueAt(c, double(first)).has_value(), held) << "sample " << first;
            }
            // The columns bucketed again from the history.
            traces.SetZoom(7, 64);
            const uint64_t newest = (end - 1) / 7;
            // The 64 columns of 7 span at most 448 samples, which fits even the short history of
            // 512.
            for (uint64_t column = newest - 63; column <= newest; ++column)
                ExpectSameBucket(traces.Column(c, column), scratch(column * 7, column * 7 + 7));
        }
    }
}

TEST(Envelope, RollSpanZoom)
{
    // 10 s at 10,000 samples a second over 1,000 pixels: 100 a column;
    // spans are held to 1 ms .. 60 s.
    EXPECT_DOUBLE_EQ(channels::SamplesPerColumnFor(10, 10000, 1000), 100);
    // Held to 1 ms, the span has 10 samples for 1,000 pixels, or 0.01 a column; the result is in
    // turn held to at least 1.
    EXPECT_DOUBLE_EQ(channels::SamplesPerColumnFor(1e-6, 10000, 1000), 1);
    // Held to 60 s: 60 * 62,500 / 1,000 = 3,750.
    EXPECT_DOUBLE_EQ(channels::SamplesPerColumnFor(3600, 62500, 1000), 3750);
    // 100 ms over 1,700 pixels at the top rate: 3.68 samples a column, not
    // rounded to 4 (the span would be 9 % too long).
    EXPECT_NEAR(channels::SamplesPerColumnFor(0.1, 62500, 1700), 3.676, 1e-3);
}

}  // namespace

TEST(Envelope, AnyWindowOfTheHistoryEqualsAComputationFromScratch)
{
    // History of 4,096 samples a channel, 10,000 sent: the window queries see
    // only the samples the history still holds.
    std::mt19937 random(7);
    std::vector<std::vector<uint16_t>> blocks;
    // The ring spans just 10 * 100 = 1,000 samples, so windows starting near the oldest held
    // sample have to be filled from the history.
    Traces traces(Layout(), 4096, 10, 100);
    for (int k = 0; k < 31; ++k) {
        blocks.push_back(NoisyBlock(random, 5120));
        traces.AppendBlock(blocks.back());
    }
    const auto samples = SamplesOf(blocks);
    const uint64_t end = samples[3].size();
    const uint64_t held = end - 4096;
    const auto scratch = [&](uint64_t first, uint64_t last) {
        Bucket bucket;
        for (uint64_t s = std::max(first, held); s < std::min(last, end); ++s)
            bucket.Add(samples[3][s]);
        return bucket;
    };
    struct Window {
        double first;
        double perColumn;
        size_t columns;
    };
    // Inside the history; fractional columns; reaching before it and past
    // the newest sample; narrower than a sample a column.
    for (const Window window : {Window{double(held) + 100, 7, 300}, Window{double(held) + 3.3, 13.7, 250},
                                Window{double(held) - 500, 40, 200}, Window{double(end) - 10, 0.5, 100}}) {
        std::vector<Bucket> columns(window.columns);
        traces.WindowColumns(3, window.first, window.perColumn, columns);
        for (size_t k = 0; k < columns.size(); ++k) {
            // Window columns start at the edge rounded down, unlike the ring's, which round up. In
            // the last window, at half a sample a column, columns 0 and 1 both start at end - 10:
            // column 0 is empty and column 1 has that one sample.
            const auto at = [&](size_t column) {
                return uint64_t(std::max(0.0, std::floor(window.first + double(column) * window.perColumn)));
            };
            SCOPED_TRACE(testing::Message() << "window at " << window.first << ", column " << k);
            ExpectSameBucket(columns[k], scratch(at(k), at(k + 1)));
        }
    }
    ExpectSameBucket(traces.HistoryBucket(3, 0, end + 100), scratch(0, end));
    const channels::Statistics stats = traces.HistoryStatistics(3, end - 1000, end - 10);
    EXPECT_EQ(stats.count, 990u);
    // The window's end is not included: up to end - 10, the last sample is end - 11, and the count
    // is 990.
    EXPECT_DOUBLE_EQ(stats.last, channels::CodeToVolts(Range::Bipolar, samples[3][end - 11]));
    EXPECT_EQ(traces.ValueAt(3, double(held) - 1), std::nullopt);
    EXPECT_EQ(traces.ValueAt(3, double(end)), std::nullopt);
    // A position between samples takes the nearest one: end - 1.4 gives sample end - 1, not end -
    // 2.
    EXPECT_DOUBLE_EQ(*traces.ValueAt(3, double(end) - 1.4), channels::CodeToVolts(Range::Bipolar, samples[3][end - 1]));
}
