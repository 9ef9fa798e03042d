// Start-up: from the start of a korvane process to the end of its window's
// first paint, on the offscreen platform and the simulated board. Each
// iteration starts the real program with the first-paint probe preloaded;
// the probe writes the moment of the first paint to a pipe and closes the
// program. The time from just before the process is spawned to that moment
// is the iteration's (manual) time.
#include "bench/BenchMain.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Starts korvane, returns the nanoseconds to its first paint, or -1.
int64_t StartUntilFirstPaint()
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    // The child's end must survive exec.
    const int childEnd = dup(report[1]);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("LD_PRELOAD=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back(std::string("LD_PRELOAD=") + KORVANE_FIRST_PAINT_PROBE);
    environment.push_back("KORVANE_FIRST_PAINT_FD=" + std::to_string(childEnd));
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char program[] = KORVANE_PROGRAM;
    char* argv[] = {program, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const int64_t start = MonotonicNanoseconds();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(childEnd);
    close(report[1]);
    if (spawned != 0) {
        close(report[0]);
        return -1;
    }
    char line[32] = {};
    size_t length = 0;
    while (length + 1 < sizeof line) {
        const ssize_t n = read(report[0], line + length, sizeof line - 1 - length);
        if (n <= 0)
            break;
        length += size_t(n);
        if (std::memchr(line, '\n', length))
            break;
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (length == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::strtoll(line, nullptr, 10) - start;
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
