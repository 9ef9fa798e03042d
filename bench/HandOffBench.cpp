// Block hand-off: BlockCallback against the least it could cost, measured in
// the same run: lock, memcpy of the same bytes, unlock, one bare post of an
// event to the live plot.
//
// Posted events pile up while nothing runs the event loop, so one iteration
// is a batch of callbacks, and the batch's events are removed after it with
// the timer paused.
#include "app/MainForm.h"
#include "bench/BenchMain.h"
#include "blocks/BlockHandOff.h"
#include "platform/PooledEvent.h"

#include <QCoreApplication>

#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

constexpr int Batch = 64;

std::vector<uint16_t> MakeBlock(int64_t bytes)
{
    std::vector<uint16_t> block(size_t(bytes) / 2);
    std::iota(block.begin(), block.end(), uint16_t(0x1234));
    return block;
}

void BM_BlockCallback(benchmark::State& state)
{
    const auto bytes = uint32_t(state.range(0));
    std::vector<uint16_t> block = MakeBlock(bytes);
    TMainForm form;
    // A steady size: SampleBuffer has grown to the block already.
    BlockCallback(block.data(), bytes, 0);
    QCoreApplication::removePostedEvents(form.MainPaint, platform::PooledEvent::EventType);

    for (auto _ : state) {
        for (int k = 0; k < Batch; ++k)
            BlockCallback(block.data(), bytes, 0);
        state.PauseTiming();
        QCoreApplication::removePostedEvents(form.MainPaint, platform::PooledEvent::EventType);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * Batch * bytes);
}

void BM_HandOffFloor(benchmark::State& state)
{
    const auto bytes = uint32_t(state.range(0));
    std::vector<uint16_t> block = MakeBlock(bytes);
    std::vector<uint16_t> shared(block.size());
    std::mutex lock;
    TMainForm form;
    benchmark::DoNotOptimize(shared.data());

    for (auto _ : state) {
        for (int k = 0; k < Batch; ++k) {
            lock.lock();
            std::memcpy(shared.data(), block.data(), bytes);
            benchmark::ClobberMemory();
            lock.unlock();
            QCoreApplication::postEvent(form.MainPaint, new QEvent(QEvent::User));
        }
        state.PauseTiming();
        QCoreApplication::removePostedEvents(form.MainPaint, QEvent::User);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * Batch * bytes);
}

BENCHMARK(BM_BlockCallback)->Arg(10240)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandOffFloor)->Arg(10240)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, [](const bench::Results& results) {
        using bench::Goal;
        bench::PrintRatios(results, {
            {"Hand-off 10,240 B: BlockCallback / floor", "BM_BlockCallback/10240", "BM_HandOffFloor/10240",
             Goal::AtMost, 1.5, Batch},
            {"Hand-off 65,536 B: BlockCallback / floor", "BM_BlockCallback/65536", "BM_HandOffFloor/65536",
             Goal::AtMost, 1.5, Batch},
        });
    });
}
