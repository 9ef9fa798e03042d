/*
 * Reduces a stream of words to rows of minima and maxima per position, at several levels of
 * coarseness. Words fill the open row of level 0, either singly or a whole row at once; a full row
 * moves to the completed list and is merged into the open row above. The caller reads the
 * completed rows and then has them forgotten, while rows still in progress stay open for the next
 * words.
 */
#include "review/OverviewRows.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace review {

namespace {

constexpr uint64_t BaseRowWords = record::OverviewRowWords(0);

#if defined(__SSE2__)
// Minimum and maximum of each position over a whole row of level 0 (64
// scans of 16 words). SSE2 compares signed words only: the codes are
// shifted by 0x8000 into that order and back.
record::OverviewRow ReduceRow(const uint16_t* words)
{
    // The xor turns 0x0000 into -32768 and 0xFFFF into 32767, so signed order matches unsigned
    // order.
    const __m128i bias = _mm_set1_epi16(int16_t(-32768));
    auto load = [&](const uint16_t* at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), bias);
    };
    // The first scan seeds both extremes, so the loop starts at word 16. Positions 0 to 7 and 8 to
    // 15 have a register each.
    __m128i low0 = load(words), high0 = low0, low1 = load(words + 8), high1 = low1;
    for (uint64_t scan = 16; scan < BaseRowWords; scan += 16) {
        const __m128i a = load(words + scan), b = load(words + scan + 8);
        low0 = _mm_min_epi16(low0, a);
        high0 = _mm_max_epi16(high0, a);
        low1 = _mm_min_epi16(low1, b);
        high1 = _mm_max_epi16(high1, b);
    }
    record::OverviewRow row;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.low.data()), _mm_xor_si128(low0, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.low.data() + 8), _mm_xor_si128(low1, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.high.data()), _mm_xor_si128(high0, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.high.data() + 8), _mm_xor_si128(high1, bias));
    return row;
}
#endif

}  // namespace

OverviewRows::OverviewRows()
{
    open_.fill(record::OverviewRow::Empty());
}

void OverviewRows::AddWord(uint16_t word)
{
    record::OverviewRow& row = open_[0];
    const size_t position = size_t(wordsInRow_ % record::OverviewPositions);
    row.low[position] = std::min(row.low[position], word);
    row.high[position] = std::max(row.high[position], word);
    if (++wordsInRow_ == BaseRowWords)
        CompleteBaseRow();
}

void OverviewRows::Add(std::span<const uint16_t> words)
{
    const uint16_t* word = words.data();
    const uint16_t* const end = word + words.size();
    while (word != end) {
#if defined(__SSE2__)
        // Only at a row's start, as the result replaces open_[0]. With 1000 words already in the
        // row, the next 24 go through AddWord first.
        if (wordsInRow_ == 0 && uint64_t(end - word) >= BaseRowWords) {
            open_[0] = ReduceRow(word);
            word += BaseRowWords;
            CompleteBaseRow();
            continue;
        }
#endif
        AddWord(*word++);
    }
}

void OverviewRows::CompleteBaseRow()
{
    wordsInRow_ = 0;
    for (int level = 0; level < record::OverviewLevels; ++level) {
        // Copied before the open row is reset, since the copy is also merged into the next level.
        const record::OverviewRow done = open_[size_t(level)];
        open_[size_t(level)] = record::OverviewRow::Empty();
        completed_[size_t(level)].push_back(done);
        ++rows_[size_t(level)];
        if (level + 1 == record::OverviewLevels)
            break;
        // Each row is merged upwards at once, but the level above completes only on every fourth.
        // The 16th base row thus completes the 4th row of level 1 and the 1st of level 2.
        open_[size_t(level) + 1].Merge(done);
        // Four rows of a level make one of the next.
        if (rows_[size_t(level)] % 4 != 0)
            break;
    }
}

void OverviewRows::Taken()
{
    // rows_ keeps its counts, which the grouping by four depends on. Spans obtained from Completed
    // are no longer valid after this.
    for (auto& rows : completed_)
        rows.clear();
}

}  // namespace review
