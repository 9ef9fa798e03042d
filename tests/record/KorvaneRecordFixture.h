// korvane-record run as a child process on the simulated board, its calls
// traced to a file.
#pragma once

#include "ChildProcess.h"
#include "RecorderFixture.h"

#include <fstream>
#include <memory>

class KorvaneRecordFixture : public RecorderFixture {
protected:
    // Runs korvane-record with `arguments`, the board's calls traced to a
    // file; `environment` adds variables ("VELDOX_SIM_FAIL=...").
    // `outputName` names the files of its stdout and stderr.
    std::unique_ptr<ChildProcess> Launch(std::vector<std::string> arguments,
                                         std::vector<std::string> environment = {},
                                         const std::string& outputName = "korvane-record")
    {
        arguments.insert(arguments.begin(), KORVANE_RECORD_PROGRAM);
        environment.push_back("VELDOX_SIM_TRACE=" + TracePath());
        auto child = std::make_unique<ChildProcess>(arguments, environment, Path(outputName));
        EXPECT_TRUE(child->Started());
        return child;
    }

    std::string TracePath() const { return Path("trace.txt"); }

    std::vector<std::string> TraceLines() const
    {
        std::ifstream trace(TracePath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(trace, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits until a reader sees at least `blocks` rows in `path`.
    static bool WaitForRows(const std::string& path, size_t blocks)
    {
        return WaitFor([&] { return recording_check::Read(path, true).blocks.size() >= blocks; });
    }

    // The panel's "HotPlug": every board closed, then enumerated again.
    static std::vector<std::string> BringUpCalls(uint32_t boards)
    {
        std::vector<std::string> calls;
        for (uint32_t device = 0; device <= 15; ++device)
            calls.push_back("VELDOX_CloseDevice(" + std::to_string(device) +
                            (device < boards ? ") = 0" : ") = 1167"));
        calls.push_back("GetDevices() = " + std::to_string((1u << boards) - 1));
        return calls;
    }
};

