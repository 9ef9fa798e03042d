/*
 * Starts a program with posix_spawnp, its stdout and stderr sent to two files that can be read
 * back at any time, even while it still writes. The pid and the exit status are the shared state:
 * a negative status means the child has not been reaped yet, and signals go out only in that
 * state. Running and Wait both reap the child, and whichever sees the end first stores the status
 * for the other. RunCommand is separate and goes through a shell and a pipe.
 */
#include "ChildProcess.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::string& outputPrefix)
    : outputPrefix_(outputPrefix)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    // Pointers are taken only now that `variables` has stopped growing, since a reallocation would
    // leave them dangling.
    std::vector<char*> environmentPointers;
    for (const std::string& variable : variables)
        environmentPointers.push_back(const_cast<char*>(variable.c_str()));
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outputPrefix + ".out";
    const std::string err = outputPrefix + ".err";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environmentPointers.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::Signal(int signal) const
{
    if (pid_ > 0 && status_ < 0)
        kill(pid_, signal);
}

int ChildProcess::Wait(std::chrono::seconds limit)
{
    if (pid_ <= 0 || status_ >= 0)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (waitpid(pid_, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // Only this call returns -1; later calls return the stored 137 (128 + 9).
            status_ = 128 + SIGKILL;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by SIGINT (2) gives 130.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

bool ChildProcess::Running()
{
    if (pid_ <= 0 || status_ >= 0)
        return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == 0)
        return true;
    // This waitpid has reaped the child, so its status must be kept here for Wait.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
}

std::string ChildProcess::Stdout() const { return ReadFile(outputPrefix_ + ".out"); }
std::string ChildProcess::Stderr() const { return ReadFile(outputPrefix_ + ".err"); }

CommandResult RunCommand(const std::string& commandLine)
{
    CommandResult result;
    FILE* pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    // Reading to the end before pclose keeps the command from blocking on a full pipe.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}
