// End to end: the real panel, shown on the offscreen platform, with the
// simulated board streaming 10,240-byte blocks for a fixed number of blocks.
// Measured: the process's CPU time per second of streaming (and the window
// thread's share of it, the CPU time of one block event's handling, the
// paints of MainPaint per second), the share of blocks drawn, the lag from a
// block's callback to the end of the event that drew it into the plot's
// bitmap (median, 99th percentile, worst), block events still queued when the
// last block has been drawn, and the resident memory at the start, after a
// warm-up and at the end.
//
// With recording on, the panel records the stream from the start ("Record to
// file..." on a file in /tmp): the CPU then includes the recorder's writer,
// and after the stream the file is checked against the board: every block
// the board delivered is in it and every word equals what the board
// synthesised for it.
//
// The harness starts the stream as "Go && Clock" does (same arguments), with
// a callback that notes the time and calls BlockCallback; an event filter on
// the live plot hands each block event to the plot itself, so it can time
// the handling and look at the plot right after it. Nothing of the panel is
// changed. CompareBench.cpp measures the panel program beside the floor
// program and an earlier commit.
#include "app/MainForm.h"
#include "tests/record/RecordingCheck.h"
#include "bench/BenchMain.h"
#include "bench/Clocks.h"
#include "blocks/BlockHandOff.h"
#include "device/VELDOX.h"
#include "platform/PooledEvent.h"
#include "veldox_sim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BlockBytes = 10240;
// The simulated board converts at most 1,000,000 samples a second; with all
// 16 channels scanned that is a 62,500 Hz clock.
constexpr double TopRate = 62500;
constexpr size_t StampRing = 1 << 16;

using bench::ProcessCpuNanoseconds;

int64_t Now(clockid_t clock = CLOCK_MONOTONIC) { return bench::ClockNanoseconds(clock); }

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Shared with the device library's thread: the callback's stamps and counts.
struct Stream {
    std::array<std::atomic<int64_t>, StampRing> stamps{};
    std::atomic<uint32_t> delivered{0};
    std::atomic<uint32_t> posted{0};
    std::atomic<uint32_t> failedPosts{0};
    uint32_t base = 0;  // the block count before the stream; set before it starts
};
Stream* Current = nullptr;

extern "C" uint32_t TimedCallback(void* block, uint32_t bytes, uint32_t context)
{
    Stream& s = *Current;
    const uint32_t number = s.base + s.delivered.fetch_add(1, std::memory_order_relaxed) + 1;
    s.stamps[number % StampRing].store(Now(), std::memory_order_relaxed);
    const uint32_t result = BlockCallback(block, bytes, context);
    (result ? s.posted : s.failedPosts).fetch_add(1, std::memory_order_relaxed);
    return result;
}

// Runs each block event through the live plot's own handler (QObject::event)
// inside the filter, times it and calls AfterEvent; the plot sees the event
// exactly as from the event loop. Also adds up the window thread's CPU time
// spent handling block events.
class BlockEventTimer : public QObject {
public:
    std::function<void()> AfterEvent;
    int64_t HandlingCpuNanoseconds = 0;

    bool eventFilter(QObject* plot, QEvent* event) override
    {
        if (event->type() != platform::PooledEvent::EventType)
            return false;
        const int64_t start = Now(CLOCK_THREAD_CPUTIME_ID);
        plot->event(event);
        HandlingCpuNanoseconds += Now(CLOCK_THREAD_CPUTIME_ID) - start;
        if (AfterEvent)
            AfterEvent();
        return true;
    }
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    uint32_t Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

double Percentile(std::vector<int64_t> values, double p)
{
    if (values.empty())
        return 0;
    const size_t k = std::min(values.size() - 1, size_t(p * double(values.size())));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return double(values[k]);
}

// The configuration block "Set Config" sends by default: every channel
// bipolar, a scan of channels 0 to 15.
constexpr std::array<uint8_t, 21> ScanConfig = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,    1,
                                                1, 1, 1, 1, 0, 0x15, 0xF0, 0, 0};

