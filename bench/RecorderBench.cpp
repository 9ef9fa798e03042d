// Recorder: OfferBlock, all that recording adds to the device thread, against
// the least its copy could cost in the same run: one memcpy of the same block
// into a 64 MiB area at the position the ring would use, so that both write
// memory that has left the caches. Then the writer thread at the board's top
// rate (1,000,000 samples a second in 10,240-byte blocks of the simulated
// board's signals) and at 10,000 Hz, without and with compression, with and
// without the fdatasync of each flush: its CPU time per second of recording,
// its waits for the disk, and the file's size against the raw samples.
//
// An offer iteration is a batch of 64 blocks; between batches, with the timer
// paused, the writer empties the ring into a file in /tmp.
#include "bench/BenchMain.h"
#include "device/VELDOX.h"
#include "record/Recorder.h"
#include "veldox_sim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr int Batch = 64;
constexpr uint32_t BlockBytes = 10240;
constexpr uint32_t BlockWords = BlockBytes / 2;
constexpr double TopRate = 62500;  // 16 channels a tick: 1,000,000 samples a second

// A folder in /tmp, removed with what it holds.
struct ScratchFolder {
    ScratchFolder()
    {
        char pattern[] = "/tmp/korvane-record-bench-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

// The first `blocks` blocks of the simulated board's stream at the top rate,
// every channel bipolar, calibrated 1:1.
std::vector<uint16_t> BoardBlocks(uint32_t blocks)
{
    veldox_sim::Reset();
    veldox_sim::UseVirtualClock(true);
    ADC_SetCal(0, ":1TO1:");
    uint8_t config[21] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0x15, 0xF0, 0, 0};
    uint32_t size = sizeof config;
    ADC_SetConfig(0, config, &size);
    double rate = TopRate;
    uint32_t status = 0;
    ADC_BulkContinuousCallbackStartClocked(0, BlockBytes, 128, 0, [](void*, uint32_t, uint32_t) { return 0u; },
                                           &rate);
    ADC_BulkContinuousEnd(0, &status);
    return veldox_sim::SynthesizeBlock(0, 0, blocks * BlockWords);
}

record::FileInfo Info() { return {"bench", "", 0, ":1TO1:"}; }

struct CompressionCase {
    record::Compression compression;
    const char* label;
};
constexpr CompressionCase Compressions[] = {
    {record::Compression::None, "no compression"},
    {record::Compression::ShuffleDeflate, "shuffle + deflate 1"},
    {record::Compression::ShuffleLz4, "shuffle + LZ4 (plugin)"},
    {record::Compression::BloscLz4, "Blosc shuffle + LZ4 5 (plugin)"},
    {record::Compression::BloscZstd, "Blosc shuffle + Zstd 3 (plugin)"},
};

void BM_OfferBlock(benchmark::State& state)
{
    const std::vector<uint16_t> block = BoardBlocks(1);
    ScratchFolder folder;
    record::RecorderOptions options;
    options.drainInterval = std::chrono::milliseconds(2);
    record::Recorder recorder(options);
    if (const std::string error = recorder.Start(folder.File("offer.h5"), Info()); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint32_t number = 0;
    for (auto _ : state) {
        for (int k = 0; k < Batch; ++k)
            recorder.OfferBlock(block.data(), BlockBytes, ++number);
        state.PauseTiming();
        while (recorder.Status().blocks < number)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
    }
    if (recorder.Stop().lost != 0)
        state.SkipWithError("blocks were lost: the offers were not all copies");
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * Batch * BlockBytes);
}

void BM_CopyFloor(benchmark::State& state)
{
    const std::vector<uint16_t> block = BoardBlocks(1);
    std::vector<uint16_t> area(record::DefaultRingWords, 1);
    size_t at = 0;
    for (auto _ : state) {
        for (int k = 0; k < Batch; ++k) {
            std::memcpy(area.data() + at, block.data(), BlockBytes);
            benchmark::ClobberMemory();
            at = (at + BlockWords) % (area.size() - BlockWords);
        }
        // The offer's loop pauses here too.
        state.PauseTiming();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * Batch * BlockBytes);
}

// For information: the same memcpy into one destination that stays in the
// caches.
void BM_HotCopy(benchmark::State& state)
{
    const std::vector<uint16_t> block = BoardBlocks(1);
    std::vector<uint16_t> destination(BlockWords);
    for (auto _ : state) {
        for (int k = 0; k < Batch; ++k) {
            std::memcpy(destination.data(), block.data(), BlockBytes);
            benchmark::ClobberMemory();
        }
        state.PauseTiming();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
}

// One recording of `seconds` at a clock rate of range(0) Hz (16 channels a
// tick), the blocks offered on their due times from a thread of their own,
// as the board's thread would; range(1) is the compression (an index into
// Compressions), range(2) syncs each flush to the disk (fdatasync), as
// recordings do.
void BM_Writer(benchmark::State& state)
{
    const double seconds = std::getenv("KORVANE_BENCH_QUICK") ? 3 : 20;
    const uint32_t distinct = 256;
    const std::vector<uint16_t> blocks = BoardBlocks(distinct);
    const double tickRate = double(state.range(0));
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * BlockWords / (tickRate * 16)));
    const uint32_t count = uint32_t(seconds * 1e9 / double(period.count()));
    const record::Compression compression = Compressions[state.range(1)].compression;
    if (const std::string problem = record::CompressionProblem(compression); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    for (auto _ : state) {
        ScratchFolder folder;
        record::RecorderOptions options;
        options.compression = compression;
        options.durable = state.range(2) != 0;
        record::Recorder recorder(options);
        if (const std::string error = recorder.Start(folder.File("top-rate.h5"), Info()); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        std::thread device([&] {
            for (uint32_t k = 0; k < count; ++k) {
                std::this_thread::sleep_until(start + period * (k + 1));
                recorder.OfferBlock(blocks.data() + (k % distinct) * BlockWords, BlockBytes, k + 1);
            }
        });
        device.join();
        const record::RecorderStatus summary = recorder.Stop();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["writer_cpu_percent"] = 100.0 * double(recorder.WriterCpuNanoseconds()) / 1e9 / wall;
        state.counters["sync_ms_per_s"] = double(recorder.SyncNanoseconds()) / 1e6 / wall;
        state.counters["longest_sync_ms"] = double(recorder.LongestSyncNanoseconds()) / 1e6;
        state.counters["file_per_raw"] = double(summary.fileBytes) / (double(count) * BlockBytes);
        state.counters["blocks"] = double(summary.blocks);
        state.counters["lost"] = double(summary.lost);
    }
}

BENCHMARK(BM_OfferBlock)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFloor)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HotCopy)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Writer)
    ->Args({62500, 0, 1})
    ->Args({62500, 0, 0})
    ->Args({62500, 1, 1})
    ->Args({62500, 2, 1})
    ->Args({62500, 3, 1})
    ->Args({62500, 4, 1})
    ->Args({10000, 0, 1})
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 1})
    ->Args({10000, 2, 1})
    ->Args({10000, 3, 1})
    ->Args({10000, 4, 1})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void PrintWriter(const bench::Results& results, const char* label, const std::string& name)
{
    const double percent = results.Counter(name, "writer_cpu_percent");
    std::printf("| Writer, %s | %.2f %% of a core | < 5 %% | %s | waits for the disk %.2f ms a second, longest "
                "%.2f ms; file / raw %.3f, %.0f blocks, %.0f lost |\n",
                label, percent, percent < 5 ? "met" : "missed", results.Counter(name, "sync_ms_per_s"),
                results.Counter(name, "longest_sync_ms"), results.Counter(name, "file_per_raw"),
                results.Counter(name, "blocks"), results.Counter(name, "lost"));
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, [](const bench::Results& results) {
        using bench::Goal;
        bench::PrintRatios(results, {
            {"Offer 10,240 B: OfferBlock / memcpy into the ring's memory", "BM_OfferBlock", "BM_CopyFloor",
             Goal::AtMost, 1.5, Batch},
            {"Offer 10,240 B: OfferBlock / memcpy into a cached block", "BM_OfferBlock", "BM_HotCopy", Goal::None,
             0, Batch},
        });
        std::printf("\n| Writer thread (one recording each) | CPU | target | | |\n|---|---|---|---|---|\n");
        for (const char* rate : {"62500", "10000"}) {
            const std::string prefix = std::string("BM_Writer/") + rate + "/";
            const std::string label = rate == std::string("62500") ? "1,000,000 samples/s, " : "10,000 Hz, ";
            for (size_t c = 0; c < std::size(Compressions); ++c)
                PrintWriter(results, (label + Compressions[c].label + ", synced").c_str(),
                            prefix + std::to_string(c) + "/1");
            PrintWriter(results, (label + "not synced").c_str(), prefix + "0/0");
        }
    });
}
