// The overview's rows built from the words of /samples in order: the rows
// record::OverviewBuilder makes, row for row, with each whole row of level 0
// reduced 16 positions at a time in vector registers, so that building a
// file's overview costs little more than reading it (bench/ReviewBench.cpp).
#pragma once

#include "record/Overview.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace review {

class OverviewRows {
public:
    OverviewRows();

    // The next words of /samples, in order.
    void Add(std::span<const uint16_t> words);
    // Rows of `level` completed and not yet taken, oldest first.
    std::span<const record::OverviewRow> Completed(int level) const { return completed_[size_t(level)]; }
    // Rows of `level` completed so far, taken or not.
    uint64_t Rows(int level) const { return rows_[size_t(level)]; }
    // Forgets the completed rows once they are written (of one level).
    void Taken();
    void Taken(int level) { completed_[size_t(level)].clear(); }

private:
    void AddWord(uint16_t word);
    void CompleteBaseRow();

    uint64_t wordsInRow_ = 0;  // of the base row in progress
    std::array<record::OverviewRow, record::OverviewLevels> open_;
    std::array<uint64_t, record::OverviewLevels> rows_{};
    std::array<std::vector<record::OverviewRow>, record::OverviewLevels> completed_;
};

}  // namespace review