// A file in a fresh folder of /tmp, removed with the folder.
struct ScratchRecording {
    std::filesystem::path folder;
    std::string path;
    ScratchRecording()
    {
        char pattern[] = "/tmp/korvane-e2e-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        path = (folder / "e2e.h5").string();
    }
    ~ScratchRecording()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_EndToEnd(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const auto blocks = uint32_t(state.range(1));
    const bool recording = state.range(2) != 0;
    const uint32_t warmUp = std::max<uint32_t>(1, blocks / 100);
    for (auto _ : state) {
        veldox_sim::Reset();
        TMainForm form;
        form.show();
        {
            // Layout and the first paint, before anything is measured.
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
        }

        PaintCounter paints;
        form.MainPaint->installEventFilter(&paints);
        BlockEventTimer timer;
        form.MainPaint->installEventFilter(&timer);
        // Emitted from inside the handler when a new block was taken.
        uint32_t shown = BlockHandOff::Instance().CurrentCounts().shownBlockCount;
        QObject::connect(form.MainPaint, &LivePlot::BlockShown, &timer, [&](uint32_t count) { shown = count; });
        auto streamState = std::make_unique<Stream>();
        Stream& stream = *streamState;
        Current = &stream;
        // Written in full now, so that its pages are resident before the
        // first measurement of resident memory.
        std::vector<int64_t> lags(blocks + 16, 0);
        size_t lagCount = 0;
        uint32_t handled = 0, drawn = 0;
        uint32_t lastShown = shown;
        int64_t endWall = 0, endCpu = 0, endWindowCpu = 0;
        uint32_t backlog = 0, deliveredAtEnd = 0, paintsAtEnd = 0, handledAtEnd = 0;
        int64_t messageCpuAtEnd = 0;
        double residentWarm = 0, residentEnd = 0;
        QEventLoop loop;

        timer.AfterEvent = [&] {
            ++handled;
            if (shown == lastShown || endWall != 0)
                return;
            lastShown = shown;
            ++drawn;  // every block of this stream has samples
            if (lagCount < lags.size())
                lags[lagCount++] = Now() - stream.stamps[shown % StampRing].load(std::memory_order_relaxed);
            const uint32_t number = shown - stream.base;
            if (number == warmUp)
                residentWarm = ResidentMegabytes();
            if (number >= blocks) {
                endWall = Now();
                endCpu = ProcessCpuNanoseconds();
                endWindowCpu = Now(CLOCK_THREAD_CPUTIME_ID);
                deliveredAtEnd = stream.delivered.load();
                // A block whose callback has not returned yet may already
                // have been handled here, so count from the deliveries.
                const uint32_t queued = stream.delivered.load() - stream.failedPosts.load();
                backlog = queued > handled ? queued - handled : 0;
                paintsAtEnd = paints.Paints;
                handledAtEnd = handled;
                messageCpuAtEnd = timer.HandlingCpuNanoseconds;
                residentEnd = ResidentMegabytes();
                loop.quit();
            }
        };

        ScratchRecording file;
        if (recording) {
            uint32_t size = ScanConfig.size();
            if (ADC_SetConfig(0, const_cast<uint8_t*>(ScanConfig.data()), &size) != 0 ||
                !form.Recording->StartRecording(QString::fromStdString(file.path))) {
                state.SkipWithError("the recording did not start");
                return;
            }
            form.Recording->BeginStream(device::StreamDescription::Of(ScanConfig, true, ":1TO1:"), BlockBytes);
        }

        stream.base = BlockHandOff::Instance().CurrentCounts().blockCount;
        const double residentStart = ResidentMegabytes();
        const int64_t startWall = Now();
        const int64_t startCpu = ProcessCpuNanoseconds();
        const int64_t startWindowCpu = Now(CLOCK_THREAD_CPUTIME_ID);
        paints.Paints = 0;
        timer.HandlingCpuNanoseconds = 0;
        double hz = rate;
        const uint32_t started = ADC_BulkContinuousCallbackStartClocked(0, BlockBytes, 128, 0, TimedCallback, &hz);
        if (started != 0) {
            state.SkipWithError("the simulated board did not start the stream");
            return;
        }
        if (recording)
            form.Recording->StreamStarted(hz);
        // A stream the board ended early (a FIFO overflow on a stalled
        // machine) delivers nothing more: stop waiting after 5 s of silence.
        QTimer watchdog;
        uint32_t deliveredBefore = 0;
        QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
            const uint32_t delivered = stream.delivered.load();
            if (delivered == deliveredBefore)
                loop.quit();
            deliveredBefore = delivered;
        });
        watchdog.start(5000);
        loop.exec();
        watchdog.stop();
        uint32_t status = 0;
        ADC_BulkContinuousEnd(0, &status);
        QCoreApplication::processEvents();
        timer.AfterEvent = nullptr;
        Current = nullptr;
        if (recording) {
            form.Recording->StopRecordingClick();
            const recording_check::Recording recorded = recording_check::Read(file.path);
            uint64_t lost = 0;
            for (const record::BlockRow& row : recorded.blocks)
                lost += row.lostBefore;
            const recording_check::Verdict verdict = recording_check::CompareWithBoard(file.path);
            state.counters["recorded_blocks"] = double(recorded.blocks.size());
            state.counters["recorded_lost"] = double(lost);
            state.counters["recorded_MB"] = double(recorded.sampleCount) * 2 / 1e6;
            std::string problem;
            if (!recorded.error.empty())
                problem = recorded.error;
            else if (recorded.blocks.size() != stream.delivered.load() || lost != 0)
                problem = std::to_string(recorded.blocks.size()) + " blocks recorded of " +
                          std::to_string(stream.delivered.load()) + " delivered, " + std::to_string(lost) + " lost";
            else if (!verdict.mismatch.empty() || verdict.blocks != recorded.blocks.size())
                problem = "the recording differs from the board: " + verdict.mismatch;
            if (!problem.empty()) {
                state.SkipWithError(problem.c_str());
                return;
            }
        }
        if (status != 0 || endWall == 0) {
            const std::string error = "the stream ended after " + std::to_string(stream.delivered.load()) +
                                      " blocks with I/O status " + std::to_string(status) + " (1117: overflow)";
            state.SkipWithError(error.c_str());
            return;
        }

