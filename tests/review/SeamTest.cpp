// The seams of a split recording, as data: each case is a recording and the
// blocks where its parts begin. Written whole and split, it must read the
// same in the review's view and in korvane-export, and the two must agree
// with each other: segments, gaps, every sample's time and value, every CSV
// row. A part deleted from the series shows as a marked gap at its real
// place.
#include "ReviewFixture.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace review_test {
namespace {

constexpr double Forever = std::numeric_limits<double>::infinity();
constexpr int64_t Second = 1'000'000'000;
constexpr std::array<uint8_t, 21> AllUnipolar = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xF0, 0, 0};

// 10 blocks of 5,120 words (320 ticks of 16 channels) at `rate`, arriving as
// the board makes them from `startNs` on.
Stream Steady(double rate, const std::array<uint8_t, 21>& config, int64_t startNs, uint32_t seed, size_t count = 10)
{
    const int64_t period = int64_t(320 / rate * 1e9);
    return {rate, config, true, Blocks(count, 5120, startNs + period, period, seed)};
}

struct SeamCase {
    const char* name;
    std::vector<Stream> streams;
    std::vector<size_t> cuts;  // the blocks (counted over all streams) that begin parts 2, 3, ...
    int missingPart = 0;       // a part deleted after writing (0: none)
    // Files without stream numbers (layouts 1 and 2) have the seam guessed
    // from the settings and the arrival times: the guess is right here.
    bool guessHolds = true;
};

std::vector<SeamCase> Cases()
{
    std::vector<SeamCase> cases;
    cases.push_back({"InsideAStream", {Steady(10000, AllBipolar, Second, 1, 12)}, {5}});
    cases.push_back({"OnAStreamsFirstBlock",
                     {Steady(10000, AllBipolar, Second, 1), Steady(10000, AllBipolar, 2 * Second, 2)},
                     {10},
                     0,
                     false});
    // End, then Go after the part's end (the pause outlasts it): another
    // rate and other ranges begin the next part.
    cases.push_back({"NewStreamAfterALongPause",
                     {Steady(10000, AllBipolar, Second, 1), Steady(5000, AllUnipolar, 5 * Second, 2)},
                     {10}});
    // The same settings again after a pause shorter than a second: only the
    // stream numbers tell it from a stream that runs on.
    cases.push_back({"SameSettingsAfterAShortPause",
                     {Steady(10000, AllBipolar, Second, 1), Steady(10000, AllBipolar, Second + 600'000'000, 2)},
                     {10},
                     0,
                     false});
    cases.push_back({"NewStreamInsideAPart",
                     {Steady(10000, AllBipolar, Second, 1), Steady(8000, LowBipolar, 3 * Second, 2)},
                     {4, 14}});
    // Delivery stalls for 1.5 s at the seam; the board's buffer catches up.
    SeamCase stall{"DeliveryStallAcrossTheSeam", {Steady(10000, AllBipolar, Second, 1, 12)}, {6}, 0, false};
    for (size_t b = 6; b < 9; ++b)
        stall.streams[0].blocks[b].arrivalNs += 1'500'000'000 - int64_t(b - 6) * 500'000'000;
    cases.push_back(stall);
    SeamCase lost{"LostBlocksAtTheSeam", {Steady(10000, AllBipolar, Second, 1, 12)}, {6}};
    lost.streams[0].blocks[6].lostBefore = 2;
    for (size_t b = 6; b < 12; ++b)
        lost.streams[0].blocks[b].arrivalNs += 2 * 32'000'000;
    cases.push_back(lost);
    cases.push_back({"MissingMiddlePart", {Steady(10000, AllBipolar, Second, 1, 15)}, {5, 10}, 2});
    cases.push_back({"MissingPartOverAStreamChange",
                     {Steady(10000, AllBipolar, Second, 1), Steady(5000, LowBipolar, 3 * Second, 2)},
                     {5, 15},
                     2});
    return cases;
}

