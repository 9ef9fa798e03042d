// The panel with its Channels window open against the same panel without
// it, streaming at the top rate (62,500 Hz, 16 channels): each run a fresh
// korvane process with the stream probe preloaded (StreamProbe.cpp), which
// starts the stream, sizes the panel's plot to 436 x 764 and, with the
// window open (--channels), sizes the window to 1920 x 1080, picks the 10-s
// span, counts the chart's paints and reads "Skipped samples: N" at the end.
// In both the probe clicks "SetConfig" (all 16 channels scanned, every
// range bipolar) before "Go && Clock".
//
// The machine is shared, so the two configurations run as pairs, one right
// after the other, the order alternating from pair to pair; each pair gives
// one ratio, and the summary shows the median ratio and its spread. On Qt's
// offscreen platform the ratio is of the process's CPU; under Xvfb (a
// 1920 x 1080 screen, a server per run) of the process's plus the server's.
//
//   KORVANE_CHANNELS_PAIRS    pairs per platform (default 5)
//   KORVANE_CHANNELS_SECONDS  measured seconds of each run (default 15)
//   KORVANE_CHANNELS_SETTLE_MS  streaming before the measurement (default
//                             11,000: the 10-s span is full by then)
#include "bench/BenchMain.h"
#include "bench/Processes.h"


#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int TopRate = 62500;
const char* const WindowSize = "1920x1080";
const char* const Screen = "1920x1080x24";
// The span and rate measured: KORVANE_CHANNELS_SPAN (an entry of the span
// box, default "10 s") and KORVANE_CHANNELS_RATE (default the top rate).
std::string Span()
{
    const char* span = std::getenv("KORVANE_CHANNELS_SPAN");
    return span && *span ? span : "10 s";
}

int EnvironmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

bool Quick() { return std::getenv("KORVANE_BENCH_QUICK") != nullptr; }
int Pairs() { return EnvironmentNumber("KORVANE_CHANNELS_PAIRS", Quick() ? 1 : 5); }
int MeasuredSeconds() { return EnvironmentNumber("KORVANE_CHANNELS_SECONDS", Quick() ? 5 : 15); }
int SettleMilliseconds() { return EnvironmentNumber("KORVANE_CHANNELS_SETTLE_MS", Quick() ? 3000 : 11000); }

// One run's figures, per second of the measured time.
struct Run {
    std::string error;  // empty when it measured
    double cpu = 0;     // the process, % of a core
    double window = 0;  // its window thread
    double x = 0;       // the X server's
    double total = 0;   // process + X server
    double chartPaints = -1;
    double skipped = -1;        // samples the window skipped since the stream started
    double skippedBefore = -1;  // of them, before the measured time
    double drawn = 0;   // % of the delivered blocks the panel's plot showed
    double backlog = 0;
    std::string channelsSize;
};

Run Failed(std::string why)
{
    Run run;
    run.error = std::move(why);
    return run;
}

