// End to end, side by side: whole programs streaming on the simulated board,
// each run a fresh process with the stream probe preloaded (StreamProbe.cpp),
// which starts the stream, sizes the plot to 436 x 764, lets 2 s settle and
// measures for KORVANE_COMPARE_SECONDS (default 20):
//   - panel:  this build's korvane;
//   - before: a korvane built from another commit, when
//             KORVANE_BENCH_BEFORE_PROGRAM names it (run.sh builds the one
//             before the redesign of the live path);
//   - floor:  korvane_floor, the least a Qt program must do for the same
//             visible job (FloorProgram.cpp);
//   - replay: this build's korvane with the simulated board replaying a
//             recording of its own stream at the same rate
//             (VELDOX_SIM_REPLAY), so that its stream thread, like the
//             floor's, copies premade words instead of synthesising 16
//             signals with converter noise: the panel's own work, measured
//             like for like with the floor's.
// At a 10,000 Hz clock and at the top rate (62,500 Hz), on Qt's offscreen
// platform and under Xvfb, where each run gets its own X server and that
// server's CPU time counts too. Repetitions run in random order (run.sh
// passes --benchmark_enable_random_interleaving), so load from elsewhere on
// the machine falls on every program alike; the summary uses medians.
#include "bench/BenchMain.h"
#include "bench/Processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int TopRate = 62500;
constexpr int Rates[] = {10000, TopRate};
const char* const Platforms[] = {"offscreen", "xvfb"};
const char* const ProgramNames[] = {"before", "panel", "floor", "replay"};

bool Quick() { return std::getenv("KORVANE_BENCH_QUICK") != nullptr; }

int MeasuredSeconds()
{
    const char* text = std::getenv("KORVANE_COMPARE_SECONDS");
    return text ? std::atoi(text) : Quick() ? 5 : 20;
}

// Runs of each program, rate and platform: KORVANE_COMPARE_REPETITIONS
// (default 3). On a shared machine five or more steady the medians.
int Repetitions()
{
    const char* text = std::getenv("KORVANE_COMPARE_REPETITIONS");
    const int asked = text ? std::atoi(text) : 0;
    return asked > 0 ? asked : Quick() ? 1 : 3;
}

std::string ProgramPath(const std::string& name)
{
    if (name == "panel" || name == "replay")
        return KORVANE_PROGRAM;
    if (name == "floor")
        return KORVANE_FLOOR_PROGRAM;
    const char* before = std::getenv("KORVANE_BENCH_BEFORE_PROGRAM");
    return before ? before : "";
}

// Recordings of the simulated board's stream, one per rate, as the panel
// starts it (power-on configuration, no calibration), made by korvane-record
// when first asked for, in a folder of their own removed at exit. They need
// not be long: the replay starts over at the end.
class ReplayRecordings {
public:
    ~ReplayRecordings()
    {
        for (const auto& [rate, path] : made_)
            if (!path.empty())
                std::remove(path.c_str());
        if (!folder_.empty())
            rmdir(folder_.c_str());
    }

    // Empty when the recording could not be made.
    const std::string& For(int rate)
    {
        if (auto found = made_.find(rate); found != made_.end())
            return found->second;
        if (folder_.empty()) {
            char name[] = "/tmp/korvane-compare-XXXXXX";
            if (mkdtemp(name))
                folder_ = name;
        }
        std::string path = folder_.empty() ? "" : folder_ + "/stream-" + std::to_string(rate) + ".h5";
        const int blocks = rate == TopRate ? 400 : 100;
        const pid_t recorder =
            path.empty() ? -1
                         : bench::Spawn({KORVANE_RECORD_PROGRAM, "--rate", std::to_string(rate), "--blocks",
                                         std::to_string(blocks), "--calibrate", "none", path},
                                        bench::Environment({"LD_PRELOAD", "VELDOX_SIM_REPLAY"}, {}));
        const int status = recorder < 0 ? -1 : bench::WaitOrKill(recorder, 60000);
        if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (!path.empty())
                std::remove(path.c_str());
            path.clear();
        }
        return made_[rate] = path;
    }

private:
    std::string folder_;
    std::map<int, std::string> made_;
};

ReplayRecordings& Recordings()
{
    static ReplayRecordings recordings;
    return recordings;
}