class SeamTest : public ReviewTest, public ::testing::WithParamInterface<SeamCase> {
protected:
    // The recording split at the case's cuts into base's parts; a part's
    // first /streams row is the running stream's, with its number, when the
    // part begins inside a stream.
    void WriteSeries(const std::string& base, const SeamCase& c)
    {
        const std::string id = "00112233445566778899aabbccddeeff";
        std::unique_ptr<record::RecordingFile> file;
        uint32_t part = 0;
        uint64_t number = 0, block = 0, partBlock = 0, streamRows = 0;
        std::string error;
        auto next = [&] {
            if (file) {
                ASSERT_TRUE(file->Close()) << file->Error();
            }
            ++part;
            file = record::RecordingFile::Create(record::PartPath(base, part), {"test", "", 0, ":1TO1:"},
                                                 record::Compression::None, record::Existing::Refuse, error,
                                                 {id, part});
            ASSERT_TRUE(file) << error;
            partBlock = 0;
            streamRows = 0;
        };
        next();
        for (size_t s = 0; s < c.streams.size(); ++s) {
            const Stream& stream = c.streams[s];
            record::StreamInfo info{stream.rate, stream.config, {}, stream.configKnown, ":1TO1:"};
            std::copy_n(stream.config.begin(), 16, info.ranges.begin());
            bool rowWritten = false;
            for (const Block& b : stream.blocks) {
                if (std::find(c.cuts.begin(), c.cuts.end(), block) != c.cuts.end()) {
                    next();
                    rowWritten = false;
                }
                if (!rowWritten) {
                    ASSERT_TRUE(file->WriteStream(streamRows++, partBlock, info, s)) << file->Error();
                    rowWritten = true;
                }
                number += 1 + b.lostBefore;
                record::BlockRow row{number, 0, uint32_t(b.words.size()), b.lostBefore, b.arrivalNs, 0};
                ASSERT_TRUE(file->Append({&row, 1}, b.words, {})) << file->Error();
                ++block;
                ++partBlock;
            }
        }
        ASSERT_TRUE(file->Close()) << file->Error();
    }

    // korvane-export's CSV of `path`, its lines; its stderr into `warnings`.
    std::vector<std::string> Csv(const std::string& path, const std::string& csv, std::string* warnings = nullptr)
    {
        const std::string err = csv + ".err";
        const std::string command =
            std::string("'") + KORVANE_EXPORT_PROGRAM + "' '" + path + "' '" + csv + "' 2>'" + err + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream errors(err);
        if (warnings)
            *warnings = std::string(std::istreambuf_iterator<char>(errors), {});
        std::vector<std::string> lines;
        std::ifstream file(csv);
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }
};

// The view's samples of `channel` as "time,value" cells keyed by time, as
// the CSV writes them.
std::vector<std::pair<double, double>> SamplesOf(review::RecordingView& view, int channel)
{
    std::vector<double> seconds, values;
    view.Samples(channel, -Forever, Forever, 10'000'000, seconds, values);
    std::vector<std::pair<double, double>> samples;
    for (size_t i = 0; i < seconds.size(); ++i)
        samples.emplace_back(seconds[i], values[i]);
    return samples;
}

// Channel 0's cells of a CSV (its columns ch0_bipolar_V, ch0_unipolar_V,
// whichever a row fills), with their time_s.
std::vector<std::pair<double, double>> FirstChannelOf(const std::vector<std::string>& csv)
{
    std::vector<std::pair<double, double>> cells;
    std::vector<bool> channelZero;
    std::stringstream header(csv.empty() ? std::string() : csv.front());
    for (std::string name; std::getline(header, name, ',');)
        channelZero.push_back(name.rfind("ch0_", 0) == 0);
    for (size_t i = 1; i < csv.size(); ++i) {
        std::stringstream row(csv[i]);
        std::string time, cell;
        std::getline(row, time, ',');
        for (size_t column = 1; std::getline(row, cell, ','); ++column)
            if (column < channelZero.size() && channelZero[column] && !cell.empty())
                cells.emplace_back(std::strtod(time.c_str(), nullptr), std::strtod(cell.c_str(), nullptr));
    }
    return cells;
}

