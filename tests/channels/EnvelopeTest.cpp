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

StreamLayout Layout(bool scan, bool rangesKnown = true)
{
    StreamLayout layout;
    layout.rateHz = 10000;
    layout.scan = scan;
    layout.rangesKnown = rangesKnown;
    for (int c = 0; c < ChannelCount; ++c)
        layout.ranges[size_t(c)] = c % 2 ? Range::Bipolar : Range::Unipolar;
    return layout;
}

// A block of noisy words around a level per channel.
std::vector<uint16_t> NoisyBlock(std::mt19937& random, uint32_t count)
{
    std::normal_distribution<double> noise(0, 40);
    std::vector<uint16_t> words(count);
    for (uint32_t k = 0; k < count; ++k)
        words[k] = uint16_t(std::clamp(1000.0 + 4000.0 * (k % 16) + noise(random), 0.0, 65535.0));
    return words;
}

// Every sample of every channel, in order, from the blocks as sent.
std::vector<std::vector<uint16_t>> SamplesOf(const std::vector<std::vector<uint16_t>>& blocks, bool scan)
{
    std::vector<std::vector<uint16_t>> samples(ChannelCount);
    for (const auto& block : blocks)
        for (uint32_t k = 0; k < block.size(); ++k)
            samples[size_t(channels::ChannelOfWord(scan, k))].push_back(block[k]);
    return samples;
}

void ExpectSameBucket(const Bucket& got, const Bucket& want)
{
    EXPECT_EQ(got.count, want.count);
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
    const uint64_t perColumn = traces.SamplesPerColumn();
    for (int c = 0; c < ChannelCount; ++c) {
        const auto& mine = samples[size_t(c)];
        ASSERT_EQ(traces.End(c), mine.size());
        if (mine.empty())
            continue;
        const uint64_t newest = (mine.size() - 1) / perColumn;
        const uint64_t first = newest + 1 >= traces.Columns() ? newest + 1 - traces.Columns() : 0;
        for (uint64_t column = first; column <= newest; ++column) {
            Bucket want;
            for (uint64_t s = column * perColumn; s < std::min<uint64_t>(mine.size(), (column + 1) * perColumn); ++s)
                want.Add(mine[s]);
            SCOPED_TRACE(testing::Message() << "channel " << c << " column " << column);
            ExpectSameBucket(traces.Column(c, column), want);
        }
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
        bool scan;
        uint64_t perColumn;
        size_t columns;
    };
    const Row rows[] = {
        {"scan, 7 a column", true, 7, 500},
        {"scan, 1 a column", true, 1, 2000},
        {"scan, 320 a column (a block's scans)", true, 320, 8},
        {"scan, ring shorter than the data", true, 13, 5},
        {"no scan, 100 a column", false, 100, 300},
    };
    // Whole blocks, blocks that end mid-scan, and single words.
    const uint32_t lengths[] = {5120, 37, 1, 16, 5120, 100, 15, 2048, 3};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mt19937 random(7);
        Traces traces(Layout(row.scan), 1 << 16, row.perColumn, row.columns);
        std::vector<std::vector<uint16_t>> blocks;
        for (uint32_t length : lengths)
            blocks.push_back(NoisyBlock(random, length));
        // The ends of the code range, where sums of squares are largest.
        blocks.push_back(std::vector<uint16_t>(4096, 0));
        blocks.push_back(std::vector<uint16_t>(4096, 65535));
        for (size_t k = 0; k < 64; ++k)
            blocks.push_back({0, 65535, 0, 65535, 32768, 32767, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65535});
        for (size_t k = 0; k < blocks.size(); ++k) {
            // Split where a ring would wrap: the block's position carries on.
            const auto& block = blocks[k];
            const size_t split = block.size() / 3;
            traces.AppendBlock({block.data(), split}, {block.data() + split, block.size() - split});
        }
        ExpectColumnsFromScratch(traces, SamplesOf(blocks, row.scan));

        // The same columns bucketed again from the history at another zoom.
        traces.SetZoom(row.perColumn * 3 + 1, row.columns);
        ExpectColumnsFromScratch(traces, SamplesOf(blocks, row.scan));
    }
}

