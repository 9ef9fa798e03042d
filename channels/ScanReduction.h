// The inner loop of the channel traces: minimum, maximum, sum and sum of
// squares of each of the 16 channels over a run of whole scans. Pure
// function; any thread.
#pragma once

#include <cstdint>

namespace channels {

struct ScanTotals {
    uint16_t low[16];
    uint16_t high[16];
    uint64_t sum[16];
    uint64_t squares[16];
};

// `scans` at most 32,768 (the sums are kept in 32 bits inside).
void ReduceScans(const uint16_t* words, uint64_t scans, ScanTotals& totals);

}  // namespace channels