void StreamRun(benchmark::State& state, const std::string& programName, int rate, bool xvfb)
{
    const std::string program = ProgramPath(programName);
    if (program.empty()) {
        state.SkipWithError("no before build: set KORVANE_BENCH_BEFORE_PROGRAM (run.sh does)");
        return;
    }
    const std::string replay = programName == "replay" ? Recordings().For(rate) : "";
    if (programName == "replay" && replay.empty()) {
        state.SkipWithError("korvane-record could not make the recording to replay");
        return;
    }
    const int seconds = MeasuredSeconds();
    for (auto _ : state) {
        std::unique_ptr<bench::XServer> server;
        std::vector<std::string> platform = {"QT_QPA_PLATFORM=offscreen"};
        if (xvfb) {
            server = std::make_unique<bench::XServer>("1280x1024x24");
            if (server->Display().empty()) {
                state.SkipWithError("Xvfb did not start");
                return;
            }
            platform = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server->Display()};
        }
        bench::ReportPipe report;
        std::vector<std::string> variables = {
            std::string("LD_PRELOAD=") + KORVANE_STREAM_PROBE, "KORVANE_PROBE_FD=" + std::to_string(report.write),
            "KORVANE_PROBE_RATE=" + std::to_string(rate), "KORVANE_PROBE_SECONDS=" + std::to_string(seconds),
            "KORVANE_PROBE_PLOT=436x764"};
        if (!replay.empty())
            variables.push_back("VELDOX_SIM_REPLAY=" + replay);
        variables.insert(variables.end(), platform.begin(), platform.end());
        std::vector<std::string> arguments = {program};
        if (programName == "floor")
            arguments.push_back(std::to_string(rate));
        const pid_t child = bench::Spawn(arguments, bench::Environment({"QT_QPA_PLATFORM", "DISPLAY", "LD_PRELOAD", "VELDOX_SIM_REPLAY"}, variables));
        report.CloseWriteEnd();
        if (child < 0) {
            state.SkipWithError("the program did not start");
            return;
        }
        const bool started = bench::ReadLine(report.read, 60000) == "start";
        const int64_t serverStart = server ? server->CpuNanoseconds() : 0;
        const std::string end = started ? bench::ReadLine(report.read, (seconds + 60) * 1000) : "";
        const int64_t serverCpu = server ? server->CpuNanoseconds() - serverStart : 0;
        const int status = bench::WaitOrKill(child, 30000);
        if (end.rfind("end ", 0) != 0) {
            state.SkipWithError("the probe reported no measurement");
            return;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }

        std::map<std::string, double> r = bench::ParseResults(end);
        const double wall = r["wall_ns"];
        const bool streamedThroughLibrary = r["delivered"] >= 0;
        state.SetIterationTime(wall / 1e9);
        state.counters["cpu_%"] = 100 * r["cpu_ns"] / wall;
        state.counters["window_cpu_%"] = 100 * r["window_cpu_ns"] / wall;
        // The simulated board's thread makes the samples, work a real
        // board's library does not do; the callback's hand-off runs in it too.
        state.counters["board_cpu_%"] = r["board_cpu_ns"] >= 0 ? 100 * r["board_cpu_ns"] / wall : 0;
        state.counters["x_cpu_%"] = 100 * double(serverCpu) / wall;
        state.counters["total_%"] = 100 * (r["cpu_ns"] + double(serverCpu)) / wall;
        state.counters["blocks/s"] = r["blocks"] * 1e9 / wall;
        state.counters["paints/s"] = r["paints"] * 1e9 / wall;
        // Paints that wrote only the plot's changed pixels into the window.
        state.counters["pixel_paints_%"] = r["pixel_paints"] > 0 && r["paints"] > 0 ? 100 * r["pixel_paints"] / r["paints"] : 0;
        state.counters["drawn_%"] = streamedThroughLibrary ? 100 * r["blocks"] / r["delivered"] : 100;
        state.counters["lag_p99_ms"] = streamedThroughLibrary ? r["lag_p99_ns"] / 1e6 : 0;
        state.counters["lag_max_ms"] = streamedThroughLibrary ? r["lag_max_ns"] / 1e6 : 0;
        state.counters["backlog"] = streamedThroughLibrary ? r["backlog"] : 0;
        state.counters["load"] = bench::LoadAverage();
    }
}

