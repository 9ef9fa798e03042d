// How long the file system a recording goes to has room for it at its rate:
// a recording warns when this falls under WarnBelowSeconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace record {

constexpr double WarnBelowSeconds = 600;

struct Room {
    uint64_t freeBytes = 0;  // what an unprivileged writer may still use
    double seconds = 0;      // freeBytes at bytesPerSecond
};

// The room on the file system of the folder `path` is (or will be) in, or
// nothing when it cannot be told (`reason` then says why).
std::optional<Room> RoomFor(const std::string& path, double bytesPerSecond, std::string& reason);

// Bytes a second a stream of `samplesPerSecond` adds to a file before
// compression: its words, the rows of its blocks of `blockBytes` and the
// overview's rows.
double RecordingBytesPerSecond(double samplesPerSecond, uint32_t blockBytes);

// "12 min 5 s", "45 s": a time left, for a warning.
std::string DurationText(double seconds);

}  // namespace record
