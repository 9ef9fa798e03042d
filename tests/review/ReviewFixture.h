// Small recordings written with record::RecordingFile, so that every word,
// range, rate, loss and pause is the test's choice, and what the review
// reads of them.
#pragma once

#include "record/RecordingFile.h"
#include "record/Series.h"
#include "review/RecordingView.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace review_test {

constexpr std::array<uint8_t, 21> AllBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x15, 0xF0, 0, 0};
constexpr std::array<uint8_t, 21> LowBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xF0, 0, 0};
// Channel 0 alone, unipolar.
constexpr std::array<uint8_t, 21> ChannelZero = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x11, 0xF0, 0, 0};

struct Block {
    std::vector<uint16_t> words;
    uint32_t lostBefore = 0;
    int64_t arrivalNs = 0;
};
struct Stream {
    double rate;
    std::array<uint8_t, 21> config;
    bool configKnown;
    std::vector<Block> blocks;
};

// Words that differ from word to word and block to block: a slow wave per
// position with a spike now and then, so that minima and maxima sit
// anywhere in a column.
inline std::vector<uint16_t> Words(size_t count, uint32_t seed)
{
    std::vector<uint16_t> words(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t x = uint32_t(i) + seed * 7919u;
        words[i] = uint16_t(20000 + 8000 * std::sin(double(x) / 900.0 + double(i % 16)) + (x * 2654435761u >> 20) % 512);
        if ((x * 40503u) % 4099 == 0)
            words[i] = uint16_t((x * 2654435761u) >> 16);  // a spike
    }
    return words;
}

// `count` blocks of `words` words each arriving `periodNs` apart from `firstNs`.
inline std::vector<Block> Blocks(size_t count, size_t words, int64_t firstNs, int64_t periodNs, uint32_t seed)
{
    std::vector<Block> blocks;
    for (size_t b = 0; b < count; ++b)
        blocks.push_back({Words(words, seed + uint32_t(b)), 0, firstNs + int64_t(b) * periodNs});
    return blocks;
}

// Ticks a second of the fixtures' streams: a power of two, so that columns
// of whole rows have edges that are exact in binary.
constexpr double Rate = 8192;

// Two streams of different ranges with a lost block in the first and a
// pause between them: 5120-word blocks at Rate ticks a second.
inline std::vector<Stream> TwoStreamsWithALoss(size_t blocksEach = 12)
{
    const int64_t period = 39'062'500;  // 320 ticks of 16 words
    Stream first{Rate, AllBipolar, true, Blocks(blocksEach, 5120, 1'000'000'000, period, 1)};
    first.blocks[blocksEach / 2].lostBefore = 1;
    for (size_t b = blocksEach / 2; b < blocksEach; ++b)
        first.blocks[b].arrivalNs += period;
    Stream second{Rate, LowBipolar, true,
                  Blocks(blocksEach, 5120, 1'000'000'000 + int64_t(blocksEach + 30) * period, period, 100)};
    return {first, second};
}
class ReviewTest : public
 ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-review-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        // The overview cache goes into the test's own folder.
        setenv("XDG_CACHE_HOME", (Dir + "/cache").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }

    // Writes the streams to `path` (a part of a series when `series` names
    // one); the first is the recording's stream `firstStream`.
    static void WriteTo(const std::string& path, const std::vector<Stream>& streams,
                        const record::SeriesPlace& series = {}, uint64_t firstNumber = 0, uint64_t firstStream = 0)
    {
        std::string error;
        auto file = record::RecordingFile::Create(path, {"test", "", 0, ":1TO1:"}, record::Compression::None,
                                                  record::Existing::Refuse, error, series);
        ASSERT_TRUE(file) << error;
        uint64_t block = 0, number = firstNumber;
        for (size_t s = 0; s < streams.size(); ++s) {
            record::StreamInfo info{streams[s].rate, streams[s].config, {}, streams[s].configKnown, ":1TO1:"};
            std::copy_n(streams[s].config.begin(), 16, info.ranges.begin());
            ASSERT_TRUE(file->WriteStream(s, block, info, firstStream + s)) << file->Error();
            for (const Block& b : streams[s].blocks) {
                number += 1 + b.lostBefore;
                record::BlockRow row{number, 0, uint32_t(b.words.size()), b.lostBefore, b.arrivalNs, 0};
                ASSERT_TRUE(file->Append({&row, 1}, b.words, {})) << file->Error();
                ++block;
            }
        }
        ASSERT_TRUE(file->Close()) << file->Error();
    }

    // The file's own overview rows, where the recorder writes them, are
    // taken out unless `keepOverview`: the tests choose where rows come from.
    std::string Write(const std::string& name, const std::vector<Stream>& streams, bool keepOverview = false)
    {
        const std::string path = Path(name);
        WriteTo(path, streams);
        if (!keepOverview) {
            const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
            EXPECT_GE(file, 0);
            if (H5Lexists(file, "overview", H5P_DEFAULT) > 0) {
                EXPECT_GE(H5Ldelete(file, "overview", H5P_DEFAULT), 0);
            }
            H5Fclose(file);
        }
        return path;
    }

    static std::unique_ptr<review::RecordingView> OpenView(const std::string& path)
    {
        std::string error;
        auto view = review::RecordingView::Open(path, error);
        EXPECT_TRUE(view) << error;
        return view;
    }

    std::string Dir;
};

}  // namespace review_test
