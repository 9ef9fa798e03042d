// The overview's rows against the minimum and maximum of the words they
// cover, whatever pieces the words arrive in.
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

}  // namespace
