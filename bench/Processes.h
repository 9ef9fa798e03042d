// Child processes for the benchmarks that measure whole programs: starting
// one with a chosen environment, and reading the lines it reports on a pipe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// This process's environment without the variables named in `drop`, followed
// by `add` ("NAME=value" each).
std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& add);

// Starts arguments[0] (looked up on PATH when it has no slash) with that
// environment, its standard output and error going to /dev/null unless
// `quiet` is false. Descriptors without FD_CLOEXEC are inherited. Returns the
// process id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, bool quiet = true);

// A pipe whose write end (write) a child inherits and whose read end (read)
// it does not. Both -1 when no pipe could be made.
struct ReportPipe {
    ReportPipe();
    ~ReportPipe();
    ReportPipe(const ReportPipe&) = delete;
    ReportPipe& operator=(const ReportPipe&) = delete;
    // Closes this process's copy of the write end, once the child has it, so
    // that the child's exit ends the stream.
    void CloseWriteEnd();

    int read = -1;
    int write = -1;
};

// The next line from `fd` without its newline, waiting at most
// `timeoutMilliseconds` in all; empty on time-out or end of file. Reads one
// byte at a time, so nothing past the line is consumed.
std::string ReadLine(int fd, int timeoutMilliseconds);

// Waits for `pid` to end, at most `timeoutMilliseconds`, then kills it.
// Returns its wait status.
int WaitOrKill(pid_t pid, int timeoutMilliseconds);

// CPU time of all threads of another process, from the scheduler's own
// account (nanoseconds, where /proc/<pid>/stat counts 10 ms ticks).
int64_t ProcessCpuNanoseconds(pid_t pid);

// The one-minute load average.
double LoadAverage();

// "end name=value ..." (a probe's report) as a map.
std::map<std::string, double> ParseResults(const std::string& line);

// An Xvfb of its own for one run, with one screen of `screen` ("1920x1080x24");
// ended with the object.
class XServer {
public:
    explicit XServer(const std::string& screen);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not come up.
    const std::string& Display() const { return display_; }
    int64_t CpuNanoseconds() const { return ProcessCpuNanoseconds(pid_); }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace bench
