// Start-up: from the start of a korvane process to the end of its window's
// first paint, on the offscreen platform and the simulated board. Each
// iteration starts the real program with the first-paint probe preloaded;
// the probe writes the moment of the first paint to a pipe and closes the
// program. The time from just before the process is spawned to that moment
// is the iteration's (manual) time.
#include "bench/BenchMain.h"
#include "bench/Clocks.h"
#include "bench/Processes.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Starts korvane, returns the nanoseconds to its first paint, or -1.
int64_t StartUntilFirstPaint()
{
    bench::ReportPipe report;
    if (report.read < 0)
        return -1;
    const std::vector<std::string> environment = bench::Environment(
        {"QT_QPA_PLATFORM", "LD_PRELOAD"},
        {"QT_QPA_PLATFORM=offscreen", std::string("LD_PRELOAD=") + KORVANE_FIRST_PAINT_PROBE,
         "KORVANE_FIRST_PAINT_FD=" + std::to_string(report.write)});
    const int64_t start = bench::ClockNanoseconds();
    const pid_t child = bench::Spawn({KORVANE_PROGRAM}, environment);
    report.CloseWriteEnd();
    if (child < 0)
        return -1;
    const std::string line = bench::ReadLine(report.read, 30000);
    const int status = bench::WaitOrKill(child, 30000);
    if (line.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::strtoll(line.c_str(), nullptr, 10) - start;
}

void BM_StartUpToFirstPaint(benchmark::State& state)
{
    for (auto _ : state) {
        const int64_t elapsed = StartUntilFirstPaint();
        if (elapsed < 0) {
            state.SkipWithError("korvane did not report a first paint");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
}

BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, [](const bench::Results& results) {
        const double median = results.RealTime("BM_StartUpToFirstPaint");
        std::printf("\n%-58s %11s %8s  %s\n", "Start-up (median of repetitions, wall clock)", "measured", "target",
                    "verdict");
        std::printf("%-58s %11s %8s  %s\n", "Process start to first paint", bench::FormatNanoseconds(median).c_str(),
                    "<300 ms", median != median ? "not run" : median < 300e6 ? "met" : "MISSED");
    });
}
