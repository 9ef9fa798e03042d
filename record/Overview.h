// The overview of a recording: for each of the 16 word positions (word w of
// /samples is at position w mod 16), the minimum and maximum of every run of
// 64, 256, 1,024, ... 4^8 * 64 of its words, so that a viewer draws any
// stretch of a long file from a few rows instead of its samples. Built here,
// from the words in order, for both of its writers: the recorder's writer
// thread, beside /samples (RecordingFile through OverviewWriter), and the
// review's overview cache for a file that has none (review/OverviewCache.cpp,
// through OverviewWriter too). Pure and single-threaded.
//
// Row j of level k covers the words [j * RowWords(k), (j + 1) * RowWords(k))
// of /samples; a row is complete or absent, never partial. Positions are
// where the word stands in /samples, not in its stream: a reader maps them to
// channels through each block's first_sample (the channel of word w is
// (w - first_sample) mod 16 when the board scans, 0 otherwise), and draws a
// row that spans a new stream, a lost block or a change of that mapping from
// the level below it instead.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace record {

constexpr int OverviewLevels = 9;
constexpr int OverviewPositions = 16;

// Words of each position one row of `level` covers: 64 * 4^level.
constexpr uint64_t OverviewSpan(int level) { return uint64_t(64) << (2 * level); }
// Words of /samples one row of `level` covers.
constexpr uint64_t OverviewRowWords(int level) { return OverviewSpan(level) * OverviewPositions; }

// Dataset of `level`: "overview/level_0" ... "overview/level_8", uint16 of
// shape (rows, 2, 16): [j, 0, p] the minimum, [j, 1, p] the maximum.
std::string OverviewDataset(int level);

struct OverviewRow {
    std::array<uint16_t, OverviewPositions> low;
    std::array<uint16_t, OverviewPositions> high;

    static OverviewRow Empty();
    void Merge(const OverviewRow& other);
    bool operator==(const OverviewRow&) const = default;
};
static_assert(sizeof(OverviewRow) == 2 * OverviewPositions * sizeof(uint16_t), "stored as it is in memory");

class OverviewBuilder {
public:
    OverviewBuilder();

    // The next words of /samples, in order, in pieces of any length. Whole
    // scans of 16 words are reduced 16 positions at a time in vector
    // registers (SSE2), the words before and after them one by one.
    void Add(std::span<const uint16_t> words);
    // Rows of `level` completed and not yet taken, oldest first.
    std::span<const OverviewRow> Completed(int level) const { return completed_[size_t(level)]; }
    // Rows of `level` completed so far, taken or not.
    uint64_t Rows(int level) const { return rows_[size_t(level)]; }
    // Forgets the completed rows once they are written.
    void Taken();
    uint64_t Words() const { return words_; }

private:
    void CompleteBaseRow();

    uint64_t words_ = 0;
    uint64_t wordsInRow_ = 0;  // of the base row in progress
    std::array<OverviewRow, OverviewLevels> open_;
    std::array<uint64_t, OverviewLevels> rows_{};
    std::array<std::vector<OverviewRow>, OverviewLevels> completed_;
};

}  // namespace record
