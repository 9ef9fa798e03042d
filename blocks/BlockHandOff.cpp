#include "blocks/BlockHandOff.h"

#include "device/BlockConsumer.h"
#include "platform/PooledEvent.h"

#include <algorithm>

#include <cstring>

namespace {

// Words of the standard 10,240-byte block.
constexpr size_t StandardBlockWords = 5120;

}  // namespace

extern "C" uint32_t BlockCallback(void* block, uint32_t bytes, uint32_t /*context*/)
{
    return BlockHandOff::Instance().Accept(block, bytes);
}

BlockHandOff& BlockHandOff::Instance()
{
    static BlockHandOff* const instance = new BlockHandOff;
    return *instance;
}

BlockHandOff::BlockHandOff() { SampleBuffer.resize(StandardBlockWords); }

void BlockHandOff::Open(QObject* receiver)
{
    std::scoped_lock lock(BufferLock);
    receiver_ = receiver;
}

void BlockHandOff::Close()
{
    std::scoped_lock lock(BufferLock);
    receiver_ = nullptr;
}

bool BlockHandOff::AddConsumer(device::BlockConsumer* consumer)
{
    std::scoped_lock lock(BufferLock);
    const auto end = consumers_.begin() + consumerCount_;
    if (!consumer || consumerCount_ == MaxConsumers || std::find(consumers_.begin(), end, consumer) != end)
        return false;
    consumers_[consumerCount_++] = consumer;
    return true;
}

void BlockHandOff::RemoveConsumer(device::BlockConsumer* consumer)
{
    // Offers run under the lock: once it is ours, none to it runs or will.
    std::scoped_lock lock(BufferLock);
    const auto end = consumers_.begin() + consumerCount_;
    const auto kept = std::remove(consumers_.begin(), end, consumer);
    std::fill(kept, end, nullptr);
    consumerCount_ = size_t(kept - consumers_.begin());
}

bool BlockHandOff::IsOpen()
{
    std::scoped_lock lock(BufferLock);
    return receiver_ != nullptr;
}

uint32_t BlockHandOff::Accept(const void* block, uint32_t bytes) noexcept
{
    std::scoped_lock lock(BufferLock);
    if (!receiver_)
        return 0;
    StoreLocked(block, bytes);
    // Every block, not only the one the plot draws, from the library's
    // buffer: a block SampleBuffer could not grow for still reaches them.
    for (size_t i = 0; i < consumerCount_; ++i)
        consumers_[i]->OfferBlock(block, bytes, BlockCount);
    // Posted under the lock: Close takes it before the receiver goes away.
    return platform::PooledEvent::Post(receiver_) ? 1 : 0;
}

void BlockHandOff::Store(const void* block, uint32_t bytes) noexcept
{
    std::scoped_lock lock(BufferLock);
    StoreLocked(block, bytes);
}

void BlockHandOff::StoreLocked(const void* block, uint32_t bytes) noexcept
{
    const uint32_t words = bytes >> 1;
    try {
        if (words > SampleBuffer.size())
            SampleBuffer.resize(words);
        if (words != 0)
            std::memcpy(SampleBuffer.data(), block, size_t(words) * 2);
        SampleCount = int32_t(words);
    } catch (...) {
        // The array could not grow: the older words stay, this block counts as empty.
        SampleCount = 0;
    }
    ++BlockCount;
}

BlockHandOff::Counts BlockHandOff::CurrentCounts()
{
    std::scoped_lock lock(BufferLock);
    return {BlockCount, ShownBlockCount};
}

BlockHandOff::State BlockHandOff::Snapshot()
{
    std::scoped_lock lock(BufferLock);
    return {BlockCount, ShownBlockCount,
            std::vector<uint16_t>(SampleBuffer.begin(), SampleBuffer.begin() + SampleCount), SampleBuffer.size()};
}

void BlockHandOff::SetCounts(uint32_t count)
{
    std::scoped_lock lock(BufferLock);
    BlockCount = count;
    ShownBlockCount = count;
}
