/*
 * Starts child programs through posix_spawnp and follows them by pipe, wait status and /proc.
 * XServer shows the whole path: it makes a ReportPipe, spawns a child that inherits the write end,
 * closes its own copy, then takes one line from the read end with ReadLine. Closing before reading
 * matters, because end of file arrives only when no process holds the write end. Failures come
 * back as -1, an empty string or 0 rather than as exceptions.
 */
#include "bench/Processes.h"

#include "bench/Clocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>


extern char** environ;

namespace bench {

std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& add)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        bool dropped = false;
        // The "=" makes the whole name match: dropping "DISPLAY" removes "DISPLAY=:0" but keeps
        // "DISPLAY_MODE=1".
        for (const std::string& name : drop)
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        if (!dropped)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), add.begin(), add.end());
    return environment;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, bool quiet)
{
    // The pointer lists need writable char*, and point into these copies, which must stay alive
    // and unchanged until the spawn call returns.
    std::vector<std::string> argumentCopies = arguments, environmentCopies = environment;
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (std::string& entry : strings)
            list.push_back(entry.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(argumentCopies), envp = pointers(environmentCopies);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

ReportPipe::ReportPipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    read = ends[0];
    // A duplicate has FD_CLOEXEC clear: the child keeps it across exec.
    write = dup(ends[1]);
    // The duplicate must be the only write end left here, or CloseWriteEnd would not end the
    // stream.
    close(ends[1]);
}

ReportPipe::~ReportPipe()
{
    CloseWriteEnd();
    if (read >= 0)
        close(read);
}

void ReportPipe::CloseWriteEnd()
{
    if (write >= 0)
        close(write);
    // Makes a second call, such as the destructor's, do nothing instead of closing a reused
    // descriptor number.
    write = -1;
}

std::string ReadLine(int fd, int timeoutMilliseconds)
{
    // Fixed once for the whole line, so bytes that trickle in do not extend the wait.
    const int64_t deadline = ClockNanoseconds() + int64_t(timeoutMilliseconds) * 1000000;
    std::string line;
    for (;;) {
        const int64_t left = (deadline - ClockNanoseconds()) / 1000000;
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, int(left)) <= 0)
            return {};
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return {};
        // Text without a newline before end of file or time-out is dropped, and a blank line looks
        // the same as a failure.
        if (c == '\n')
            return line;
        line += c;
    }
}

int WaitOrKill(pid_t pid, int timeoutMilliseconds)
{
    int status = 0;
    const int64_t deadline = ClockNanoseconds() + int64_t(timeoutMilliseconds) * 1000000;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (ClockNanoseconds() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait collects the child and leaves no
            // zombie.
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return status;
}

int64_t ProcessCpuNanoseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return 0;
    int64_t total = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        // The first field is the thread's time on a CPU. A thread gone before its file opens adds
        // 0.
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        int64_t running = 0;
        schedstat >> running;
        total += running;
    }
    closedir(folder);
    return total;
}

double LoadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    double load = 0;
    loadavg >> load;
    return load;
}

std::map<std::string, double> ParseResults(const std::string& line)
{
    std::map<std::string, double> values;
    std::istringstream words(line);
    std::string word;
    // Words without "=" are skipped: "end frames=60" gives {frames: 60}. A repeated name keeps its
    // last value.
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals != std::string::npos)
            values[word.substr(0, equals)] = std::atof(word.c_str() + equals + 1);
    }
    return values;
}

XServer::XServer(const std::string& screen)
{
    ReportPipe displayNumber;
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(displayNumber.write), "-screen", "0", screen, "-nolisten", "tcp"},
                 Environment({}, {}));
    // If Xvfb exits early, ReadLine then sees end of file at once instead of waiting the full 30
    // seconds.
    displayNumber.CloseWriteEnd();
    if (pid_ > 0) {
        const std::string number = ReadLine(displayNumber.read, 30000);
        if (!number.empty())
            display_ = ":" + number;
    }
}

XServer::~XServer()
{
    // The guard matters: kill with pid -1 would signal every process this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        WaitOrKill(pid_, 10000);
    }
}

}  // namespace bench
