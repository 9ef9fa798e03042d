// The hand-off of finished blocks from the device library's acquisition
// thread to the window thread: the latest block, the block counters and the
// receiver of the block-ready events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class QObject;
namespace device {
class BlockConsumer;
}

// Registered with the device library; runs on its acquisition thread. A thin
// trampoline into BlockHandOff::Instance().
extern "C" uint32_t BlockCallback(void* block, uint32_t bytes, uint32_t context);

class BlockHandOff {
public:
    // The one hand-off of the process. It is never destroyed: a library may
    // call back after the window (or even main) is gone.
    static BlockHandOff& Instance();

    // Block-ready events go to `receiver` from now on; Close stops them and
    // makes every later callback return 0 without touching anything else.
    void Open(QObject* receiver);
    void Close();
    bool IsOpen();
    // Every block accepted from now on is offered to `consumer` too (the
    // recorder, the Channels window's feed), in the order added, until it is
    // removed; Remove returns once no offer to it runs. False when the list
    // is full (MaxConsumers) or holds it already.
    static constexpr size_t MaxConsumers = 8;
    bool AddConsumer(device::BlockConsumer* consumer);
    void RemoveConsumer(device::BlockConsumer* consumer);

    // The callback's work: keep the block's whole words as the latest
    // block, count it, post a block-ready event. 1 when posted, else 0.
    uint32_t Accept(const void* block, uint32_t bytes) noexcept;
    // Accept without the post, for measurements of the window thread's side.
    void Store(const void* block, uint32_t bytes) noexcept;

    // On the window thread: when a block arrived since the last call, runs
    // use(latestWords, blockCount) under BufferLock and marks it shown.
    // Returns the block count, and whether a new block was there.
    template <class Use>
    bool TakeLatest(uint32_t& blockCount, Use&& use)
    {
        std::scoped_lock lock(BufferLock);
        blockCount = BlockCount;
        if (BlockCount == ShownBlockCount)
            return false;
        ShownBlockCount = BlockCount;
        use(std::span<const uint16_t>(SampleBuffer.data(), size_t(SampleCount)), BlockCount);
        return true;
    }

    // For tests and measurements: the two counters, and everything.
    struct Counts {
        uint32_t blockCount;
        uint32_t shownBlockCount;
    };
    Counts CurrentCounts();
    struct State {
        uint32_t blockCount;
        uint32_t shownBlockCount;
        std::vector<uint16_t> latest;
        size_t capacity;
    };
    State Snapshot();
    // Sets both counters, as if `count` blocks had arrived and been shown.
    void SetCounts(uint32_t count);

private:
    BlockHandOff();
    void StoreLocked(const void* block, uint32_t bytes) noexcept;

    // Guards everything below. The window thread holds it while it draws
    // the latest block; the device thread while it replaces it.
    std::mutex BufferLock;
    // The latest block's words in elements 0 .. SampleCount-1. Room for a
    // standard block is there from the start; it only grows for a larger one.
    std::vector<uint16_t> SampleBuffer;
    int32_t SampleCount = 0;
    // Blocks delivered since start; wraps.
    uint32_t BlockCount = 0;
    // The BlockCount that the live plot consumed last.
    uint32_t ShownBlockCount = 0;
    // Open: events go here. Null: closed.
    QObject* receiver_ = nullptr;
    // A fixed array: the device thread walks it without allocating.
    std::array<device::BlockConsumer*, MaxConsumers> consumers_{};
    size_t consumerCount_ = 0;
};
