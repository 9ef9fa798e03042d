/*
 * Passes blocks of 16-bit words from one producer thread to one consumer thread without locks.
 * Push copies the words and header, then advances the heads; the consumer reads through
 * PendingBlocks, Pending and Words, and Release advances the tails to give the space back.
 */
#include "record/BlockRing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace record {

// Power-of-two sizes let position & mask replace a division: 1000 words become 1024 with mask
// 1023, and 0 becomes 1.
BlockRing::BlockRing(size_t wordCapacity, size_t blockCapacity)
    : words_(new uint16_t[std::bit_ceil(std::max<size_t>(wordCapacity, 1))]),
      headers_(new BlockHeader[std::bit_ceil(std::max<size_t>(blockCapacity, 1))]),
      wordMask_(std::bit_ceil(std::max<size_t>(wordCapacity, 1)) - 1),
      blockMask_(std::bit_ceil(std::max<size_t>(blockCapacity, 1)) - 1)
{
    std::memset(words_.get(), 0, (wordMask_ + 1) * sizeof(uint16_t));
}

bool BlockRing::Push(const void* words, uint32_t count, const BlockHeader& header) noexcept
{
    const uint64_t wordHead = wordHead_.load(std::memory_order_relaxed);
    const uint64_t blockHead = blockHead_.load(std::memory_order_relaxed);
    // Acquire on the tails makes sure the consumer has finished reading the space before it is
    // overwritten.
    const uint64_t wordsUsed = wordHead - wordTail_.load(std::memory_order_acquire);
    const uint64_t blocksUsed = blockHead - blockTail_.load(std::memory_order_acquire);
    if (blocksUsed > blockMask_ || count > wordMask_ + 1 - wordsUsed)
        return false;

    // With 8 words of capacity, wordHead 14 and count 5, start is 6: two words go to the end and
    // three to index 0.
    const size_t start = size_t(wordHead) & wordMask_;
    const size_t firstPiece = std::min<size_t>(count, wordMask_ + 1 - start);
    std::memcpy(words_.get() + start, words, firstPiece * sizeof(uint16_t));
    std::memcpy(words_.get(), static_cast<const uint8_t*>(words) + firstPiece * sizeof(uint16_t),
                (count - firstPiece) * sizeof(uint16_t));

    BlockHeader& slot = headers_[size_t(blockHead) & blockMask_];
    // Copied first, since it would overwrite the two fields set next.
    slot = header;
    slot.firstWord = wordHead;
    slot.words = count;
    wordHead_.store(wordHead + count, std::memory_order_release);
    // This store publishes the block; words and header must be complete before it.
    blockHead_.store(blockHead + 1, std::memory_order_release);
    return true;
}

size_t BlockRing::PendingBlocks() const noexcept
{
    return size_t(blockHead_.load(std::memory_order_acquire) - blockTail_.load(std::memory_order_relaxed));
}

// index must be below PendingBlocks().
const BlockHeader& BlockRing::Pending(size_t index) const noexcept
{
    return headers_[size_t(blockTail_.load(std::memory_order_relaxed) + index) & blockMask_];
}

// A range may cover several blocks, as their words lie back to back. The spans point into the ring
// and hold only until Release.
std::pair<std::span<const uint16_t>, std::span<const uint16_t>> BlockRing::Words(uint64_t firstWord,
                                                                                 uint64_t count) const noexcept
{
    const size_t start = size_t(firstWord) & wordMask_;
    const size_t firstPiece = size_t(std::min<uint64_t>(count, wordMask_ + 1 - start));
    return {{words_.get() + start, firstPiece}, {words_.get(), size_t(count) - firstPiece}};
}

void BlockRing::Release(size_t blocks) noexcept
{
    if (blocks == 0)
        return;
    const uint64_t blockTail = blockTail_.load(std::memory_order_relaxed);
    // Read before the tails move, because the producer may then reuse this header. At most
    // PendingBlocks() blocks may be released.
    const BlockHeader& last = headers_[size_t(blockTail + blocks - 1) & blockMask_];
    wordTail_.store(last.firstWord + last.words, std::memory_order_release);
    blockTail_.store(blockTail + blocks, std::memory_order_release);
}

}  // namespace record
