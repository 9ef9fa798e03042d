// Another program run by a test: its output kept in files, its exit waited
// for with a time limit, signals sent to it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts `argv[0]` (searched on PATH) with `environment` added to this
    // process's ("NAME=value"); stdout and stderr go to files named after
    // `outputPrefix` (".out", ".err").
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& outputPrefix);
    // Kills the program if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // True while the program runs.
    bool Running();
    void Signal(int signal) const;
    // The exit status (0 to 255), 128 + the signal that ended it, or -1 when
    // it still runs after `limit` (it is then killed).
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60));

    std::string Stdout() const;
    std::string Stderr() const;

private:
    int pid_ = -1;
    int status_ = -1;
    std::string outputPrefix_;
};

// Runs a shell command line to its end: its exit status and its stdout.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& commandLine);
