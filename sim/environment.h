// The VELDOX_SIM_* variables, read when the library is loaded and by
// Reset(). A value that does not parse, or is out of its range, is reported
// on stderr and the default is used (sim/README.md lists them).
#pragma once

#include "replay.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace veldox_sim::internal {

inline constexpr uint32_t kMaxBoards = 16;

// Function name -> the result every call of it returns.
using ForcedResults = std::map<std::string, uint32_t, std::less<>>;

struct Settings {
    uint64_t seed = 0;
    uint32_t boardCount = 1;
    uint8_t selfTest = 0;
    int64_t overflowAfter = -1;  // -1: never
    int64_t unplugAfter = -1;    // -1: never
    ForcedResults forced;
    std::string tracePath;  // empty: no trace file
    std::shared_ptr<const Replay> replay;  // null: the synthetic signals
};

Settings ReadSettings();

// One line on stderr, prefixed with the library's name.
void Warn(const std::string& message);

}  // namespace veldox_sim::internal