        lags.resize(lagCount);
        const double seconds = double(endWall - startWall) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["blocks/s"] = double(deliveredAtEnd) / seconds;
        state.counters["cpu_%"] = 100.0 * double(endCpu - startCpu) / double(endWall - startWall);
        state.counters["window_cpu_%"] = 100.0 * double(endWindowCpu - startWindowCpu) / double(endWall - startWall);
        state.counters["message_us"] = double(messageCpuAtEnd) / 1e3 / std::max(1u, handledAtEnd);
        state.counters["paints/s"] = double(paintsAtEnd) / seconds;
        state.counters["drawn_%"] = 100.0 * double(drawn) / double(deliveredAtEnd);
        state.counters["lag_p50_ms"] = Percentile(lags, 0.50) / 1e6;
        state.counters["lag_p99_ms"] = Percentile(lags, 0.99) / 1e6;
        state.counters["lag_max_ms"] = Percentile(lags, 1.0) / 1e6;
        state.counters["backlog"] = double(backlog);
        state.counters["failed_posts"] = double(stream.failedPosts.load());
        state.counters["rss_start_MB"] = residentStart;
        state.counters["rss_warm_MB"] = residentWarm;
        state.counters["rss_end_MB"] = residentEnd;
        state.counters["rss_growth_KB"] = (residentEnd - residentStart) * 1024;
        state.counters["rss_growth_after_warmup_KB"] = (residentEnd - residentWarm) * 1024;
    }
}

// Block counts: about 20 s at 10,000 Hz (31.25 blocks a second), three
// times without and three times with recording, and once the 100,000 blocks
// of the memory and lossless checks at the top rate (195 a second, 8.5
// minutes), recording. KORVANE_BENCH_QUICK shortens both for a trial.
bool Quick() { return std::getenv("KORVANE_BENCH_QUICK") != nullptr; }

BENCHMARK(BM_EndToEnd)
    ->ArgsProduct({{10000}, {Quick() ? 64 : 640}, {0, 1}})
    ->ArgNames({"hz", "blocks", "record"})
    ->Repetitions(Quick() ? 1 : 3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_EndToEnd)
    ->Args({int64_t(TopRate), Quick() ? 2000 : 100000, 1})
    ->ArgNames({"hz", "blocks", "record"})
    ->Repetitions(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, [](const bench::Results& results) {
        std::printf("\n%-30s %8s %7s %8s %8s %8s %7s %9s %9s %7s %18s\n", "End to end (medians)", "blocks/s",
                    "CPU %", "window %", "message", "paints/s", "drawn %", "lag p50", "lag p99", "backlog",
                    "RSS start/warm/end");
        for (const std::string name : {"BM_EndToEnd/hz:10000/", "BM_EndToEnd/hz:62500/"}) {
            for (const auto& [key, entry] : results.entries) {
                if (key.rfind(name, 0) != 0)
                    continue;
                auto c = [&](const char* counter) { return results.Counter(key, counter); };
                std::printf("%-30s %8.1f %6.2f%% %7.2f%% %5.0f us %8.1f %6.1f%% %6.2f ms %6.2f ms %7.0f %5.1f/%.1f/%.1f MB\n",
                            key.c_str(), c("blocks/s"), c("cpu_%"), c("window_cpu_%"), c("message_us"),
                            c("paints/s"), c("drawn_%"), c("lag_p50_ms"), c("lag_p99_ms"), c("backlog"),
                            c("rss_start_MB"), c("rss_warm_MB"), c("rss_end_MB"));
            }
        }
        const std::string at10k = "BM_EndToEnd/hz:10000/blocks:" + std::to_string(Quick() ? 64 : 640);
        const double off = results.Counter(at10k + "/record:0", "cpu_%");
        const double on = results.Counter(at10k + "/record:1", "cpu_%");
        std::printf("Recording at 10,000 Hz: CPU %.2f%% with, %.2f%% without: %.2fx (target <= 1.3x)\n", on, off,
                    on / off);
        for (const auto& [key, entry] : results.entries)
            if (entry.counters.count("recorded_blocks"))
                std::printf("%s: %.0f blocks recorded (%.1f MB), %.0f lost, every word equal to the board's\n",
                            key.c_str(), entry.counters.at("recorded_blocks"), entry.counters.at("recorded_MB"),
                            entry.counters.at("recorded_lost"));
        std::printf("Targets: CPU under 2%% of one core at 10,000 Hz; at the top rate no backlog, lag p99 under 20 ms,\n"
                    "resident memory growth under 1 MB over 100,000 blocks. \"warm\" is after the first 1%% of the\n"
                    "blocks, once the plot bitmap exists and the first paints are done.\n");
    });
}
