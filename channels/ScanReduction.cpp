/*
 * Reduces scans of 16 interleaved channels to each channel's minimum, maximum, sum and sum of
 * squares. With SSE2, scans are taken in pairs as signed words, the results are shifted back to
 * unsigned codes, and an odd last scan goes through ReduceScalar and is merged. Without SSE2,
 * ReduceScalar takes the whole run. ReduceScans overwrites its totals, so a caller joining several
 * runs must merge them itself.
 */
#include "channels/ScanReduction.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace channels {

namespace {

// Adds to what `totals` already holds: the caller must first set low to its maximum and the rest
// to 0.
void ReduceScalar(const uint16_t* words, uint64_t scans, ScanTotals& totals)
{
    for (uint64_t s = 0; s < scans; ++s, words += 16)
        for (int c = 0; c < 16; ++c) {
            const uint16_t code = words[c];
            totals.low[c] = totals.low[c] < code ? totals.low[c] : code;
            totals.high[c] = totals.high[c] > code ? totals.high[c] : code;
            totals.sum[c] += code;
            // The cast matters: 16-bit operands would multiply as signed int, and 65,535 squared
            // overflows that but fits unsigned 32 bits.
            totals.squares[c] += uint32_t(code) * code;
        }
}

}  // namespace

void ReduceScans(const uint16_t* words, uint64_t scans, ScanTotals& totals)
{
    // With no scans these values stay, leaving low above high.
    for (int c = 0; c < 16; ++c) {
        totals.low[c] = UINT16_MAX;
        totals.high[c] = 0;
        totals.sum[c] = 0;
        totals.squares[c] = 0;
    }
#if defined(__SSE2__)
    // Codes less 32,768 are signed 16-bit words, which SSE2 orders (min,
    // max) and multiplies in pairs (pmaddwd). Two scans are interleaved so
    // that each pair is one channel's two samples: pmaddwd against ones
    // gives their sum, against themselves the sum of their squares (at most
    // 2^31, so unsigned 32 bits), widened to 64 bits before adding.
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    __m128i low[2] = {_mm_set1_epi16(INT16_MAX), _mm_set1_epi16(INT16_MAX)};
    __m128i high[2] = {_mm_set1_epi16(INT16_MIN), _mm_set1_epi16(INT16_MIN)};
    __m128i sum[4] = {zero, zero, zero, zero};                           // channels 4k..4k+3
    __m128i squares[8] = {zero, zero, zero, zero, zero, zero, zero, zero};  // channels 2k, 2k+1
    const uint64_t pairs = scans / 2;
    // A scan is 32 bytes, two vectors, so a pair of scans advances p by four.
    const auto* p = reinterpret_cast<const __m128i*>(words);
    for (uint64_t k = 0; k < pairs; ++k, p += 4) {
        for (int half = 0; half < 2; ++half) {
            // Flipping the top bit subtracts 32,768: code 0 becomes -32768 and 40,000 becomes
            // 7232. The unaligned load lets `words` start at any 16-bit word.
            const __m128i a = _mm_xor_si128(_mm_loadu_si128(p + half), bias);
            const __m128i b = _mm_xor_si128(_mm_loadu_si128(p + 2 + half), bias);
            low[half] = _mm_min_epi16(low[half], _mm_min_epi16(a, b));
            high[half] = _mm_max_epi16(high[half], _mm_max_epi16(a, b));
            const __m128i pairLow = _mm_unpacklo_epi16(a, b);   // channels 8 half + 0..3
            const __m128i pairHigh = _mm_unpackhi_epi16(a, b);  // channels 8 half + 4..7
            // At 32,768 scans a lane falls at most to 16,384 * -65,536 = -2^30, which fits signed
            // 32 bits.
            sum[2 * half] = _mm_add_epi32(sum[2 * half], _mm_madd_epi16(pairLow, ones));
            sum[2 * half + 1] = _mm_add_epi32(sum[2 * half + 1], _mm_madd_epi16(pairHigh, ones));
            const __m128i squareLow = _mm_madd_epi16(pairLow, pairLow);
            const __m128i squareHigh = _mm_madd_epi16(pairHigh, pairHigh);
            __m128i* q = squares + 4 * half;
            // Interleaving with zero widens without a sign. Two codes of 0 give 2^31, which a
            // signed widening would turn negative.
            q[0] = _mm_add_epi64(q[0], _mm_unpacklo_epi32(squareLow, zero));
            q[1] = _mm_add_epi64(q[1], _mm_unpackhi_epi32(squareLow, zero));
            q[2] = _mm_add_epi64(q[2], _mm_unpacklo_epi32(squareHigh, zero));
            q[3] = _mm_add_epi64(q[3], _mm_unpackhi_epi32(squareHigh, zero));
        }
    }
    // The aligned stores below need 16-byte addresses.
    alignas(16) int16_t lowOut[16];
    alignas(16) int16_t highOut[16];
    alignas(16) int32_t sumOut[16];
    alignas(16) uint64_t squaresOut[16];
    for (int k = 0; k < 2; ++k) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lowOut + 8 * k), low[k]);
        _mm_store_si128(reinterpret_cast<__m128i*>(highOut + 8 * k), high[k]);
    }
    for (int k = 0; k < 4; ++k)
        _mm_store_si128(reinterpret_cast<__m128i*>(sumOut + 4 * k), sum[k]);
    for (int k = 0; k < 8; ++k)
        _mm_store_si128(reinterpret_cast<__m128i*>(squaresOut + 2 * k), squares[k]);
    // Counts only the scans taken in pairs; the odd one is added later, unbiased.
    const int64_t n = int64_t(2 * pairs);
    for (int c = 0; c < 16; ++c) {
        if (pairs > 0) {
            totals.low[c] = uint16_t(lowOut[c] + 32768);
            totals.high[c] = uint16_t(highOut[c] + 32768);
        }
        // Back from codes less 32,768: c = s + 32768, so
        // sum c = sum s + 32768 n and sum c^2 = sum s^2 + 65536 sum s + 2^30 n.
        const int64_t sumBiased = sumOut[c];
        // Codes 0 and 40,000 are s = -32768 and 7232, with sum -25,536; adding 2 * 32,768 gives
        // 40,000. Their squares sum to 1,126,043,648, and the next line brings that to
        // 1,600,000,000, which is 40,000 squared.
        totals.sum[c] = uint64_t(sumBiased + 32768 * n);
        totals.squares[c] = uint64_t(int64_t(squaresOut[c]) + 65536 * sumBiased + (int64_t(1) << 30) * n);
    }
    if (scans % 2 != 0) {
        ScanTotals last;
        for (int c = 0; c < 16; ++c) {
            last.low[c] = UINT16_MAX;
            last.high[c] = 0;
            last.sum[c] = 0;
            last.squares[c] = 0;
        }
        // A pair holds 32 words, so with 5 scans this starts at word 64, the fifth scan.
        ReduceScalar(words + 32 * pairs, 1, last);
        for (int c = 0; c < 16; ++c) {
            totals.low[c] = totals.low[c] < last.low[c] ? totals.low[c] : last.low[c];
            totals.high[c] = totals.high[c] > last.high[c] ? totals.high[c] : last.high[c];
            totals.sum[c] += last.sum[c];
            totals.squares[c] += last.squares[c];
        }
    }
#else
    ReduceScalar(words, scans, totals);
#endif
}

}  // namespace channels
