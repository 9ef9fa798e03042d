// A single-producer, single-consumer ring of blocks: the device thread copies
// each block's words in, a consumer (the recorder's writer, the Channels
// window's drain) takes them out. Two fixed arrays, allocated and touched
// once: the words of the blocks back to back, and one header per block, of
// the consumer's own type. Pushing never waits, locks or allocates; a block
// that does not fit is refused and the caller counts it.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace record {

// What the recorder's ring keeps of a block besides its words.
struct BlockHeader {
    uint64_t firstWord = 0;    // position of the block's first word in the ring's word sequence
    uint64_t number = 0;       // the caller's block number
    int64_t monotonicNs = 0;   // arrival, steady clock
    uint32_t words = 0;
    uint32_t lostBefore = 0;   // blocks refused since the block before this one was placed
    uint32_t stream = 0;       // the recorder's stream sequence number when the block arrived
};

// `Header` is what its user keeps of a block; it has the members
// `firstWord` (uint64_t) and `words` (uint32_t), which the ring fills in.
template <class Header>
class BlockRingOf {
public:
    // Capacities are rounded up to powers of two. Every page is written here,
    // so that the device thread never takes a page fault on first use.
    BlockRingOf(size_t wordCapacity, size_t blockCapacity)
        : words_(new uint16_t[std::bit_ceil(std::max<size_t>(wordCapacity, 1))]),
          headers_(new Header[std::bit_ceil(std::max<size_t>(blockCapacity, 1))]),
          wordMask_(std::bit_ceil(std::max<size_t>(wordCapacity, 1)) - 1),
          blockMask_(std::bit_ceil(std::max<size_t>(blockCapacity, 1)) - 1)
    {
        std::memset(words_.get(), 0, (wordMask_ + 1) * sizeof(uint16_t));
    }

    size_t WordCapacity() const { return wordMask_ + 1; }
    size_t BlockCapacity() const { return blockMask_ + 1; }

    // Producer. Copies `count` words in and publishes the block with `header`
    // (its firstWord and words are filled in here). False, and nothing
    // changes, when the words or the header slot do not fit.
    bool Push(const void* words, uint32_t count, const Header& header) noexcept
    {
        const uint64_t wordHead = wordHead_.load(std::memory_order_relaxed);
        const uint64_t blockHead = blockHead_.load(std::memory_order_relaxed);
        const uint64_t wordsUsed = wordHead - wordTail_.load(std::memory_order_acquire);
        const uint64_t blocksUsed = blockHead - blockTail_.load(std::memory_order_acquire);
        if (blocksUsed > blockMask_ || count > wordMask_ + 1 - wordsUsed)
            return false;

        const size_t start = size_t(wordHead) & wordMask_;
        const size_t firstPiece = std::min<size_t>(count, wordMask_ + 1 - start);
        std::memcpy(words_.get() + start, words, firstPiece * sizeof(uint16_t));
        std::memcpy(words_.get(), static_cast<const uint8_t*>(words) + firstPiece * sizeof(uint16_t),
                    (count - firstPiece) * sizeof(uint16_t));

        Header& slot = headers_[size_t(blockHead) & blockMask_];
        slot = header;
        slot.firstWord = wordHead;
        slot.words = count;
        wordHead_.store(wordHead + count, std::memory_order_release);
        blockHead_.store(blockHead + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the blocks published so far, oldest first.
    size_t PendingBlocks() const noexcept
    {
        return size_t(blockHead_.load(std::memory_order_acquire) - blockTail_.load(std::memory_order_relaxed));
    }
    const Header& Pending(size_t index) const noexcept
    {
        return headers_[size_t(blockTail_.load(std::memory_order_relaxed) + index) & blockMask_];
    }
    // The ring's words from position `firstWord`, `count` of them, as up to
    // two pieces (the second is empty unless they wrap past the end).
    std::pair<std::span<const uint16_t>, std::span<const uint16_t>> Words(uint64_t firstWord,
                                                                          uint64_t count) const noexcept
    {
        const size_t start = size_t(firstWord) & wordMask_;
        const size_t firstPiece = size_t(std::min<uint64_t>(count, wordMask_ + 1 - start));
        return {{words_.get() + start, firstPiece}, {words_.get(), size_t(count) - firstPiece}};
    }
    // Frees the oldest `blocks` blocks and the words they hold.
    void Release(size_t blocks) noexcept
    {
        if (blocks == 0)
            return;
        const uint64_t blockTail = blockTail_.load(std::memory_order_relaxed);
        const Header& last = headers_[size_t(blockTail + blocks - 1) & blockMask_];
        wordTail_.store(last.firstWord + last.words, std::memory_order_release);
        blockTail_.store(blockTail + blocks, std::memory_order_release);
    }

private:
    std::unique_ptr<uint16_t[]> words_;
    std::unique_ptr<Header[]> headers_;
    size_t wordMask_;
    size_t blockMask_;

    // Positions grow without wrapping (64 bits); an index is position & mask.
    // Each side writes its own pair and reads the other's.
    alignas(64) std::atomic<uint64_t> wordHead_{0};
    std::atomic<uint64_t> blockHead_{0};
    alignas(64) std::atomic<uint64_t> wordTail_{0};
    std::atomic<uint64_t> blockTail_{0};
};

using BlockRing = BlockRingOf<BlockHeader>;

}  // namespace record