// Program / program it is held against, and the most the ratio may be: the
// panel at most three quarters of the commit before the redesign, and no
// more than the floor, on the synthesising board and on a replay.
struct Comparison {
    const char* program;
    const char* against;
    double target;
};
constexpr Comparison Comparisons[] = {{"panel", "before", 0.75}, {"panel", "floor", 1.0}, {"replay", "floor", 1.0}};

std::string RunName(const std::string& program, int rate, const std::string& platform)
{
    return "Stream/" + program + "/" + std::to_string(rate) + "/" + platform;
}

void RegisterRuns()
{
    for (const char* platform : Platforms)
        for (const int rate : Rates)
            for (const char* program : ProgramNames)
                benchmark::RegisterBenchmark(RunName(program, rate, platform).c_str(),
                                             [=](benchmark::State& state) {
                                                 StreamRun(state, program, rate, std::string(platform) == "xvfb");
                                             })
                    ->Repetitions(Repetitions())
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
}

void PrintSummary(const bench::Results& results)
{
    std::printf("\n%-34s %7s %8s %7s %7s %8s %8s %7s %8s %7s %8s %8s %7s %5s\n", "End to end, side by side (medians)",
                "CPU %", "window %", "board %", "X %", "total %", "blocks/s", "drawn %", "paints/s", "pixel %", "lag p99", "lag max", "backlog",
                "load");
    for (const char* platform : Platforms)
        for (const int rate : Rates)
            for (const char* program : ProgramNames) {
                const std::string name = RunName(program, rate, platform);
                auto c = [&](const char* counter) { return results.Counter(name, counter); };
                std::printf("%-34s %6.2f%% %7.2f%% %6.2f%% %6.2f%% %7.2f%% %8.1f %6.1f%% %8.1f %6.1f%% %5.2f ms %5.2f ms %7.0f %5.1f\n",
                            name.c_str(), c("cpu_%"), c("window_cpu_%"), c("board_cpu_%"), c("x_cpu_%"), c("total_%"), c("blocks/s"), c("drawn_%"),
                            c("paints/s"), c("pixel_paints_%"), c("lag_p99_ms"), c("lag_max_ms"), c("backlog"), c("load"));
            }

    // Process + X server, as measured, and without the simulated board's
    // thread (medians of each; a stand-in for what a real board's library
    // would leave in the process).
    auto total = [&](const std::string& name) { return results.Counter(name, "total_%"); };
    auto withoutBoard = [&](const std::string& name) {
        return results.Counter(name, "total_%") - results.Counter(name, "board_cpu_%");
    };
    const std::pair<const char*, std::function<double(const std::string&)>> views[] = {
        {"Process + X server CPU (medians)", total},
        {"The same without the simulated board's thread", withoutBoard},
    };
    for (const auto& [title, cpu] : views) {
        std::printf("\n%-48s %9s %9s %8s %8s  %s\n", title, "program", "against", "ratio", "target", "verdict");
        for (const char* platform : Platforms)
            for (const int rate : Rates)
                for (const auto& [program, against, target] : Comparisons) {
                    const double panel = cpu(RunName(program, rate, platform));
                    const double other = cpu(RunName(against, rate, platform));
                    const double ratio = panel / other;
                    const std::string label = std::to_string(rate) + " Hz " + platform + ": " + program + " / " + against;
                    std::printf("%-48s %8.2f%% %8.2f%% %7.3fx %6s%.2fx  %s\n", label.c_str(), panel, other, ratio,
                                "<=", target, ratio != ratio ? "not run" : ratio <= target ? "met" : "MISSED");
                }
    }
    for (const char* platform : Platforms) {
        const std::string top = RunName("panel", TopRate, platform);
        const double backlog = results.Counter(top, "backlog");
        const double lag = results.Counter(top, "lag_p99_ms");
        std::printf("Top rate %s: backlog %.0f (target 0), lag p99 %.2f ms (target < 20 ms): %s\n", platform, backlog,
                    lag, lag != lag ? "not run" : backlog == 0 && lag < 20 ? "met" : "MISSED");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterRuns();
    return bench::Main(argc, argv, PrintSummary);
}
