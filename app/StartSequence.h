// The standard start sequence: re-enumerate, calibrate 1:1, configure,
// optionally write the channel register, start the clocked stream.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class CaptureLog;
class ConfigCommands;
class OperationLog;
class StreamingCommands;

// What the sequence reads from the panel's controls.
struct StartSettings {
    std::string rateText;
    bool clearFifoFirst = true;
    int rangeItem = 1;
    bool scan = true;
    bool writeChannelsFirst = false;
};

class StartSequence {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    StartSequence(OperationLog& log, StreamingCommands& streaming, ConfigCommands& config, CaptureLog& capture);

    void StartButtonClick(const StartSettings& settings);

    // The wait before writing the channel register (tests replace it).
    Pause StartPause;

private:
    OperationLog& log_;
    StreamingCommands& streaming_;
    ConfigCommands& config_;
    CaptureLog& capture_;
};
