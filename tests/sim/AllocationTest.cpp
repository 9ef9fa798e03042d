// A steady stream allocates nothing per block: the block memory is reused.
// This file replaces the global operator new of the test program to count.
#include "SimTest.h"

#include <cstdlib>
#include <new>
#include <functional>

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(std::size_t bytes)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// GCC sees free() on memory from operator new; this operator new is malloc().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace simtest {
namespace {

TEST_F(SimTest, VirtualBlocksAllocateNothing)
{
    veldox_sim::UseVirtualClock(true);
    SinkFor(0).keepBlocks = false;
    ASSERT_EQ(StartStream(0, 0), 0u);
    ASSERT_EQ(veldox_sim::StepBlocks(0, 3), 3u);
    const uint64_t before = g_allocations;
    ASSERT_EQ(veldox_sim::StepBlocks(0, 100), 100u);
    EXPECT_EQ(g_allocations - before, 0u) << "stepped";
    ASSERT_EQ(veldox_sim::AdvanceVirtualTime(0, std::chrono::milliseconds(100 * 32)), 100u);
    EXPECT_EQ(g_allocations - before, 0u) << "caught up";
}

TEST_F(SimTest, RealTimeBlocksAllocateNothing)
{
    Sink& sink = SinkFor(0);
    sink.keepBlocks = false;
    const std::function<bool()> warm = [&] { return sink.calls >= 20; };
    const std::function<bool()> streamed = [&] { return sink.calls >= 120; };
    ASSERT_EQ(StartStream(0, 0, 10000.0, 320, kDeepRing), 0u);  // a block per millisecond
    ASSERT_TRUE(WaitUntil(warm));
    const uint64_t before = g_allocations;
    ASSERT_TRUE(WaitUntil(streamed)) << "blocks are delivered meanwhile";
    EXPECT_EQ(g_allocations - before, 0u);
    uint32_t status = 0;
    ASSERT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
}

}  // namespace
}  // namespace simtest
