// A consumer of the block path: the hand-off (blocks/BlockHandOff) offers
// every block the board delivers to each consumer in its list, on the
// device library's acquisition thread, under its one lock. An offer copies
// or counts, and never waits, locks, allocates or throws: the recorder's
// ring, the Channels window's feed.
#pragma once

#include <cstdint>

namespace device {

class BlockConsumer {
public:
    // `bytes` of the block at `block` (any alignment), the hand-off's block
    // number.
    virtual void OfferBlock(const void* block, uint32_t bytes, uint64_t number) noexcept = 0;

protected:
    ~BlockConsumer() = default;
};

}  // namespace device
