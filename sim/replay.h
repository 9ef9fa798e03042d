// A recording replayed as board 0 (VELDOX_SIM_REPLAY): the words of its
// /samples and the rate and configuration of its first stream, read once
// into memory so that a stream never waits on the disk.
#pragma once

#include "model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veldox_sim::internal {

// Larger recordings are refused: they are read whole into memory.
inline constexpr uint64_t kMaxReplayBytes = uint64_t{1} << 30;

struct Replay {
    std::shared_ptr<const std::vector<uint16_t>> words;  // never empty
    double rateHz = 0;                                   // 0: not recorded, the start call's rate is used
    std::optional<model::Config> config;                 // the recorded stream's, for its channels per tick
};

// The recording at `path`, or null with `why` set to what is wrong with it.
std::shared_ptr<const Replay> ReadReplay(const std::string& path, std::string& why);

}  // namespace veldox_sim::internal
