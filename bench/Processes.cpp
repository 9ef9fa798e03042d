#include "bench/Processes.h"

#include "bench/Clocks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


extern char** environ;

namespace bench {

std::vector<std::string> Environment(const std::vector<std::string>& drop, const std::vector<std::string>& add)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        bool dropped = false;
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
    write = -1;
}

std::string ReadLine(int fd, int timeoutMilliseconds)
{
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
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    return status;
}

}  // namespace bench
