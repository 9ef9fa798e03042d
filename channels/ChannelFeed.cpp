/*
 * Places offered blocks in the ring and counts the refused ones twice: as a pending skip for the
 * next block placed, and as totals for other threads.
 */
#include "channels/ChannelFeed.h"


namespace channels {

ChannelFeed::ChannelFeed(size_t wordCapacity, size_t blockCapacity) : ring_(wordCapacity, blockCapacity) {}

void ChannelFeed::Offer(const void* words, uint32_t count, uint64_t blockNumber) noexcept
{
    Header header;
    header.number = blockNumber;
    header.skippedWords = pendingSkippedWords_;
    header.skippedBlocks = pendingSkippedBlocks_;
    if (ring_.Push(words, count, header)) {
        // Cleared only once a block carries them: two refused blocks of 100 words reach the next
        // header as 200 and 2.
        pendingSkippedWords_ = 0;
        pendingSkippedBlocks_ = 0;
        return;
    }
    pendingSkippedWords_ += count;
    ++pendingSkippedBlocks_;
    // One writer: a plain add through relaxed load and store is enough.
    skippedWords_.store(skippedWords_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    skippedBlocks_.store(skippedBlocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace channels
