// The channel view's own consumer of the block path. The device thread
// offers every accepted block; the feed copies it into a preallocated
// single-producer, single-consumer ring (record::BlockRing) or, when the
// ring is full, counts the block's samples as skipped. The window thread
// (or a worker) drains the ring. Offer never waits, locks or allocates.
#pragma once

#include "device/BlockConsumer.h"
#include "record/BlockRing.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace channels {

// One drained block: its words as up to two pieces of the ring (the second
// is empty unless they wrap), and the samples skipped just before it.
struct FedBlock {
    std::span<const uint16_t> first;
    std::span<const uint16_t> second;
    uint64_t number = 0;           // the caller's block number
    uint32_t words = 0;
    uint64_t skippedWordsBefore = 0;   // words of the blocks skipped since the block before this one
    uint64_t skippedBlocksBefore = 0;  // and how many blocks they were
};

class ChannelFeed final : public device::BlockConsumer {
public:
    // Capacities are rounded up to powers of two (record::BlockRingOf).
    ChannelFeed(size_t wordCapacity, size_t blockCapacity);

    // Device thread. Copies the block's `count` words in (from any
    // alignment), or counts them as skipped.
    void Offer(const void* words, uint32_t count, uint64_t blockNumber) noexcept;
    // As a consumer of the hand-off: the block's whole words.
    void OfferBlock(const void* block, uint32_t bytes, uint64_t number) noexcept override
    {
        if (bytes >= 2)
            Offer(block, bytes >> 1, number);
    }

    // Consumer thread: hands every block placed so far to use(const
    // FedBlock&), oldest first, then frees them. Returns how many.
    template <class Use>
    size_t Drain(Use&& use)
    {
        const size_t pending = ring_.PendingBlocks();
        for (size_t index = 0; index < pending; ++index) {
            const Header& header = ring_.Pending(index);
            const auto [first, second] = ring_.Words(header.firstWord, header.words);
            use(FedBlock{first, second, header.number, header.words, header.skippedWords, header.skippedBlocks});
        }
        ring_.Release(pending);
        return pending;
    }

    // Any thread: totals since construction.
    uint64_t SkippedSamples() const noexcept { return skippedWords_.load(std::memory_order_relaxed); }
    uint64_t SkippedBlocks() const noexcept { return skippedBlocks_.load(std::memory_order_relaxed); }

    size_t WordCapacity() const { return ring_.WordCapacity(); }

private:
    // What the ring keeps of a block: its place and number, and the skip
    // just before it.
    struct Header {
        uint64_t firstWord = 0;
        uint64_t number = 0;
        uint64_t skippedWords = 0;
        uint64_t skippedBlocks = 0;
        uint32_t words = 0;
    };

    record::BlockRingOf<Header> ring_;
    // Producer only: the skip since the last block placed.
    uint64_t pendingSkippedWords_ = 0;
    uint64_t pendingSkippedBlocks_ = 0;
    std::atomic<uint64_t> skippedWords_{0};
    std::atomic<uint64_t> skippedBlocks_{0};
};

}  // namespace channels
