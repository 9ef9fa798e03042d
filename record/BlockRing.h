// A single-producer, single-consumer ring of blocks: the device thread copies
// each block's words in, the recorder's writer takes them out. Two fixed
// arrays, allocated and touched once: the words of the blocks back to back,
// and one header per block. Pushing never waits, locks or allocates; a block
// that does not fit is refused and the caller counts it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace record {

// What the ring keeps of a block besides its words.
struct BlockHeader {
    uint64_t firstWord = 0;    // position of the block's first word in the ring's word sequence
    uint64_t number = 0;       // the caller's block number
    int64_t monotonicNs = 0;   // arrival, steady clock
    uint32_t words = 0;
    uint32_t lostBefore = 0;   // blocks refused since the block before this one was placed
    uint32_t stream = 0;       // the recorder's stream sequence number when the block arrived
};

class BlockRing {
public:
    // Capacities are rounded up to powers of two. Every page is written here,
    // so that the device thread never takes a page fault on first use.
    BlockRing(size_t wordCapacity, size_t blockCapacity);

    size_t WordCapacity() const { return wordMask_ + 1; }
    size_t BlockCapacity() const { return blockMask_ + 1; }

    // Producer. Copies `count` words in and publishes the block with `header`
    // (its firstWord and words are filled in here). False, and nothing
    // changes, when the words or the header slot do not fit.
    bool Push(const void* words, uint32_t count, const BlockHeader& header) noexcept;

    // Consumer: the blocks published so far, oldest first.
    size_t PendingBlocks() const noexcept;
    const BlockHeader& Pending(size_t index) const noexcept;
    // The ring's words from position `firstWord`, `count` of them, as up to
    // two pieces (the second is empty unless they wrap past the end).
    std::pair<std::span<const uint16_t>, std::span<const uint16_t>> Words(uint64_t firstWord,
                                                                          uint64_t count) const noexcept;
    // Frees the oldest `blocks` blocks and the words they hold.
    void Release(size_t blocks) noexcept;

private:
    std::unique_ptr<uint16_t[]> words_;
    std::unique_ptr<BlockHeader[]> headers_;
    size_t wordMask_;
    size_t blockMask_;

    // Positions grow without wrapping (64 bits); an index is position & mask.
    // Each side writes its own pair and reads the other's.
    alignas(64) std::atomic<uint64_t> wordHead_{0};
    std::atomic<uint64_t> blockHead_{0};
    alignas(64) std::atomic<uint64_t> wordTail_{0};
    std::atomic<uint64_t> blockTail_{0};
};

}  // namespace record
