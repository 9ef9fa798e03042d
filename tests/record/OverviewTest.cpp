// The overview's rows against the minimum and maximum of the words they
// cover, computed one word at a time, whatever pieces the words arrive in:
// the builder reduces whole scans of 16 words in vector registers and the
// words around them one by one, so every split point matters.
#include "record/Overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using record::OverviewBuilder;
using record::OverviewRow;
using record::OverviewRowWords;

OverviewRow Expected(const std::vector<uint16_t>& words, int level, uint64_t row)
{
    OverviewRow expected = OverviewRow::Empty();
    const uint64_t first = row * OverviewRowWords(level);
    for (uint64_t w = first; w < first + OverviewRowWords(level); ++w) {
        const size_t p = size_t(w % record::OverviewPositions);
        expected.low[p] = std::min(expected.low[p], words[w]);
        expected.high[p] = std::max(expected.high[p], words[w]);
    }
    return expected;
}

TEST(Overview, RowsEqualTheWordsTheyCoverAtEveryLevel)
{
    // Enough words for three rows of level 3 and a part of a fourth; pieces
    // of every length, odd ones included, so rows and scans start mid-piece.
    const uint64_t count = 3 * OverviewRowWords(3) + OverviewRowWords(2) + 37;
    std::mt19937 random(7);
    std::vector<uint16_t> words(count);
    for (auto& word : words)
        word = uint16_t(random());
    for (const size_t piece : {size_t(1), size_t(5), size_t(16), size_t(1000), size_t(5120), size_t(70001)}) {
        SCOPED_TRACE(piece);
        OverviewBuilder builder;
        std::vector<std::vector<OverviewRow>> rows(record::OverviewLevels);
        for (size_t at = 0; at < words.size(); at += piece) {
            builder.Add(std::span(words).subspan(at, std::min(piece, words.size() - at)));
            for (int level = 0; level < record::OverviewLevels; ++level)
                rows[size_t(level)].insert(rows[size_t(level)].end(), builder.Completed(level).begin(),
                                           builder.Completed(level).end());
            builder.Taken();
        }
        EXPECT_EQ(builder.Words(), count);
        for (int level = 0; level < record::OverviewLevels; ++level) {
            SCOPED_TRACE(level);
            // Only whole rows: the tail waits for the words that complete it.
            ASSERT_EQ(rows[size_t(level)].size(), count / OverviewRowWords(level));
            ASSERT_EQ(builder.Rows(level), rows[size_t(level)].size());
            for (uint64_t row = 0; row < rows[size_t(level)].size(); ++row)
                ASSERT_EQ(rows[size_t(level)][row], Expected(words, level, row)) << "row " << row;
        }
    }
}

// Random codes, a quarter of them the extremes and the codes either side of
// 0x8000, where the vector path's signed comparison turns over.
std::vector<uint16_t> TestWords(size_t count, uint32_t seed)
{
    static constexpr uint16_t Edges[] = {0, 1, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
    std::mt19937 random(seed);
    std::vector<uint16_t> words(count);
    for (auto& word : words)
        word = random() % 4 == 0 ? Edges[random() % std::size(Edges)] : uint16_t(random());
    return words;
}

// The plain scalar reference: every complete row of every level, each from
// the words it covers.
std::vector<std::vector<OverviewRow>> ScalarRows(const std::vector<uint16_t>& words)
{
    std::vector<std::vector<OverviewRow>> rows(record::OverviewLevels);
    for (int level = 0; level < record::OverviewLevels; ++level)
        for (uint64_t row = 0; row < words.size() / OverviewRowWords(level); ++row)
            rows[size_t(level)].push_back(Expected(words, level, row));
    return rows;
}

// Pieces of random lengths, cut anywhere: inside a scan, at its end, across
// a row's end, a few words or several rows long (and empty ones); each split
// of the same words gives the scalar reference's rows, row for row.
TEST(Overview, RandomPiecesGiveTheScalarRows)
{
    const std::vector<uint16_t> words = TestWords(5 * OverviewRowWords(3) + 12345, 11);
    const auto expected = ScalarRows(words);
    ASSERT_EQ(expected[4].size(), 1u);
    std::mt19937 random(5);
    for (int split = 0; split < 40; ++split) {
        SCOPED_TRACE(split);
        // Short pieces, pieces around a row (1,024 words), long ones.
        const size_t longest = split % 3 == 0 ? 40 : split % 3 == 1 ? 2100 : 70000;
        OverviewBuilder builder;
        std::vector<std::vector<OverviewRow>> rows(record::OverviewLevels);
        auto take = [&] {
            for (int level = 0; level < record::OverviewLevels; ++level)
                rows[size_t(level)].insert(rows[size_t(level)].end(), builder.Completed(level).begin(),
                                           builder.Completed(level).end());
            builder.Taken();
        };
        for (size_t at = 0; at < words.size();) {
            const size_t piece = std::min(size_t(random() % (longest + 1)), words.size() - at);
            builder.Add(std::span(words).subspan(at, piece));
            at += piece;
            // Taken at some calls only, as a writer takes them at its flushes.
            if (random() % 4 == 0)
                take();
        }
        take();
        EXPECT_EQ(builder.Words(), words.size());
        for (int level = 0; level < record::OverviewLevels; ++level) {
            SCOPED_TRACE(level);
            ASSERT_EQ(builder.Rows(level), expected[size_t(level)].size());
            ASSERT_EQ(rows[size_t(level)].size(), expected[size_t(level)].size());
            for (size_t row = 0; row < rows[size_t(level)].size(); ++row)
                ASSERT_EQ(rows[size_t(level)][row], expected[size_t(level)][row]) << "row " << row;
        }
    }
}

}  // namespace
