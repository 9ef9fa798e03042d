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

// What a recording says of its room after a check, once until there is
// enough again (`warned` carries that from check to check): "cannot tell the
// free space for PATH: REASON" or "the disk of PATH has room for 25 s more of
// recording (8.4 MB free, 0.33 MB a second uncompressed)"; empty when there
// is nothing to say. The panel's log and korvane-record's stderr put their
// own prefix before it.
std::string RoomWarning(const std::string& path, double bytesPerSecond, const std::optional<Room>& room,
                        const std::string& reason, bool& warned);

}  // namespace record
