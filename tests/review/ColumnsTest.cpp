// Columns against the minimum and maximum of the samples themselves, at
// several zooms, from the samples and from the overview.
#include "ReviewFixture.h"

#include <limits>

namespace review_test {
namespace {

constexpr double Forever = std::numeric_limits<double>::infinity();

struct Envelope {
    double low = Forever, high = -Forever;
    bool Empty() const { return low > high; }
};

// The samples of `channel` with times in [from, to).
Envelope Exact(const std::vector<double>& seconds, const std::vector<double>& values, double from, double to)
{
    Envelope envelope;
    for (size_t i = 0; i < seconds.size(); ++i) {
        if (seconds[i] >= from && seconds[i] < to) {
            envelope.low = std::min(envelope.low, values[i]);
            envelope.high = std::max(envelope.high, values[i]);
        }
    }
    return envelope;
}

using ColumnsTest = ReviewTest;

// From the samples, each column is exactly its samples, also where a stream
// converts channel 0 alone; columns wholly in a gap are empty.
TEST_F(ColumnsTest, FromSamplesEachColumnIsItsSamples)
{
    std::vector<Stream> streams = TwoStreamsWithALoss();
    streams.push_back({Rate, ChannelZero, true, Blocks(4, 4000, 20'000'000'000, 488'281'250, 50)});
    auto view = OpenView(Write("three.h5", streams));
    ASSERT_TRUE(view);
    ASSERT_FALSE(view->HasOverview());
    const double end = view->EndSeconds();
    for (int channel : {0, 7, 8, 15}) {
        std::vector<double> seconds, values;
        view->Samples(channel, -Forever, Forever, 10'000'000, seconds, values);
        for (size_t columns : {size_t(7), size_t(300), size_t(1920)}) {
            for (double from : {-0.01, 0.0, 0.1234}) {
                const double width = (end - from) / double(columns);
                std::vector<review::Column> out(columns);
                view->Columns(channel, from, width, out);
                for (size_t k = 0; k < columns; ++k) {
                    const Envelope expected = Exact(seconds, values, from + double(k) * width, from + double(k + 1) * width);
                    ASSERT_EQ(out[k].empty, expected.Empty()) << "channel " << channel << " column " << k << " of " << columns;
                    if (!expected.Empty()) {
                        ASSERT_EQ(out[k].low, expected.low) << "column " << k << " of " << columns;
                        ASSERT_EQ(out[k].high, expected.high) << "column " << k << " of " << columns;
                    }
                }
            }
        }
        // A column wholly inside the lost block's gap is empty.
        const review::Gap& gap = view->Gaps().front();
        ASSERT_EQ(gap.lostBlocks, 1u);
        std::vector<review::Column> inside(4);
        view->Columns(channel, gap.fromSeconds, (gap.toSeconds - gap.fromSeconds) / 4.001, inside);
        for (const review::Column& column : inside)
            EXPECT_TRUE(column.empty);
    }
}

}  // namespace
}  // namespace review_test

namespace review_test {
namespace {

// Statistics are those of the samples themselves, in volts also across
// streams of different ranges, and refused past the words allowed. The
// streams span several of the reader's chunks (65,536 words), which the
// statistics read a chunk's run at a time.
TEST_F(ColumnsTest, StatisticsAreTheSamplesAndBounded)
{
    auto view = OpenView(Write("two.h5", TwoStreamsWithALoss(30)));
    ASSERT_TRUE(view);
    const double end = view->EndSeconds();
    struct Span {
        int channel;
        double from, to;
    };
    // Channel 8 is bipolar in the first stream, unipolar in the second.
    for (const Span& span : {Span{2, 0.01, 0.2}, Span{8, 0, end}, Span{8, 0.1, end - 0.1}, Span{15, -1, end + 1}}) {
        std::vector<double> seconds, values;
        view->Samples(span.channel, span.from, span.to, 10'000'000, seconds, values);
        ASSERT_FALSE(values.empty());
        double sum = 0, squares = 0;
        for (double v : values) {
            sum += v;
            squares += v * v;
        }
        const double n = double(values.size()), mean = sum / n;
        const auto stats = view->StatisticsOver(span.channel, span.from, span.to, 1'000'000);
        ASSERT_TRUE(stats);
        SCOPED_TRACE("channel " + std::to_string(span.channel) + " from " + std::to_string(span.from));
        EXPECT_EQ(stats->count, values.size());
        EXPECT_EQ(stats->min, *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(stats->max, *std::max_element(values.begin(), values.end()));
        EXPECT_EQ(stats->last, values.back());
        EXPECT_NEAR(stats->mean, mean, 1e-9);
        EXPECT_NEAR(stats->rms, std::sqrt(squares / n), 1e-9);
        EXPECT_NEAR(stats->deviation, std::sqrt(squares / n - mean * mean), 1e-6);
        EXPECT_TRUE(stats->inVolts);
    }
    // 16 words a tick: a span of 100 ticks needs 1,600 words.
    EXPECT_TRUE(view->StatisticsOver(0, 0, 100 / Rate, 1600));
    EXPECT_FALSE(view->StatisticsOver(0, 0, 100 / Rate, 1599));
}

}  // namespace
}  // namespace review_test