TEST_P(SeamTest, SplitReadsAsWholeInTheViewAndTheExport)
{
    const SeamCase& c = GetParam();
    const std::string single = Write("single.h5", c.streams, true);
    const std::string base = Path("run.h5");
    WriteSeries(base, c);
    if (c.missingPart > 0)
        std::filesystem::remove(record::PartPath(base, uint32_t(c.missingPart)));
    const std::string opened = record::PartPath(base, c.missingPart == 1 ? 2 : 1);

    auto whole = OpenView(single);
    auto split = OpenView(opened);
    ASSERT_TRUE(whole && split);
    std::string warnings;
    const std::vector<std::string> wholeCsv = Csv(single, Path("single.csv"));
    const std::vector<std::string> splitCsv = Csv(opened, Path("split.csv"), &warnings);
    ASSERT_GT(wholeCsv.size(), 1u);

    // The view and the export of the split recording agree sample for sample.
    const auto viewed = SamplesOf(*split, 0);
    EXPECT_EQ(viewed, FirstChannelOf(splitCsv));

    if (c.missingPart == 0) {
        EXPECT_EQ(splitCsv, wholeCsv) << "the export of the parts is the export of the whole";
        ASSERT_EQ(split->Segments().size(), whole->Segments().size());
        for (size_t s = 0; s < whole->Segments().size(); ++s) {
            SCOPED_TRACE(s);
            const review::Segment& a = split->Segments()[s];
            const review::Segment& b = whole->Segments()[s];
            EXPECT_EQ(a.startSeconds, b.startSeconds);
            EXPECT_EQ(a.endSeconds, b.endSeconds);
            EXPECT_EQ(a.stream, b.stream);
            EXPECT_EQ(a.layout.rateHz, b.layout.rateHz);
            EXPECT_EQ(a.layout.ranges, b.layout.ranges);
        }
        ASSERT_EQ(split->Gaps().size(), whole->Gaps().size());
        for (size_t g = 0; g < whole->Gaps().size(); ++g) {
            EXPECT_EQ(split->Gaps()[g].fromSeconds, whole->Gaps()[g].fromSeconds);
            EXPECT_EQ(split->Gaps()[g].toSeconds, whole->Gaps()[g].toSeconds);
            EXPECT_EQ(split->Gaps()[g].lostBlocks, whole->Gaps()[g].lostBlocks);
        }
        EXPECT_EQ(viewed, SamplesOf(*whole, 0));
        return;
    }
    // Every sample there is keeps its value and, to the clocks' rounding
    // where a new stream is placed by its arrival, its time of the whole
    // recording; the missing part's time is a gap marked as such, in both
    // programs.
    const auto all = SamplesOf(*whole, 0);
    for (const auto& sample : viewed) {
        const auto near = std::lower_bound(all.begin(), all.end(), std::pair{sample.first - 1e-9, -Forever});
        ASSERT_TRUE(near != all.end() && std::abs(near->first - sample.first) < 1e-9) << sample.first;
        EXPECT_EQ(near->second, sample.second) << sample.first;
    }
    EXPECT_LT(viewed.size(), all.size());
    EXPECT_EQ(split->EndSeconds(), whole->EndSeconds());
    const auto marked = std::count_if(split->Gaps().begin(), split->Gaps().end(),
                                      [](const review::Gap& gap) { return gap.missingParts == 1; });
    EXPECT_EQ(marked, 1);
    EXPECT_NE(warnings.find(record::PartPath(base, uint32_t(c.missingPart)) + " is missing"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("part is missing"), std::string::npos) << warnings;
}

// Files of layout 2 (no stream numbers) keep the guess that placed their
// seams before: where it holds, the parts read as the whole.
TEST_P(SeamTest, OlderLayoutsHaveTheSeamGuessed)
{
    const SeamCase& c = GetParam();
    if (!c.guessHolds || c.missingPart > 0)
        GTEST_SKIP() << "a stall or a quick restart at a seam breaks the guess (record/README.md)";
    const std::string single = Write("single.h5", c.streams, true);
    const std::string base = Path("run.h5");
    WriteSeries(base, c);
    std::string command = std::string("/usr/bin/python3 '") + KORVANE_REVIEW_TEST_SOURCE + "/drop_stream_numbers.py'";
    for (size_t part = 1; part <= c.cuts.size() + 1; ++part)
        command += " '" + record::PartPath(base, part) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto split = OpenView(record::PartPath(base, 1));
    auto whole = OpenView(single);
    ASSERT_TRUE(split && whole);
    ASSERT_EQ(split->Segments().size(), whole->Segments().size());
    for (size_t s = 0; s < whole->Segments().size(); ++s) {
        EXPECT_EQ(split->Segments()[s].startSeconds, whole->Segments()[s].startSeconds);
        EXPECT_EQ(split->Segments()[s].endSeconds, whole->Segments()[s].endSeconds);
    }
    EXPECT_EQ(Csv(record::PartPath(base, 1), Path("split.csv")), Csv(single, Path("single.csv")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SeamTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace review_test
