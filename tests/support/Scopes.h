// Scopes that change process-wide state for their lifetime and put it back
// at their end, however the test ends (a failed ASSERT returns early).
#pragma once

#include <QString>

#include <string>
#include <vector>

// The simulated library at power-on (veldox_sim::Reset) from the start of
// the scope, and again at its end: streams ended, forced results, trace,
// fault knobs, virtual clock and block sizes forgotten.
class SimulatorPowerOn {
public:
    SimulatorPowerOn();
    ~SimulatorPowerOn();
    SimulatorPowerOn(const SimulatorPowerOn&) = delete;
    SimulatorPowerOn& operator=(const SimulatorPowerOn&) = delete;
};

// Keeps what the error display would show, in place of the message box;
// at its end the message box is the display again.
class ErrorDisplayCapture {
public:
    ErrorDisplayCapture();
    ~ErrorDisplayCapture();
    ErrorDisplayCapture(const ErrorDisplayCapture&) = delete;
    ErrorDisplayCapture& operator=(const ErrorDisplayCapture&) = delete;

    // Every text shown so far, in order.
    const std::vector<std::string>& Shown() const { return shown_; }

private:
    std::vector<std::string> shown_;
};

// Makes `folder` the current folder; at its end the folder that was current
// before is current again.
class WorkingFolderScope {
public:
    explicit WorkingFolderScope(const QString& folder);
    ~WorkingFolderScope();
    WorkingFolderScope(const WorkingFolderScope&) = delete;
    WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

    // False when `folder` could not be made current (the old one still is).
    bool Entered() const { return entered_; }

private:
    QString previous_;
    bool entered_;
};