Run RunOnce(bool channels, bool xvfb)
{
    std::unique_ptr<bench::XServer> server;
    // A screen that holds the window at 1,920 x 1,080.
    std::vector<std::string> platform = {"QT_QPA_PLATFORM=" + bench::LargeOffscreenPlatform()};
    if (xvfb) {
        server = std::make_unique<bench::XServer>(Screen);
        if (server->Display().empty())
            return Failed("Xvfb did not start");
        platform = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->Display()};
    }
    bench::ReportPipe report;
    const int seconds = MeasuredSeconds();
    std::vector<std::string> variables = {
        std::string("LD_PRELOAD=") + KORVANE_STREAM_PROBE, "KORVANE_PROBE_FD=" + std::to_string(report.write),
        "KORVANE_PROBE_RATE=" + std::to_string(EnvironmentNumber("KORVANE_CHANNELS_RATE", TopRate)), "KORVANE_PROBE_SECONDS=" + std::to_string(seconds),
        "KORVANE_PROBE_SETTLE_MS=" + std::to_string(SettleMilliseconds()), "KORVANE_PROBE_PLOT=436x764",
        // The configuration sent first, as a user does before "Go && Clock":
        // without it the window does not know that all 16 channels are scanned.
        "KORVANE_PROBE_SET_CONFIG=1"};
    std::vector<std::string> arguments = {KORVANE_PROGRAM};
    if (channels) {
        arguments.push_back("--channels");
        variables.push_back(std::string("KORVANE_PROBE_CHANNELS=") + WindowSize);
        variables.push_back("KORVANE_PROBE_SPAN=" + Span());
    }
    variables.insert(variables.end(), platform.begin(), platform.end());
    const pid_t child = bench::Spawn(
        arguments, bench::Environment({"QT_QPA_PLATFORM", "DISPLAY", "LD_PRELOAD", "VELDOX_SIM_REPLAY"}, variables));
    report.CloseWriteEnd();
    if (child < 0)
        return Failed("korvane did not start");
    const bool started = bench::ReadLine(report.read, 60000) == "start";
    const int64_t serverStart = server ? server->CpuNanoseconds() : 0;
    const std::string end = started ? bench::ReadLine(report.read, (seconds + 60) * 1000) : "";
    const int64_t serverCpu = server ? server->CpuNanoseconds() - serverStart : 0;
    const int status = bench::WaitOrKill(child, 30000);
    if (end.rfind("end ", 0) != 0)
        return Failed("the probe reported no measurement (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failed("korvane did not end cleanly");

    std::map<std::string, double> r = bench::ParseResults(end);
    const double wall = r["wall_ns"];
    Run run;
    run.cpu = 100 * r["cpu_ns"] / wall;
    run.window = 100 * r["window_cpu_ns"] / wall;
    run.x = 100 * double(serverCpu) / wall;
    run.total = 100 * (r["cpu_ns"] + double(serverCpu)) / wall;
    run.chartPaints = r["chart_paints"] < 0 ? -1 : r["chart_paints"] * 1e9 / wall;
    run.skipped = r["skipped"];
    run.skippedBefore = r["skipped_before"];
    run.drawn = r["delivered"] > 0 ? 100 * r["blocks"] / r["delivered"] : 0;
    run.backlog = r["backlog"];
    const size_t at = end.find(" channels=");
    run.channelsSize = at == std::string::npos ? "" : end.substr(at + 10, end.find(' ', at + 1) - at - 10);
    return run;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// All pairs of one platform in one iteration; the counters are the medians
// over the pairs, with the least and greatest ratio.
void BM_ChannelsWindow(benchmark::State& state, bool xvfb)
{
    for (auto _ : state) {
        std::vector<double> ratios, alone, open, windowAlone, windowOpen, paints;
        double skipped = 0, backlog = 0, drawn = 100;
        for (int pair = 0; pair < Pairs(); ++pair) {
            Run runs[2];  // [0] the panel alone, [1] with the Channels window
            const bool channelsFirst = pair % 2 == 1;
            for (const bool channels : {channelsFirst, !channelsFirst}) {
                runs[channels] = RunOnce(channels, xvfb);
                if (!runs[channels].error.empty()) {
                    state.SkipWithError(runs[channels].error.c_str());
                    return;
                }
            }
            const Run& a = runs[0];
            const Run& b = runs[1];
            const double cost = xvfb ? b.total / a.total : b.cpu / a.cpu;
            std::printf("pair %d (%s first): alone %.2f%% (window %.2f%%, X %.2f%%), with the Channels window %s "
                        "%.2f%% (window %.2f%%, X %.2f%%), %.1f chart paints/s, skipped %.0f (%.0f before the measured time): "
                        "%.2fx\n",
                        pair + 1, channelsFirst ? "channels" : "alone", a.cpu, a.window, a.x, b.channelsSize.c_str(),
                        b.cpu, b.window, b.x, b.chartPaints, b.skipped, b.skippedBefore, cost);
            std::fflush(stdout);
            ratios.push_back(cost);
            alone.push_back(xvfb ? a.total : a.cpu);
            open.push_back(xvfb ? b.total : b.cpu);
            windowAlone.push_back(a.window);
            windowOpen.push_back(b.window);
            paints.push_back(b.chartPaints);
            skipped = std::max(skipped, b.skipped < 0 ? 1e18 : b.skipped);
            backlog = std::max({backlog, a.backlog, b.backlog});
            drawn = std::min({drawn, a.drawn, b.drawn});
        }
        state.SetIterationTime(1);
        state.counters["ratio"] = Median(ratios);
        state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["alone_%"] = Median(alone);
        state.counters["open_%"] = Median(open);
        state.counters["window_alone_%"] = Median(windowAlone);
        state.counters["window_open_%"] = Median(windowOpen);
        state.counters["chart_paints/s"] = Median(paints);
        state.counters["chart_paints_max/s"] = *std::max_element(paints.begin(), paints.end());
        state.counters["skipped_max"] = skipped;
        state.counters["backlog_max"] = backlog;
        state.counters["drawn_min_%"] = drawn;
        state.counters["pairs"] = double(ratios.size());
    }
}

BENCHMARK_CAPTURE(BM_ChannelsWindow, offscreen, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ChannelsWindow, xvfb, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PrintSummary(const bench::Results& results)
{
    std::printf("\n%-46s %8s %8s %9s %9s %8s %15s %9s %9s %8s\n", "Channels window open / panel alone (62,500 Hz)",
                "alone", "open", "window a", "window o", "ratio", "spread", "paints/s", "skipped", "target");
    for (const auto& [platform, what, target] : {std::tuple{"offscreen", "process CPU", 2.0},
                                                 std::tuple{"xvfb", "process + X server CPU", 3.0}}) {
        const std::string name = std::string("BM_ChannelsWindow/") + platform;
        auto c = [&](const char* counter) { return results.Counter(name, counter); };
        const double ratio = c("ratio");
        const std::string label = std::string(platform) + ", " + what;
        std::printf("%-46s %7.2f%% %7.2f%% %8.2f%% %8.2f%% %7.2fx %6.2fx-%.2fx %9.1f %9.0f %5s%.0fx  %s\n",
                    label.c_str(), c("alone_%"), c("open_%"), c("window_alone_%"), c("window_open_%"), ratio,
                    c("ratio_min"), c("ratio_max"), c("chart_paints/s"), c("skipped_max"), "<=", target,
                    ratio != ratio ? "not run" : ratio <= target ? "met" : "MISSED");
    }
    for (const char* platform : {"offscreen", "xvfb"}) {
        const std::string name = std::string("BM_ChannelsWindow/") + platform;
        const double paints = results.Counter(name, "chart_paints_max/s");
        const double skipped = results.Counter(name, "skipped_max");
        std::printf("%s: chart paints at most %.1f a second (target <= 30), skipped samples at most %.0f (target 0), "
                    "panel's plot drew at least %.1f%% of the blocks, backlog at most %.0f: %s\n",
                    platform, paints, skipped, results.Counter(name, "drawn_min_%"),
                    results.Counter(name, "backlog_max"),
                    paints != paints ? "not run" : paints <= 30 && skipped == 0 ? "met" : "MISSED");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, PrintSummary); }
