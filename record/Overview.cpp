#include "record/Overview.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace record {

namespace {

void MergeWord(OverviewRow& row, size_t position, uint16_t word)
{
    row.low[position] = std::min(row.low[position], word);
    row.high[position] = std::max(row.high[position], word);
}

// Merges `scans` whole scans of 16 words, the first at position 0, into
// `row`.
void MergeScans(OverviewRow& row, const uint16_t* words, uint64_t scans)
{
    static_assert(OverviewPositions == 16, "a scan is two vectors of eight words");
#if defined(__SSE2__)
    // SSE2 compares signed words only: the codes are shifted by 0x8000 into
    // that order and back.
    const __m128i bias = _mm_set1_epi16(int16_t(-32768));
    auto load = [&](const uint16_t* at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), bias);
    };
    auto store = [&](uint16_t* at, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_xor_si128(value, bias));
    };
    __m128i low0 = load(row.low.data()), low1 = load(row.low.data() + 8);
    __m128i high0 = load(row.high.data()), high1 = load(row.high.data() + 8);
    for (const uint16_t* const end = words + scans * OverviewPositions; words != end; words += OverviewPositions) {
        const __m128i a = load(words), b = load(words + 8);
        low0 = _mm_min_epi16(low0, a);
        high0 = _mm_max_epi16(high0, a);
        low1 = _mm_min_epi16(low1, b);
        high1 = _mm_max_epi16(high1, b);
    }
    store(row.low.data(), low0);
    store(row.low.data() + 8, low1);
    store(row.high.data(), high0);
    store(row.high.data() + 8, high1);
#else
    for (uint64_t scan = 0; scan < scans; ++scan, words += OverviewPositions)
        for (size_t p = 0; p < OverviewPositions; ++p)
            MergeWord(row, p, words[p]);
#endif
}

}  // namespace

std::string OverviewDataset(int level) { return "overview/level_" + std::to_string(level); }

OverviewRow OverviewRow::Empty()
{
    OverviewRow row;
    row.low.fill(UINT16_MAX);
    row.high.fill(0);
    return row;
}

void OverviewRow::Merge(const OverviewRow& other)
{
    for (int p = 0; p < OverviewPositions; ++p) {
        low[size_t(p)] = std::min(low[size_t(p)], other.low[size_t(p)]);
        high[size_t(p)] = std::max(high[size_t(p)], other.high[size_t(p)]);
    }
}

OverviewBuilder::OverviewBuilder()
{
    open_.fill(OverviewRow::Empty());
    // A level's rows pile up only between two writes; a writer that takes
    // them at every flush never grows these.
    for (int level = 0; level < OverviewLevels; ++level)
        completed_[size_t(level)].reserve(size_t(std::max<uint64_t>(16, (uint64_t(1) << 22) / OverviewRowWords(level))));
}

void OverviewBuilder::Add(std::span<const uint16_t> words)
{
    const uint16_t* word = words.data();
    const uint16_t* const end = word + words.size();
    OverviewRow& row = open_[0];
    while (word != end) {
        const uint64_t take = std::min<uint64_t>(OverviewRowWords(0) - wordsInRow_, uint64_t(end - word));
        uint64_t done = 0;
        size_t position = size_t(words_ % OverviewPositions);
        // Single words up to a whole scan of positions, whole scans in
        // vector registers, then the words of the scan begun.
        for (; done < take && position != 0; ++done, position = (position + 1) % OverviewPositions)
            MergeWord(row, position, word[done]);
        const uint64_t scans = (take - done) / OverviewPositions;
        MergeScans(row, word + done, scans);
        done += scans * OverviewPositions;
        for (; done < take; ++done, position = (position + 1) % OverviewPositions)
            MergeWord(row, position, word[done]);
        word += take;
        words_ += take;
        wordsInRow_ += take;
        if (wordsInRow_ == OverviewRowWords(0))
            CompleteBaseRow();
    }
}

void OverviewBuilder::CompleteBaseRow()
{
    wordsInRow_ = 0;
    for (int level = 0; level < OverviewLevels; ++level) {
        const OverviewRow done = open_[size_t(level)];
        open_[size_t(level)] = OverviewRow::Empty();
        completed_[size_t(level)].push_back(done);
        ++rows_[size_t(level)];
        if (level + 1 == OverviewLevels)
            break;
        open_[size_t(level) + 1].Merge(done);
        // Four rows of a level make one of the next.
        if (rows_[size_t(level)] % 4 != 0)
            break;
    }
}

void OverviewBuilder::Taken()
{
    for (auto& rows : completed_)
        rows.clear();
}

}  // namespace record
