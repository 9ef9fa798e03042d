#include "record/Overview.h"

#include <algorithm>

namespace record {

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
        const uint64_t leftInRow = OverviewRowWords(0) - wordsInRow_;
        const uint64_t take = std::min<uint64_t>(leftInRow, uint64_t(end - word));
        uint64_t done = 0;
        unsigned position = unsigned(words_ % OverviewPositions);
        // Single words up to a whole scan of positions, then 16 at a time:
        // the loop the compiler turns into two vector instructions.
        while (done < take && position != 0) {
            row.low[position] = std::min(row.low[position], word[done]);
            row.high[position] = std::max(row.high[position], word[done]);
            ++done;
            position = (position + 1) % OverviewPositions;
        }
        for (; done + OverviewPositions <= take; done += OverviewPositions) {
            const uint16_t* scan = word + done;
            for (int p = 0; p < OverviewPositions; ++p) {
                row.low[size_t(p)] = std::min(row.low[size_t(p)], scan[p]);
                row.high[size_t(p)] = std::max(row.high[size_t(p)], scan[p]);
            }
        }
        for (; done < take; ++done, position = (position + 1) % OverviewPositions) {
            row.low[position] = std::min(row.low[position], word[done]);
            row.high[position] = std::max(row.high[position], word[done]);
        }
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
