// The time line against korvane-export's time_s, segments and gaps, and a
// split series read as one recording.
#include "ReviewFixture.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace review_test {
namespace {

constexpr double Forever = std::numeric_limits<double>::infinity();

struct CsvChannel {
    std::vector<double> seconds, values;
};

// Runs korvane-export on `path` and gathers each channel's cells with their time_s.
std::array<CsvChannel, 16> Exported(const std::string& path, const std::string& csv)
{
    const std::string command = std::string("'") + KORVANE_EXPORT_PROGRAM + "' '" + path + "' '" + csv + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::array<CsvChannel, 16> channels;
    std::ifstream file(csv);
    std::string line;
    std::getline(file, line);
    std::vector<int> channelOf;  // per column after time_s
    std::stringstream header(line);
    std::string name;
    std::getline(header, name, ',');
    while (std::getline(header, name, ','))
        channelOf.push_back(std::stoi(name.substr(2)));
    while (std::getline(file, line)) {
        std::stringstream row(line);
        std::string cell;
        std::getline(row, cell, ',');
        const double time = std::strtod(cell.c_str(), nullptr);
        for (size_t column = 0; column < channelOf.size() && std::getline(row, cell, ','); ++column) {
            if (cell.empty())
                continue;
            channels[size_t(channelOf[column])].seconds.push_back(time);
            channels[size_t(channelOf[column])].values.push_back(std::strtod(cell.c_str(), nullptr));
        }
    }
    return channels;
}

// The streams of TwoStreamsWithALoss and a third whose configuration was not
// known and whose rate was not recorded (the power-on scan, codes, a rate
// from the arrival times).
std::vector<Stream> ThreeStreams()
{
    std::vector<Stream> streams = TwoStreamsWithALoss(8);
    streams.push_back({0, ChannelZero, false, Blocks(5, 4000, 9'000'000'000, 27'000'000, 300)});
    return streams;
}

using TimeLineTest = ReviewTest;

TEST_F(TimeLineTest, EverySampleHasKorvaneExportsTimeAndValue)
{
    const std::string path = Write("three.h5", ThreeStreams());
    const auto expected = Exported(path, Path("three.csv"));
    auto view = OpenView(path);
    ASSERT_TRUE(view);
    for (int channel = 0; channel < 16; ++channel) {
        std::vector<double> seconds, values;
        view->Samples(channel, -Forever, Forever, 1'000'000, seconds, values);
        ASSERT_FALSE(seconds.empty());
        EXPECT_EQ(seconds, expected[size_t(channel)].seconds) << "channel " << channel;
        EXPECT_EQ(values, expected[size_t(channel)].values) << "channel " << channel;
    }
    // Bounded reads: the first samples from a time on, at most `limit`.
    std::vector<double> seconds, values;
    view->Samples(3, 0.05, Forever, 10, seconds, values);
    ASSERT_EQ(seconds.size(), 10u);
    EXPECT_GE(seconds.front(), 0.05);
    EXPECT_EQ(values.front(), *view->ValueAt(3, seconds.front()));
}

TEST_F(TimeLineTest, SegmentsAndGapsFollowLossesAndPauses)
{
    auto view = OpenView(Write("three.h5", ThreeStreams()));
    ASSERT_TRUE(view);
    const auto& segments = view->Segments();
    ASSERT_EQ(segments.size(), 4u);
    // 4 blocks of 320 ticks, one lost block, 4 more.
    EXPECT_EQ(segments[0].startSeconds, 0.0);
    EXPECT_DOUBLE_EQ(segments[0].endSeconds, 4 * 320 / Rate);
    EXPECT_DOUBLE_EQ(segments[1].startSeconds, 5 * 320 / Rate);
    EXPECT_DOUBLE_EQ(segments[1].endSeconds, 9 * 320 / Rate);
    EXPECT_EQ((std::vector<size_t>{segments[0].stream, segments[1].stream, segments[2].stream, segments[3].stream}),
              (std::vector<size_t>{0, 0, 1, 2}));
    EXPECT_TRUE(segments[0].layout.rangesKnown);
    EXPECT_EQ(segments[2].layout.ranges[8], device::Range::Unipolar);
    // Not known: the power-on scan of 16 channels, values in codes.
    EXPECT_EQ(segments[3].layout.channelsPerTick, 16);
    EXPECT_FALSE(segments[3].layout.rangesKnown);
    EXPECT_EQ(view->LostBlocks(), 1u);
    const auto& gaps = view->Gaps();
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0].lostBlocks, 1u);
    EXPECT_EQ(gaps[0].fromSeconds, segments[0].endSeconds);
    EXPECT_EQ(gaps[0].toSeconds, segments[1].startSeconds);
    EXPECT_EQ(gaps[1].lostBlocks, 0u);
    EXPECT_GT(gaps[1].toSeconds - gaps[1].fromSeconds, 0.5);  // the pause on the monotonic clock
    EXPECT_EQ(view->EndSeconds(), segments.back().endSeconds);
    EXPECT_FALSE(view->StillWritten());
    // Nothing in a gap, the nearest sample inside a segment.
    EXPECT_FALSE(view->ValueAt(0, (gaps[0].fromSeconds + gaps[0].toSeconds) / 2));
    EXPECT_TRUE(view->ValueAt(0, segments[1].startSeconds + 0.00004));
}

// Parts of a split series, opened from any part, read as the same recording
// in one file would.
TEST_F(TimeLineTest, SeriesReadsAsOneRecording)
{
    const std::vector<Stream> whole = TwoStreamsWithALoss(8);
    const std::string single = Write("single.h5", whole);
    // Part 1: four blocks of the first stream; part 2: its other four and
    // three of the second; part 3: the rest of the second.
    Stream a = whole[0], b = whole[0], c = whole[1], d = whole[1];
    a.blocks.resize(4);
    b.blocks.erase(b.blocks.begin(), b.blocks.begin() + 4);
    c.blocks.resize(3);
    d.blocks.erase(d.blocks.begin(), d.blocks.begin() + 3);
    const std::string base = Path("run.h5"), id = "0123456789abcdef0123456789abcdef";
    WriteTo(record::PartPath(base, 1), {a}, {id, 1});
    WriteTo(record::PartPath(base, 2), {b, c}, {id, 2}, 4);
    WriteTo(record::PartPath(base, 3), {d}, {id, 3}, 12, 1);
    // Another series' part in the same folder stays out.
    WriteTo(record::PartPath(base, 4), {d}, {"fedcba9876543210fedcba9876543210", 4});

    auto one = OpenView(single);
    auto parts = OpenView(record::PartPath(base, 2));
    ASSERT_TRUE(one && parts);
    EXPECT_EQ(parts->Files(), (std::vector<std::string>{record::PartPath(base, 1), record::PartPath(base, 2),
                                                       record::PartPath(base, 3)}));
    ASSERT_EQ(parts->Segments().size(), one->Segments().size());
    for (size_t s = 0; s < one->Segments().size(); ++s) {
        EXPECT_EQ(parts->Segments()[s].startSeconds, one->Segments()[s].startSeconds);
        EXPECT_EQ(parts->Segments()[s].endSeconds, one->Segments()[s].endSeconds);
    }
    for (int channel : {0, 9, 15}) {
        std::vector<double> s1, v1, s2, v2;
        one->Samples(channel, -Forever, Forever, 1'000'000, s1, v1);
        parts->Samples(channel, -Forever, Forever, 1'000'000, s2, v2);
        EXPECT_EQ(s1, s2);
        EXPECT_EQ(v1, v2);
    }
}

}  // namespace
}  // namespace review_test
