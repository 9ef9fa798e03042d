/*
 * Derives mean, RMS, deviation and extremes from a merged bucket's integer sums, then maps them
 * through the scale and offset.
 */
#include "device/Bucket.h"

#include <algorithm>
#include <cmath>

namespace device {

Statistics StatisticsOf(const Bucket& total, uint16_t lastCode, VoltScale scale, bool inVolts)
{
    Statistics stats;
    stats.inVolts = inVolts;
    stats.count = total.count;
    // Avoids dividing by zero; an empty bucket's min is still 65535.
    if (total.count == 0)
        return stats;
    const double n = double(total.count);
    // n * sumSquares - sum^2 exactly: n^2 * variance in codes^2.
    const unsigned __int128 spread =
        (unsigned __int128)total.count * total.sumSquares - (unsigned __int128)total.sum * total.sum;
    const double meanCode = double(total.sum) / n;
    // Codes 1 and 3: spread 2 * 10 - 4 * 4 = 4, deviation 2 / 2 = 1.
    const double deviationCode = std::sqrt(double(spread)) / n;
    const double meanSquareCode = double(total.sumSquares) / n;

    const double a = scale.scale;
    const double b = scale.offset;
    stats.last = lastCode * a + b;
    stats.mean = meanCode * a + b;
    stats.min = total.min * a + b;
    stats.max = total.max * a + b;
    stats.peakToPeak = (total.max - total.min) * a;
    // mean of (a c + b)^2 = a^2 E[c^2] + 2ab E[c] + b^2
    stats.rms = std::sqrt(std::max(0.0, a * a * meanSquareCode + 2 * a * b * meanCode + b * b));
    // The offset shifts every sample alike, so only the scale applies.
    stats.deviation = deviationCode * a;
    stats.noiseLsb = deviationCode;
    return stats;
}

}  // namespace device
