// Recorder: OfferBlock, all that recording adds to the device thread, against
// the least its copy could cost in the same run: one memcpy of the same block
// into a 64 MiB area at the position the ring would use, so that both write
// memory that has left the caches. Then the writer thread at the board's top
// rate (1,000,000 samples a second in 10,240-byte blocks of the simulated
// board's signals) and at 10,000 Hz, without and with compression, with and
// without the fdatasync of each flush: its CPU time per second of recording,
// its waits for the disk, and the file's size against the raw samples. And
// what the overview costs the writer: recordings with it and without it in
// the same run, and the overview's builder on a block alone.
//
// An offer iteration is a batch of 64 blocks; between batches, with the timer
// paused, the writer empties the ring into a file in /tmp.
#include "bench/BenchMain.h"
#include "device/VELDOX.h"
#include "record/Overview.h"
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

// One recording of `seconds` at a clock rate of `tickRate` Hz (16 channels
// a tick), the blocks offered on their due times from a thread of their own,
// as the board's thread would, with `options`.
void Record(benchmark::State& state, double tickRate, const record::RecorderOptions& options)
{
    const double seconds = std::getenv("KORVANE_BENCH_QUICK") ? 3 : 20;
    const uint32_t distinct = 256;
    const std::vector<uint16_t> blocks = BoardBlocks(distinct);
    const auto period = std::chrono::nanoseconds(int64_t(1e9 * BlockWords / (tickRate * 16)));
    const uint32_t count = uint32_t(seconds * 1e9 / double(period.count()));
    if (const std::string problem = record::CompressionProblem(options.compression); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    for (auto _ : state) {
        ScratchFolder folder;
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

// range(0): the clock rate; range(1): the compression (an index into
// Compressions); range(2): each flush synced to the disk (fdatasync), as
// recordings are. With the overview, as recordings have it.
void BM_Writer(benchmark::State& state)
{
    record::RecorderOptions options;
    options.compression = Compressions[state.range(1)].compression;
    options.durable = state.range(2) != 0;
    Record(state, double(state.range(0)), options);
}

// range(0): the clock rate; range(1): the compression (none, or shuffle +
// deflate, which compresses the overview too); range(2): the overview on or
// off. Synced; three recordings each, in random order with the others.
void BM_WriterOverview(benchmark::State& state)
{
    record::RecorderOptions options;
    options.compression = Compressions[state.range(1)].compression;
    options.overview = state.range(2) != 0;
    Record(state, double(state.range(0)), options);
}

// The overview's builder alone on one block of the board's words, the rows
// taken after each block as the writer takes them at a flush.
void BM_OverviewAdd(benchmark::State& state)
{
    const std::vector<uint16_t> blocks = BoardBlocks(Batch);
    record::OverviewBuilder builder;
    for (auto _ : state) {
        for (int k = 0; k < Batch; ++k)
            builder.Add(std::span(blocks).subspan(size_t(k) * BlockWords, BlockWords));
        builder.Taken();
        benchmark::DoNotOptimize(builder.Rows(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Batch);
}

BENCHMARK(BM_OfferBlock)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyFloor)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HotCopy)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverviewAdd)->Iterations(1000)->Unit(benchmark::kMicrosecond);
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
BENCHMARK(BM_WriterOverview)
    ->ArgsProduct({{62500, 10000}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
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
        std::printf("\n| The overview (synced; median of 3 recordings each) | writer CPU without | "
                    "with | cost | file / raw without, with |\n|---|---|---|---|---|\n");
        for (const char* rate : {"62500", "10000"}) {
            for (const int c : {0, 1}) {
                const std::string prefix = std::string("BM_WriterOverview/") + rate + "/" + std::to_string(c) + "/";
                const double without = results.Counter(prefix + "0", "writer_cpu_percent");
                const double with = results.Counter(prefix + "1", "writer_cpu_percent");
                std::printf("| %s, %s | %.2f %% of a core | %.2f %% | %+.2f points | %.4f, %.4f |\n",
                            rate == std::string("62500") ? "1,000,000 samples/s" : "10,000 Hz",
                            Compressions[c].label, without, with, with - without,
                            results.Counter(prefix + "0", "file_per_raw"), results.Counter(prefix + "1", "file_per_raw"));
            }
        }
        // A block of 5,120 words; the top rate delivers 195.3 of them a second.
        const double perBlock = results.Time("BM_OverviewAdd") / Batch;
        std::printf("\nOverview builder: %s a 5,120-word block, %.3f %% of a core at the top rate "
                    "(195.3 blocks a second)\n",
                    bench::FormatNanoseconds(perBlock).c_str(), 100 * perBlock * 195.3 / 1e9);
    });
}
