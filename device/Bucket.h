// A column bucket: what the view keeps of the samples that fall in one pixel
// column. Codes, so that sums are exact and buckets combine in any order;
// volts come from the bucket at the end (StatisticsOf).
#pragma once

#include "device/StreamLayout.h"

#include <algorithm>
#include <cstdint>

namespace device {

struct Bucket {
    uint32_t count = 0;
    uint16_t min = UINT16_MAX;
    uint16_t max = 0;
    uint64_t sum = 0;
    uint64_t sumSquares = 0;

    void Add(uint16_t code)
    {
        ++count;
        min = std::min(min, code);
        max = std::max(max, code);
        sum += code;
        sumSquares += uint64_t(uint32_t(code) * code);
    }
    void Merge(const Bucket& other)
    {
        count += other.count;
        min = std::min(min, other.min);
        max = std::max(max, other.max);
        sum += other.sum;
        sumSquares += other.sumSquares;
    }
    bool Empty() const { return count == 0; }
};

// Statistics of a channel over the buckets of a span. In volts when the
// range is known, else in codes (scale 1, offset 0).
struct Statistics {
    uint64_t count = 0;
    double last = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
    double peakToPeak = 0;
    double rms = 0;
    double deviation = 0;  // standard deviation: the noise
    double noiseLsb = 0;   // the deviation in codes
    bool inVolts = false;
};

// `total` is the buckets of the span merged; `lastCode` the newest sample.
Statistics StatisticsOf(const Bucket& total, uint16_t lastCode, VoltScale scale, bool inVolts);

}  // namespace device