TEST(Envelope, ASingleSampleSpikeSurvivesEveryZoom)
{
    // Channel 5 has one sample at full scale, channel 9 one at zero, in a
    // flat signal; at every zoom exactly the column holding it shows it.
    constexpr uint64_t Scans = 20000;
    constexpr uint64_t SpikeAt = 12345;
    std::vector<uint16_t> words(Scans * ChannelCount, 30000);
    words[SpikeAt * ChannelCount + 5] = 65535;
    words[SpikeAt * ChannelCount + 9] = 0;

    for (uint64_t perColumn : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(16), uint64_t(97), uint64_t(1000),
                               uint64_t(5120), Scans}) {
        SCOPED_TRACE(testing::Message() << perColumn << " samples a column");
        const size_t columns = size_t((Scans + perColumn - 1) / perColumn);
        // Built incrementally at this zoom, block by block.
        Traces incremental(Layout(true), 0, perColumn, columns);
        for (size_t at = 0; at < words.size(); at += 5120)
            incremental.AppendBlock({words.data() + at, std::min<size_t>(5120, words.size() - at)});
        // And bucketed again from the history after a zoom change.
        Traces rezoomed(Layout(true), Scans, 50, 10);
        rezoomed.AppendBlock(words);
        rezoomed.SetZoom(perColumn, columns);

        for (const Traces* traces : {&incremental, &rezoomed}) {
            const uint64_t spikeColumn = SpikeAt / perColumn;
            EXPECT_EQ(traces->Column(5, spikeColumn).max, 65535);
            EXPECT_EQ(traces->Column(9, spikeColumn).min, 0);
            EXPECT_EQ(traces->Combine(5, 0, columns - 1).max, 65535);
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
    Traces traces(Layout(true), 1 << 14, 10, 100);  // the span: the newest 1,000 samples
    std::vector<std::vector<uint16_t>> blocks;
    for (int k = 0; k < 5; ++k) {
        blocks.push_back(NoisyBlock(random, 5120));
        traces.AppendBlock(blocks.back());
    }
    const auto samples = SamplesOf(blocks, true);  // 1,600 a channel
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
        EXPECT_NEAR(stats.noiseLsb, 40, 6);  // the noise put in
    }

    // Ranges not known: the same statistics in codes.
    Traces codes(Layout(true, false), 1 << 14, 10, 100);
    for (const auto& block : blocks)
        codes.AppendBlock(block);
    const channels::Statistics inCodes = codes.SpanStatistics(3);
    EXPECT_FALSE(inCodes.inVolts);
    EXPECT_EQ(inCodes.last, samples[3].back());
    EXPECT_NEAR(inCodes.deviation, inCodes.noiseLsb, 1e-12);
}

TEST(Envelope, SkippedSamplesMoveTimeOnAndLeaveEmptyColumns)
{
    Traces traces(Layout(true), 1 << 12, 16, 100);  // columns 0..99: all of it
    std::vector<uint16_t> block(5120, 1234);
    traces.AppendBlock(block);               // samples 0..319 of each channel
    traces.Skip(3 * 5120, 3);                // 960 a channel skipped
    traces.AppendBlock(block);               // samples 1280..1599
    for (int c = 0; c < ChannelCount; ++c) {
        EXPECT_EQ(traces.End(c), 1600u);
        EXPECT_EQ(traces.HistoryBegin(c), 1280u);
    }
    EXPECT_EQ(traces.Column(0, 19).count, 16u);    // 304..319
    EXPECT_TRUE(traces.Column(0, 20).Empty());     // 320..335: skipped
    EXPECT_TRUE(traces.Column(0, 79).Empty());     // 1264..1279: skipped
    EXPECT_EQ(traces.Column(0, 80).count, 16u);    // 1280..1295
    EXPECT_EQ(traces.SpanStatistics(0).count, 640u);

    // A zoom change after the gap buckets only what the history holds.
    traces.SetZoom(100, 16);
    EXPECT_EQ(traces.Column(0, 12).count, 20u);    // 1280..1299
    EXPECT_TRUE(traces.Column(0, 11).Empty());
    EXPECT_EQ(traces.Column(0, 15).count, 100u);
}

TEST(Envelope, RollSpanZoom)
{
    // 10 s at 10,000 samples a second over 1,000 pixels: 100 a column;
    // spans are held to 1 ms .. 60 s.
    EXPECT_EQ(channels::SamplesPerColumnFor(10, 10000, 1000), 100u);
    EXPECT_EQ(channels::SamplesPerColumnFor(1e-6, 10000, 1000), 1u);
    EXPECT_EQ(channels::SamplesPerColumnFor(3600, 62500, 1000), 3750u);
}

}  // namespace

TEST(Envelope, AnyWindowOfTheHistoryEqualsAComputationFromScratch)
{
    // History of 4,096 samples a channel, 10,000 sent: the window queries see
    // only the samples the history still holds.
    std::mt19937 random(7);
    std::vector<std::vector<uint16_t>> blocks;
    Traces traces(Layout(true), 4096, 10, 100);
    for (int k = 0; k < 31; ++k) {
        blocks.push_back(NoisyBlock(random, 5120));
        traces.AppendBlock(blocks.back());
    }
    const auto samples = SamplesOf(blocks, true);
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
    EXPECT_DOUBLE_EQ(stats.last, channels::CodeToVolts(Range::Bipolar, samples[3][end - 11]));
    EXPECT_EQ(traces.ValueAt(3, double(held) - 1), std::nullopt);
    EXPECT_EQ(traces.ValueAt(3, double(end)), std::nullopt);
    EXPECT_DOUBLE_EQ(*traces.ValueAt(3, double(end) - 1.4), channels::CodeToVolts(Range::Bipolar, samples[3][end - 1]));
}
