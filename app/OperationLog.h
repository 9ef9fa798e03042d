// The operation log: one line per step and per device error, the newest
// selected and in view.
#pragma once

#include <cstdint>
#include <string>

class QListWidget;

class OperationLog {
public:
    explicit OperationLog(QListWidget& list) : list_(list) {}

    // Appends one line and selects it.
    void AddLog(const std::string& text);
    // A line that reports a failure; counted for the start sequence's summary.
    void LogError(const std::string& text);
    // Logs "Error <result> <failedStep>." for a non-zero result; true for 0.
    bool LogResult(uint32_t result, const std::string& failedStep);

    // Error lines logged so far.
    uint32_t ErrorLines() const { return errorLines_; }

private:
    QListWidget& list_;
    uint32_t errorLines_ = 0;
};
